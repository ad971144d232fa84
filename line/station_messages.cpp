/*
 * Turns what stations publish into typed values: a topic into station and kind, a JSON payload
 * into a state or limit-over message, and an ISO time into milliseconds. Both payload parsers
 * first require a JSON object, then pick fields by name and type. A field that is missing or of
 * another type is left empty instead of failing the message, so users of the result must check
 * each one. Measured values stay text and become doubles only for comparing against limits.
 */
#include "line/station_messages.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "line/json_reader.h"

namespace quorvel::line {

// With prefix "quorvel", "quorvel/A/state" gives station "A" and kind State. A topic that doesn't
// fit returns the parts as constructed, since the station is filled in last.
TopicParts splitTopic(std::string_view topic, std::string_view prefix) {
    TopicParts parts;
    // The length test comes first so that reading the character after the prefix stays in range.
    // That character must be a slash: "quorvel2/A/state" fails here on the "2".
    if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
        topic[prefix.size()] != '/') {
        return parts;
    }
    const std::string_view rest = topic.substr(prefix.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return parts;
    const std::string_view station = rest.substr(0, slash);
    const std::string_view what = rest.substr(slash + 1);
    if (what == "state") {
        parts.kind = TopicKind::State;
    } else if (what == "limit-over") {
        parts.kind = TopicKind::LimitOver;
    } else if (what.substr(0, 8) == "picture/" && what.size() > 8 &&
               what.find('/', 8) == std::string_view::npos) {
        // The id is what follows the 8 characters of "picture/". It can't be empty or hold another
        // slash, so "picture/" and "picture/7/x" are both turned down.
        parts.kind = TopicKind::Picture;
        parts.pictureId = std::string(what.substr(8));
    } else {
        return parts;
    }
    parts.station = std::string(station);
    return parts;
}

namespace {

std::optional<std::string> text(const JsonValue& o, std::string_view name) {
    const JsonValue* v = o.find(name);
    if (v == nullptr || v->type != JsonValue::Type::String) return std::nullopt;
    return v->text;
}

// Returns the number's text instead of a double, so no rounding happens on the way through.
std::optional<std::string> number(const JsonValue& o, std::string_view name) {
    const JsonValue* v = o.find(name);
    if (v == nullptr || v->type != JsonValue::Type::Number) return std::nullopt;
    return v->text;
}

// A whole number that fits, written without fraction or exponent; anything else is unknown.
std::optional<std::int64_t> integer(const JsonValue& o, std::string_view name) {
    const std::optional<std::string> t = number(o, name);
    if (!t) return std::nullopt;
    std::int64_t n = 0;
    // from_chars() stops at the first character it can't use and still reports success: "12.5"
    // gives 12 with `end` at the point. Comparing `end` with the text's end refuses that, and a
    // number beyond 64 bits fails through `ec`.
    const auto [end, ec] = std::from_chars(t->data(), t->data() + t->size(), n);
    if (ec != std::errc() || end != t->data() + t->size()) return std::nullopt;
    return n;
}

// The shared first step of both parsers; `error` tells broken JSON from valid JSON of another
// type, such as an array.
std::optional<JsonValue> object(std::string_view payload, std::string* error) {
    JsonParse parsed = parseJson(payload);
    if (!parsed.value) {
        if (error != nullptr) *error = "not JSON: " + parsed.error;
        return std::nullopt;
    }
    if (parsed.value->type != JsonValue::Type::Object) {
        if (error != nullptr) *error = "not a JSON object";
        return std::nullopt;
    }
    return std::move(parsed.value);
}

double toDouble(const std::string& t) { return std::strtod(t.c_str(), nullptr); }

}  // namespace

// Fails only if the payload is not a JSON object; even "{}" gives a message, with its fields
// empty.
std::optional<StateMessage> parseStateMessage(std::string_view payload, std::string* error) {
    const std::optional<JsonValue> o = object(payload, error);
    if (!o) return std::nullopt;
    StateMessage m;
    m.state = text(*o, "state");
    m.time = text(*o, "time");
    m.since = text(*o, "since");
    m.device = text(*o, "device");
    m.driver = text(*o, "driver");
    m.epoch = text(*o, "epoch");
    m.started = text(*o, "started");
    m.problem = text(*o, "problem");
    m.seq = integer(*o, "seq");
    m.heartbeatS = integer(*o, "heartbeat_s");
    m.limitOvers = integer(*o, "limit_overs");
    m.preTriggerPercent = integer(*o, "pre_trigger_percent");
    m.spoolBacklog = integer(*o, "spool_backlog");
    m.upperV = number(*o, "upper_V");
    m.lowerV = number(*o, "lower_V");
    m.rearmS = number(*o, "rearm_s");
    // An interval of zero or less is treated as not given, so whoever uses the value can count on
    // it being positive.
    if (m.heartbeatS && *m.heartbeatS <= 0) m.heartbeatS.reset();
    return m;
}

std::optional<LimitOverMessage> parseLimitOverMessage(std::string_view payload,
                                                      std::string* error) {
    const std::optional<JsonValue> o = object(payload, error);
    if (!o) return std::nullopt;
    LimitOverMessage m;
    m.id = text(*o, "id");
    m.station = text(*o, "station");
    m.time = text(*o, "time");
    m.crossed = text(*o, "crossed");
    m.device = text(*o, "device");
    m.driver = text(*o, "driver");
    m.epoch = text(*o, "epoch");
    m.capture = text(*o, "capture");
    m.archived = text(*o, "archived");
    m.count = integer(*o, "count");
    m.triggerIndex = integer(*o, "trigger_index");
    m.delivered = integer(*o, "delivered");
    m.preTriggerPercent = integer(*o, "pre_trigger_percent");
    m.seq = integer(*o, "seq");
    m.minV = number(*o, "min_V");
    m.maxV = number(*o, "max_V");
    m.upperV = number(*o, "upper_V");
    m.lowerV = number(*o, "lower_V");
    if (const JsonValue* values = o->find("values");
        values != nullptr && values->type == JsonValue::Type::Array) {
        m.values.reserve(values->items.size());
        for (const JsonValue& v : values->items) {
            if (v.type == JsonValue::Type::Number) {
                m.values.emplace_back(v.text);
            } else {
                // An entry that is not a number keeps its place as an empty one, so later values
                // don't shift: [1.2, null, 3] gives three entries with the middle one empty.
                m.values.emplace_back(std::nullopt);
            }
        }
    }
    // An unknown word is dropped so that crossedLimit() works the answer out from the voltages
    // instead.
    if (m.crossed && *m.crossed != "upper" && *m.crossed != "lower" && *m.crossed != "both") {
        m.crossed.reset();
    }
    return m;
}

// The station's own word wins; otherwise the extremes are compared with the limits. A maximum of
// 5.2 against an upper limit of 5.0, with the minimum within its limit, gives "upper". Reaching a
// limit exactly is not crossing it, and a side with either number missing counts as not crossed.
// The result is empty if neither side is.
std::string crossedLimit(const LimitOverMessage& m) {
    if (m.crossed) return *m.crossed;
    const bool over = m.maxV && m.upperV && toDouble(*m.maxV) > toDouble(*m.upperV);
    const bool under = m.minV && m.lowerV && toDouble(*m.minV) < toDouble(*m.lowerV);
    if (over && under) return "both";
    if (over) return "upper";
    if (under) return "lower";
    return {};
}

std::optional<std::int64_t> isoTimeMillis(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS[.fff...](Z|+HH:MM|-HH:MM)
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        // Checking the bounds here lets callers ask for positions past the end and get nullopt.
        if (at + n > t.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    // Date and time take 19 characters and the zone at least one more. This length also keeps the
    // fixed positions read here in range.
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') ||
        t[13] != ':' || t[16] != ':') {
        return std::nullopt;
    }
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2),
               mi = digits(14, 2), s = digits(17, 2);
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 ||
        *h > 23 || *mi > 59 || *s > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < t.size() && t[at] == '.') {
        ++at;
        int n = 0;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            // Only the first three digits count and the rest are skipped without rounding:
            // ".123987" gives 123. Shorter fractions are filled up below, so ".5" becomes 500.
            if (n < 3) millis = millis * 10 + (t[at] - '0');
            ++n;
            ++at;
        }
        if (n == 0) return std::nullopt;
        for (; n < 3; ++n) millis *= 10;
    }
    std::int64_t offsetMinutes = 0;
    if (at < t.size() && t[at] == 'Z') {
        ++at;
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
        // The two digit checks come before the colon's: once `om` has a value, the colon's
        // position is surely inside the text. An offset without a colon, such as "+0200", is
        // refused.
        if (!oh || !om || at + 3 >= t.size() || t[at + 3] != ':' || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        offsetMinutes = (*oh * 60 + *om) * (t[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Anything after the zone makes the whole time invalid.
    if (at != t.size()) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)),
                             day(static_cast<unsigned>(*d))};
    // Catches days the month doesn't have, such as 30 February, which pass the plain 1 to 31 check
    // above.
    if (!ymd.ok()) return std::nullopt;
    const std::int64_t daysSince = sys_days(ymd).time_since_epoch().count();
    // The offset is subtracted to get UTC. For 1970-01-02T01:00:00.5+02:00 that is 86400 + 3600 -
    // 7200 = 82800 seconds, and the result is 82,800,500 ms.
    const std::int64_t seconds = daysSince * 86400 + *h * 3600 + *mi * 60 + *s - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

}  // namespace quorvel::line
