/*
 * Turns text settings into the values a station opens with. stationStart asks the lookup for one
 * name after another through a Reader, which yields a parsed value or, for text it cannot read,
 * adds a log line to the same StationStart and yields nothing. An empty field therefore means
 * unset or unreadable, and one bad setting does not keep the others from being read.
 */
#include "engine/station_start.h"

#include "engine/texts.h"
#include "platform/environment.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"

namespace quorvel {

namespace {

// Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Keeps references only, so the lookup and the StationStart have to outlive it. Of the
// StationStart it writes nothing but the problems.
class Reader {
public:
    Reader(const SettingLookup& lookup, StationStart& start) : m_lookup(lookup), m_start(start) {}

    // The variable's text, if set; an empty one counts as unset.
    std::optional<std::string> text(const char* name) const {
        auto value = m_lookup(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    }

    // The value arrives as UTF-8 and is converted because the log line is CP932. `kept` is only
    // printed, never stored, so the literals that stationStart passes have to agree with the
    // defaults the window really uses.
    void problem(const char* name, const std::string& value, const std::string& reason,
                 const std::string& kept) {
        const StationTexts& t = stationTexts();
        m_start.problems.push_back(t.bad1 + name + t.bad2 + cp932FromUtf8(value) + t.bad3 + reason +
                                   t.kept1 + kept + t.kept2);
    }

    // A limit field: "%lf" of the first 399 bytes, rounded to single precision.
    std::optional<float> limit(const char* name, const char* kept) {
        const auto value = text(name);
        if (!value) return std::nullopt;
        if (const auto parsed = readFloatField(*value)) return parsed;
        problem(name, *value, stationTexts().notNumber, kept);
        return std::nullopt;
    }

    // An integer field: "%hd" of the first 63 bytes, within [low, high].
    std::optional<std::int16_t> integer(const char* name, int low, int high,
                                        const std::string& reason, const char* kept) {
        const auto value = text(name);
        if (!value) return std::nullopt;
        const auto parsed = readShortField(*value);
        // Out of range is reported and dropped, not clamped: for the share, "101" parses but is
        // above 100, so the field stays empty.
        if (parsed && *parsed >= low && *parsed <= high) return parsed;
        problem(name, *value, reason, kept);
        return std::nullopt;
    }

    // One of two words, in any case.
    std::optional<bool> choice(const char* name, const char* first, const char* second,
                               const std::string& reason, const char* kept) {
        const auto value = text(name);
        if (!value) return std::nullopt;
        const std::string word = lowerAscii(*value);
        if (word == first) return true;
        if (word == second) return false;
        problem(name, *value, reason, kept);
        return std::nullopt;
    }

private:
    const SettingLookup& m_lookup;
    StationStart& m_start;
};

}  // namespace

SettingLookup environmentLookup() {
    return [](const char* name) { return environmentVariable(name); };
}

StationStart stationStart(const SettingLookup& lookup) {
    StationStart start;
    Reader read(lookup, start);
    const StationTexts& t = stationTexts();

    if (const auto device = read.text(kDeviceVariable)) start.device = cp932FromUtf8(*device);
    start.upperLimit = read.limit(kUpperVariable, "10");
    start.lowerLimit = read.limit(kLowerVariable, "-10");
    // The share is the slider's position: 0 to 100.
    start.preTrigger = read.integer(kPreTriggerVariable, 0, 100, t.notShare, "50");
    start.alarmOutput = read.choice(kAlarmVariable, "on", "off", t.notOnOff, "on");
    // Any 16-bit number, as the bit field takes it: the driver judges it when it is output.
    start.alarmBit = read.integer(kAlarmBitVariable, -32768, 32767, t.notInteger, "0");
    // The condition asks whether a word was read, not which one: "falling" gives an optional
    // holding false, which still enters and stores 1.
    if (const auto rising =
            read.choice(kAlarmEdgeVariable, "rising", "falling", t.notEdge, "rising")) {
        start.alarmEdge = static_cast<std::int16_t>(*rising ? 0 : 1);
    }

    if (const auto command = read.text(kStartVariable)) {
        const std::string word = lowerAscii(*command);
        if (word == "inspect") {
            start.command = StartCommand::Inspect;
        } else if (word == "freerun") {
            start.command = StartCommand::FreeRun;
        } else {
            // The command stays None, so a misspelt word starts nothing. The line has its own
            // wording because there is no default value to name.
            start.problems.push_back(t.badStart1 + cp932FromUtf8(*command) + t.badStart2);
        }
    }
    return start;
}

}  // namespace quorvel
