/*
 * Connects the station to an MQTT broker: environment variables become checked settings, station
 * events become JSON messages, and broker reports become log lines. mqttStationFromEnvironment()
 * reads the settings and, where the MQTT client is built in, returns a listener that owns the
 * publisher. A limit-over is kept under a number before its capture file is replaced, then settled
 * with its archive path or discarded, and its picture follows under the same number. State changes
 * wait in a queue until the publisher asks for a message. Station threads and the publisher's
 * callbacks share the listener's state under one mutex, which is released before each call into
 * the publisher.
 */
#include "engine/station_mqtt.h"

#include <chrono>
#include <cstdlib>

#include "engine/capture_archive.h"
#include "engine/log_mailbox.h"
#include "engine/station_mqtt_lines.h"
#include "engine/texts.h"
#include "device/drivers.h"
#include "net/json.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"

#if defined(QUORVEL_HAVE_MQTT)
#ifdef _WIN32
#include "engine/station_mqtt_win32.h"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <deque>
#include <mutex>
#include <utility>

#include "net/file_read.h"
#include "net/mqtt_publisher.h"
#endif

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// None leaves the switch for the final return, which has to give some text; the callers here ask
// only after checkTopicName() has found a problem.
std::string nameReason(NameProblem problem) {
    const BrokerTexts& t = brokerTexts();
    switch (problem) {
        case NameProblem::None: break;
        case NameProblem::Empty: return t.nameEmpty;
        case NameProblem::EmptyLevel: return t.nameEmptyLevel;
        case NameProblem::Wildcard: return t.nameWildcard;
        case NameProblem::Slash: return t.nameSlash;
        case NameProblem::Reserved: return t.nameReserved;
        case NameProblem::Control: return t.nameControl;
        case NameProblem::NotUtf8: return t.nameNotUtf8;
        case NameProblem::TooLong: return t.nameTooLong;
    }
    return t.nameEmpty;
}

// As in nameReason(), None only falls through to the last return; it is asked for only when
// parsing gave no URL.
std::string urlReason(UrlProblem problem) {
    const BrokerTexts& t = brokerTexts();
    switch (problem) {
        case UrlProblem::None: break;
        case UrlProblem::Scheme: return t.badUrlScheme;
        case UrlProblem::Host: return t.badUrlHost;
        case UrlProblem::Port: return t.badUrlPort;
        case UrlProblem::UserInfo: return t.urlUserInfo;
        case UrlProblem::Path: return t.badUrlPath;
    }
    return t.badUrlScheme;
}

// badSetting + VARIABLE + "：" + ("\"" + value + "\"：")? + reason + ending. `value` is UTF-8
// from the environment; null leaves it out (a URL that may hold a password is never repeated).
std::string settingLine(const char* variable, const char* value, const std::string& reason,
                        const std::string& ending) {
    const BrokerTexts& t = brokerTexts();
    const ArchiveTexts& a = archiveTexts();
    std::string line = t.badSetting + variable + a.separator;
    if (value != nullptr) line += "\"" + cp932FromUtf8(value) + "\"" + a.separator;
    return line + reason + ending;
}

// "1.234", or null for a value that is not a number.
std::string volts(float v) { return formatFixed(static_cast<double>(v), 3); }

// One folder level for a name: "%" and "/" as %25 and %2F, and "." or ".." in full.
std::string folderLevel(std::string_view name) {
    // As folder levels "." and ".." would mean the folder itself and its parent, so they are
    // spelled out. Escaping "%" as well keeps different names apart: "a/b" becomes "a%2Fb", while
    // a name that already reads "a%2Fb" becomes "a%252Fb".
    if (name == "." || name == "..") return name.size() == 1 ? "%2E" : "%2E%2E";
    std::string out;
    for (const char c : name) {
        if (c == '%') {
            out += "%25";
        } else if (c == '/') {
            out += "%2F";
        } else {
            out += c;
        }
    }
    return out;
}

// A UTC stamp with fixed widths, so that stamps sort by time and do not repeat when local time is
// set back. For example 5 March 2024, 07:08:09.045 UTC gives "20240305T070809.045Z".
std::string utcStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day from being negative even for a time
    // before 1970.
    const auto ms = floor<milliseconds>(when);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    auto two = [](long long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const long long milli = hms.subseconds().count();
    return std::to_string(static_cast<int>(ymd.year())) + two(static_cast<unsigned>(ymd.month())) +
           two(static_cast<unsigned>(ymd.day())) + "T" + two(hms.hours().count()) +
           two(hms.minutes().count()) + two(hms.seconds().count()) + "." +
           (milli < 100 ? (milli < 10 ? "00" : "0") : "") + std::to_string(milli) + "Z";
}

}  // namespace

// There are three outcomes. With no URL the result is empty and nothing is logged; a setting that
// cannot be used gives a log line without settings, and the broker stays off; otherwise there are
// settings, possibly with a log line about a spool or heartbeat number that was passed over. The
// caller must therefore not take a log line as a sign of failure.
MqttSettingsResult mqttStationSettings(const EnvironmentLookup& environment,
                                       std::string_view hostName) {
    const BrokerTexts& t = brokerTexts();
    MqttSettingsResult result;
    const char* url = environment(kMqttVariable);
    if (url == nullptr || *url == '\0') return result;
    // Returns a copy of the result while its settings are still empty: they are filled in only at
    // the very end, so each return through here means off.
    auto off = [&](const char* variable, const char* value, const std::string& reason) {
        result.logLine = settingLine(variable, value, reason, t.notSent);
        return result;
    };

    MqttStationSettings s;
    const ParsedUrl parsed = parseBrokerUrl(url);
    if (!parsed.url) {
        return off(kMqttVariable, parsed.problem == UrlProblem::UserInfo ? nullptr : url,
                   urlReason(parsed.problem));
    }
    s.broker = *parsed.url;

    const char* topic = environment(kMqttTopicVariable);
    // Only an unset variable gets the default. One set to an empty text goes to the check as it
    // stands, unlike the user, password and CA variables below, where empty counts as unset.
    s.topic = topic != nullptr ? topic : kDefaultMqttTopic;
    if (const NameProblem p = checkTopicName(s.topic, false); p != NameProblem::None) {
        return off(kMqttTopicVariable, s.topic.c_str(), nameReason(p));
    }
    const char* station = environment(kStationVariable);
    // The host name stands in only when the station variable is unset, so a computer without a
    // usable name can still run with a station named by hand.
    if (station == nullptr && hostName.empty()) return off(kStationVariable, nullptr, t.noHostName);
    s.station = station != nullptr ? std::string(station) : std::string(hostName);
    if (const NameProblem p = checkTopicName(s.station, true); p != NameProblem::None) {
        return off(kStationVariable, s.station.c_str(), nameReason(p));
    }
    // Both parts have passed on their own, but joined with the slashes and the ending they can
    // still exceed the length a topic may have; hence the reason given is the length.
    if (checkTopicName(s.topic + "/" + s.station + "/limit-over", false) != NameProblem::None) {
        return off(kStationVariable, s.station.c_str(), t.nameTooLong);
    }

    const char* user = environment(kMqttUserVariable);
    if (user != nullptr && *user != '\0') s.user = user;
    const char* passwordFile = environment(kMqttPasswordFileVariable);
    if (passwordFile != nullptr && *passwordFile != '\0') {
        // A password file without a user name switches the broker off instead of being passed
        // over, so that the program does not log in differently from what was set up. The CA file
        // without TLS below is treated the same way.
        if (!s.user) return off(kMqttPasswordFileVariable, passwordFile, t.passwordWithoutUser);
        s.passwordFile = passwordFile;
    }
    const char* ca = environment(kMqttCaVariable);
    if (ca != nullptr && *ca != '\0') {
        if (!s.broker.tls) return off(kMqttCaVariable, ca, t.caWithoutTls);
        s.caFile = ca;
    }

#ifdef _WIN32
    // %LOCALAPPDATA%\Quorvel\mqtt\STATION: the user's own, on this computer.
    const char* local = environment("LOCALAPPDATA");
    // A relative path would make the spool depend on the folder the program was started from, and
    // messages kept by one run would not be found by the next.
    if (local == nullptr || !fs::path(local).is_absolute()) {
        return off("LOCALAPPDATA", nullptr, t.noSpoolFolder);
    }
    s.spoolFolder = fs::path(local) / "Quorvel" / "mqtt";
#else
    // $XDG_STATE_HOME (an absolute path, else ignored) or ~/.local/state.
    const char* state = environment("XDG_STATE_HOME");
    const char* home = environment("HOME");
    fs::path base;
    if (state != nullptr && fs::path(state).is_absolute()) {
        base = state;
    } else if (home != nullptr && fs::path(home).is_absolute()) {
        base = fs::path(home) / ".local" / "state";
    } else {
        return off("XDG_STATE_HOME", nullptr, t.noSpoolFolder);
    }
    s.spoolFolder = base / "quorvel" / "mqtt";
#endif
    // Under the topic's own folder unless it is the default one (whose folder came first).
    if (s.topic != kDefaultMqttTopic) s.spoolFolder /= folderLevel(s.topic);
    // The station always has its own level, so stations with different names on one computer do
    // not share a spool. With the topic "plant/a", if that is not the default, and the station
    // "s1", the folder ends in "plant%2Fa" and then "s1".
    s.spoolFolder /= folderLevel(s.station);

    const char* keep = environment(kMqttSpoolKeepVariable);
    if (keep != nullptr) {
        const std::string_view text(keep);
        std::size_t n = 0;
        // Nine digits give at most 999,999,999, which fits even a 32-bit size_t, so the sum below
        // cannot overflow. Signs, spaces and an empty text are refused; leading zeros pass, so
        // "007" is 7.
        bool good = !text.empty() && text.size() <= 9;
        for (const char c : text) {
            good = good && c >= '0' && c <= '9';
            if (good) n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // Zero is refused like a text that is no number. A bad value leaves the default of the
        // settings in place and is only logged; the broker stays on.
        if (good && n >= 1) {
            s.spoolKeep = n;
        } else {
            result.logLine = settingLine(kMqttSpoolKeepVariable, keep, t.badKeepValue, t.badKeep);
        }
    }
    if (const char* beat = environment(kMqttHeartbeatVariable)) {
        const std::string_view text(beat);
        long long n = 0;
        // Five digits bound the sum at 99,999 before the range check, which takes 1 to 86400
        // seconds, the upper end being one day. "86400" passes, while "86401" and "0" keep the
        // default.
        bool good = !text.empty() && text.size() <= 5;
        for (const char c : text) {
            good = good && c >= '0' && c <= '9';
            if (good) n = n * 10 + (c - '0');
        }
        if (good && n >= 1 && n <= 86400) {
            s.heartbeatSeconds = n;
        } else {
            const std::string line =
                settingLine(kMqttHeartbeatVariable, beat, t.badHeartbeatValue, t.badHeartbeat);
            // Appended, since the spool number may have left its own line already; both then go to
            // the log together.
            result.logLine += line;
        }
    }
    result.settings = std::move(s);
    return result;
}

std::string stateTopic(const MqttStationSettings& s) { return s.topic + "/" + s.station + "/state"; }
std::string limitOverTopic(const MqttStationSettings& s) {
    return s.topic + "/" + s.station + "/limit-over";
}

// The limit-over's id is the last level, so each picture has a topic of its own and can be matched
// to its message by that id.
std::string pictureTopic(const MqttStationSettings& s, std::string_view id) {
    return s.topic + "/" + s.station + "/picture/" + std::string(id);
}

// A broker drops the older connection when a second client comes with the same id, so the id holds
// both topic and station: stations that differ in either can be connected side by side.
std::string clientId(const MqttStationSettings& s) {
    return "quorvel-" + s.topic + "/" + s.station;
}

// Every key is written each time, with null where there is no value, so a reader need not tell a
// missing key from an unknown value. The sequence number is null in the will, which has none.
std::string stateMessage(const StateSnapshot& n) {
    const StationStatus& s = n.status;
    auto optionalVolts = [](const std::optional<float>& v) {
        return v ? volts(*v) : std::string("null");
    };
    JsonObject json;
    json.string("state", stationStateName(s.state))
        .string("time", isoTime(localStamp(s.time)))
        .string("since", isoTime(localStamp(n.since)))
        .string("device", utf8FromCp932(s.device))
        .string("driver", s.driver)
        .raw("seq", n.seq ? std::to_string(*n.seq) : std::string("null"))
        .string("epoch", n.epoch)
        .integer("heartbeat_s", n.heartbeatSeconds)
        .string("started", isoTime(localStamp(n.started)))
        .integer("limit_overs", static_cast<long long>(n.limitOvers))
        .number("upper_V", optionalVolts(s.upperV))
        .number("lower_V", optionalVolts(s.lowerV))
        .raw("pre_trigger_percent", s.preTrigger ? std::to_string(*s.preTrigger) : "null")
        .number("rearm_s", s.rearmSeconds ? formatFixed(*s.rearmSeconds, 3) : "null")
        .integer("spool_backlog", static_cast<long long>(n.backlog));
    if (n.problem) {
        json.string("problem", *n.problem);
    } else {
        json.raw("problem", "null");
    }
    return json.text();
}

// The comparisons are strict: a sample equal to a limit has not crossed it, and a NaN crosses
// neither. With limits 2.0 and -2.0, samples 0.5 and 2.5 give "upper", and 2.5 and -3.0 give
// "both". An empty block, or one within the limits, gives an empty text, which the message turns
// into null.
std::string_view crossedLimit(const LimitOver& event) {
    bool above = false;
    bool below = false;
    for (const float v : event.values) {
        above = above || v > event.upperV;
        below = below || v < event.lowerV;
    }
    return above && below ? "both" : above ? "upper" : below ? "lower" : "";
}

// The count starts again with each run of the program, so the time is needed to keep runs apart.
// Time and count stay the same from the first keeping to the archive's end, so the rewritten
// message and the picture get the same id, such as "s1-20240305T070809.045Z-12".
std::string limitOverId(const LimitOver& event, std::string_view station) {
    return std::string(station) + "-" + utcStamp(event.time) + "-" +
           std::to_string(event.count);
}

// Takes the numbers as the capture file spells them instead of formatting the samples again, so
// message and file agree digit for digit. A header followed by the lines " 1.5", an empty one and
// "2" gives [1.5,null,2]; a file with no more than a header gives [].
std::string captureValuesJson(std::string_view bytes) {
    std::string out = "[";
    // The first line is the header.
    std::size_t at = bytes.find('\n');
    at = at == std::string_view::npos ? bytes.size() : at + 1;
    bool first = true;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        // A last line without a line end runs to the end of the bytes; the next position then lies
        // past the end and stops the loop.
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // Only an empty line at the very end is dropped. One in the middle becomes null below, so
        // that later values keep their position.
        if (line.empty() && at >= bytes.size()) break;
        if (!first) out += ',';
        first = false;
        // JSON has no NaN or infinity, so a line that is not a JSON number becomes null; copied as
        // it is, it could make the whole message unreadable.
        out += isJsonNumber(line) ? std::string(line) : std::string("null");
    }
    return out + "]";
}

// Called with the same number for the message as first kept and for its replacement, so the two
// differ only in what the event has gained since, the archive path. With an empty block the least
// and greatest are null, since the 0 they hold then was not measured.
std::string limitOverMessage(const LimitOver& event, std::string_view station,
                             const MessageNumber& number) {
    const bool any = !event.values.empty();
    JsonObject json;
    json.string("id", limitOverId(event, station))
        .string("station", station)
        .integer("count", static_cast<long long>(event.count))
        .string("time", isoTime(localStamp(event.time)))
        .integer("trigger_index", event.triggerIndex)
        .integer("delivered", static_cast<long long>(event.values.size()))
        .number("min_V", any ? volts(event.minV) : "null")
        .number("max_V", any ? volts(event.maxV) : "null")
        .number("upper_V", volts(event.upperV))
        .number("lower_V", volts(event.lowerV))
        .integer("pre_trigger_percent", event.preTrigger)
        .string("device", utf8FromCp932(event.device))
        .string("driver", event.driver)
        .string("capture", event.capture.string());
    if (event.archived.empty()) {
        json.raw("archived", "null");
    } else {
        json.string("archived", event.archived.string());
    }
    json.integer("seq", static_cast<long long>(number.seq)).string("epoch", number.epoch);
    if (const std::string_view crossed = crossedLimit(event); crossed.empty()) {
        json.raw("crossed", "null");
    } else {
        json.string("crossed", crossed);
    }
    return json.raw("values", captureValuesJson(event.bytes)).text();
}

// Builds one CP932 log line from the failed step, the subject and the reason. The report's subject
// and detail are UTF-8 and are converted here.
std::string brokerFailureLine(const BrokerReport& report) {
    const BrokerTexts& t = brokerTexts();
    const ArchiveTexts& a = archiveTexts();
    // An error number of 0 says nothing about the cause, so the text for a missing answer stands
    // in for it.
    auto errorText = [&](int err) {
        return err != 0 ? a.errorNumber + formatInt(err) : t.noAnswer;
    };
    std::string step;
    std::string reason;
    switch (report.problem) {
        case BrokerProblem::Refused:
            step = t.connectStep;
            reason = t.refused;
            break;
        case BrokerProblem::HostNotFound:
            step = t.connectStep;
            reason = t.hostNotFound;
            break;
        case BrokerProblem::Unreachable:
            step = t.connectStep;
            reason = errorText(report.error);
            break;
        case BrokerProblem::NoAnswer:
            step = t.connectStep;
            reason = t.noAnswer;
            break;
        case BrokerProblem::Certificate:
            step = t.tlsStep;
            reason = t.badCertificate;
            break;
        case BrokerProblem::Credentials:
            step = t.loginStep;
            reason = t.badLogin;
            break;
        case BrokerProblem::NotAuthorized:
            step = t.loginStep;
            reason = t.notAuthorized;
            break;
        case BrokerProblem::Lost:
            step = t.lostStep;
            reason = t.closed;
            break;
        case BrokerProblem::Setup:
            step = t.tlsStep;
            reason = t.caUnreadable;
            break;
        case BrokerProblem::SpoolWrite:
            step = t.spoolStep;
            reason = a.errorNumber + formatInt(report.error);
            break;
        case BrokerProblem::SpoolDropped:
            step = t.fullStep;
            // Here the report's error field is no error number but how many of the oldest messages
            // were dropped.
            reason = t.droppedOldest1 + formatInt(report.error) + t.droppedOldest2;
            break;
        case BrokerProblem::SpoolDamaged:
            step = t.damagedStep;
            reason = t.damaged;
            break;
        case BrokerProblem::SpoolRefused:
            step = t.refusedStep;
            reason = t.refusedMessage;
            break;
        case BrokerProblem::SpoolBusy:
            step = t.busyStep;
            reason = t.busy;
            break;
    }
    // The client library's own words for it, as the broker's administrator will look them up.
    if (!report.detail.empty()) reason += "(" + cp932FromUtf8(report.detail) + ")";
    return t.failed + step + a.separator + cp932FromUtf8(report.subject) + a.separator + reason +
           engineTexts().crlf;
}

#if defined(QUORVEL_HAVE_MQTT)

namespace {

// Listens to the station and feeds the publisher. Calls arrive on the window thread, the capture
// worker and the archive's queue, and the publisher calls back through state(), will(), reported()
// and linkChanged(), which take the same mutex. It must therefore not be held while calling the
// publisher, or the two could wait for each other. Between the calls for one limit-over, m_held
// and m_settled remember its message number.
class MqttStation final : public StationListener {
public:
    // Members are built in the order of their declaration, not of this list: the topics and the
    // start time must be declared before what reads them. The password is only passed on to the
    // connection and not kept here.
    MqttStation(const MqttStationSettings& settings, std::optional<std::string> password,
                std::shared_ptr<LogMailbox> mailbox)
        : m_settings(settings),
          m_stateTopic(stateTopic(settings)),
          m_limitOverTopic(limitOverTopic(settings)),
          m_mailbox(std::move(mailbox)),
          m_started(std::chrono::system_clock::now()),
          m_since(m_started),
          m_publisher(connection(settings, std::move(password)),
                      [this](const BrokerReport& report) { reported(report); },
                      [this](LinkState link) { linkChanged(link); }) {}

    // Members go in reverse order, so the publisher is gone before the mutex and the queues its
    // callbacks use.
    ~MqttStation() override = default;

    void stateChanged(const StationStatus& status) override {
        {
            std::lock_guard lock(m_mutex);
            // The start of the state moves only when the state itself changes; a new status for
            // the same state, with other limits for instance, keeps it.
            if (status.state != m_status.state) m_since = status.time;
            m_status = status;
            // Queued as well as stored, so that a state which lasts only briefly can still be sent
            // as it was.
            m_unsent.push_back({status, m_since});
        }
        m_publisher.stateChanged();
    }

    // Puts the message on the spool before the capture file is touched. The publisher chooses the
    // number and calls the lambda to write it into the text; the epoch is copied out because only
    // the sequence number is returned, and the later rewrite needs both.
    void limitOverCaptured(const LimitOver& event) override {
        std::string epoch;
        const auto seq = m_publisher.keepNumbered(
            m_limitOverTopic,
            [&](std::uint64_t n, const std::string& e) {
                epoch = e;
                return limitOverMessage(event, m_settings.station, {n, e});
            },
            true);
        std::lock_guard lock(m_mutex);
        // When nothing could be kept there is no entry, and limitOver() then tries again with a
        // new number. The later calls for this capture start only after this one has returned, so
        // they find the entry.
        if (seq) m_held.push_back({event.count, {*seq, epoch}});
    }

    void archiveResult(const std::optional<std::string>& failure) override {
        std::optional<std::string> problem;
        if (failure) problem = lineText(*failure);
        {
            std::lock_guard lock(m_mutex);
            // A disk that fails the same way at each capture would otherwise cause a state message
            // each time; only a new, different or ended failure is sent.
            if (problem == m_archiveProblem) return;
            m_archiveProblem = std::move(problem);
            // The station's state has not changed, but the queued entry lets the changed problem
            // go out with it.
            m_unsent.push_back({m_status, m_since});
        }
        m_publisher.stateChanged();
    }

    void limitOverAbandoned(const LimitOver& event) override {
        std::optional<std::uint64_t> seq;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                if (it->first == event.count) {
                    seq = it->second.seq;
                    // The entry must go: a failed replacement does not raise the station's count,
                    // so the next capture carries the same count and would find this discarded
                    // number.
                    m_held.erase(it);
                    break;
                }
            }
        }
        if (seq) m_publisher.discard(*seq);
    }

    void limitOverCopied(const LimitOver& event) override {
        std::optional<MessageNumber> held;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                if (it->first == event.count) {
                    held = it->second;
                    m_held.erase(it);
                    // Moved from one list to the other under one lock, so limitOver() sees that
                    // the message has gone and does not send a second one.
                    m_settled.push_back({event.count, held->seq});
                    break;
                }
            }
        }
        // With the copy's path, and free to go; its picture follows once the archive is done.
        if (held) m_publisher.settle(held->seq, limitOverMessage(event, m_settings.station, *held));
    }

    // Ends a limit-over in one of three ways: already settled on its copy, so only the picture is
    // left; still held because no copy was reported, so it is settled now; or never kept, so it is
    // kept now under a new number.
    void limitOver(const LimitOver& event) override {
        std::optional<std::uint64_t> sent;  // already sent on its copy
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_settled.begin(); it != m_settled.end(); ++it) {
                if (it->first == event.count) {
                    sent = it->second;
                    m_settled.erase(it);
                    // The count in the state messages rises only in this method, so it covers
                    // limit-overs whose archive step has ended, not one still being worked on.
                    m_limitOvers = std::max(m_limitOvers, event.count);
                    break;
                }
            }
        }
        if (sent) {
            if (!event.archived.empty()) keepPicture(*sent, event);
            return;
        }
        std::optional<MessageNumber> held;
        {
            std::lock_guard lock(m_mutex);
            m_limitOvers = std::max(m_limitOvers, event.count);
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                if (it->first == event.count) {
                    held = it->second;
                    m_held.erase(it);
                    break;
                }
            }
        }
        std::optional<std::uint64_t> seq;
        if (held) {
            // Kept already; now with the archive's path, and free to go.
            seq = held->seq;
            m_publisher.settle(held->seq, limitOverMessage(event, m_settings.station, *held));
        } else {
            // The text is final here, so the message is kept with false, where limitOverCaptured()
            // passes true for one still to be settled.
            seq = m_publisher.keepNumbered(
                m_limitOverTopic,
                [&](std::uint64_t n, const std::string& e) {
                    return limitOverMessage(event, m_settings.station, {n, e});
                },
                false);
        }
        if (seq && !event.archived.empty()) keepPicture(*seq, event);
    }

private:
    // The picture lies beside the archived copy under the same name with the ending .png. It is
    // kept after the message with the given number and under that limit-over's id.
    void keepPicture(std::uint64_t seq, const LimitOver& event) {
        fs::path picture = event.archived;
        picture.replace_extension(".png");
        // The limit passed is 16 << 20, which is 16,777,216, so an unexpectedly large file is not
        // taken into memory and the spool.
        std::optional<std::string> bytes = quorvel::readSmallFile(picture, 16 << 20);
        if (!bytes) return;  // the archive said what went wrong with it
        m_publisher.keepAfter(seq, pictureTopic(m_settings, limitOverId(event, m_settings.station)),
                              std::move(*bytes));
    }

    void reported(const BrokerReport& report) {
        std::string line = brokerFailureLine(report);
        // These three tell of something that happened to kept messages, not of a lasting
        // condition, so they are logged but do not become the state's problem. The others stay
        // there until the link is up or a later one replaces them.
        const bool event = report.problem == BrokerProblem::SpoolDropped ||
                           report.problem == BrokerProblem::SpoolDamaged ||
                           report.problem == BrokerProblem::SpoolRefused;
        if (!event) {
            std::lock_guard lock(m_mutex);
            m_problem = lineText(line);
        }
        m_mailbox->postFailure(std::move(line));
    }

    void linkChanged(LinkState link) {
        if (link == LinkState::Up) {
            std::lock_guard lock(m_mutex);
            // Clears only the broker's problem; an archive failure stays until an archive goes
            // well.
            m_problem.reset();
        }
        m_mailbox->setBrokerDown(link == LinkState::Down);
    }

    // Called by the publisher for each state message. The newest one carries the present status
    // and empties the queue, since it stands for all the changes in it; any other takes the oldest
    // queued change. After Armed, Tripped and Stopped, three calls that are not the newest give
    // these in order, while a newest one gives Stopped alone. The count and the problem are the
    // present ones in either case.
    std::string state(const StateStamp& stamp) {
        std::lock_guard lock(m_mutex);
        StateSnapshot n;
        n.status = m_status;
        n.since = m_since;
        if (stamp.newest) {
            m_unsent.clear();
        } else if (!m_unsent.empty()) {
            // A change as it was made.
            n.status = m_unsent.front().first;
            n.since = m_unsent.front().second;
            m_unsent.pop_front();
        }
        // The newest message is stamped when it is made, so a repeated one shows that the station
        // is still alive; a queued change keeps its own time.
        if (stamp.newest) n.status.time = std::chrono::system_clock::now();
        n.started = m_started;
        n.seq = stamp.seq;
        n.epoch = stamp.epoch;
        n.heartbeatSeconds = m_settings.heartbeatSeconds;
        n.limitOvers = m_limitOvers;
        n.backlog = stamp.backlog;
        n.problem = problemNow();
        return stateMessage(n);
    }

    // The broker receives this on connecting and publishes it by itself if the connection is lost.
    // Nobody can fill in the moment of the loss, so time and since hold the moment of connecting,
    // and there is no sequence number.
    std::string will(const std::string& epoch, std::chrono::system_clock::time_point connected) {
        std::lock_guard lock(m_mutex);
        StateSnapshot n;
        n.status = m_status;
        n.status.state = StationState::Offline;
        n.status.time = connected;
        n.since = connected;
        n.started = m_started;
        n.epoch = epoch;
        n.heartbeatSeconds = m_settings.heartbeatSeconds;
        n.limitOvers = m_limitOvers;
        n.problem = problemNow();
        return stateMessage(n);
    }

    // Runs while the constructor is still building the members, so it may read only those declared
    // before the publisher. The callbacks hold this object's address, so it must stay where it is.
    MqttConnection connection(const MqttStationSettings& s, std::optional<std::string> password) {
        MqttConnection c;
        c.broker = s.broker;
        c.clientId = clientId(s);
        c.user = s.user;
        c.password = std::move(password);
        c.caFile = s.caFile;
        c.stateTopic = m_stateTopic;
        c.makeState = [this](const StateStamp& stamp) { return state(stamp); };
        c.makeWill = [this](const std::string& epoch, std::chrono::system_clock::time_point at) {
            return will(epoch, at);
        };
        c.spoolFolder = s.spoolFolder;
        c.spoolLimit = s.spoolKeep;
        c.heartbeat = std::chrono::seconds(s.heartbeatSeconds);
        return c;
    }

    // A log line as the state's `problem`: UTF-8, without its line end.
    static std::string lineText(const std::string& line) {
        std::string text = utf8FromCp932(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    // Takes no lock itself; the caller must hold the mutex. A broker problem hides an archive
    // problem, which shows again once the link is up.
    std::optional<std::string> problemNow() const {
        return m_problem ? m_problem : m_archiveProblem;
    }

    const MqttStationSettings m_settings;
    const std::string m_stateTopic;
    const std::string m_limitOverTopic;
    const std::shared_ptr<LogMailbox> m_mailbox;
    mutable std::mutex m_mutex;
    // The driver is filled in at once, so a state message or will made before the first
    // stateChanged() already names it.
    StationStatus m_status = [] {
        StationStatus s;
        s.driver = std::string(programDriverName());
        return s;
    }();
    const std::chrono::system_clock::time_point m_started;
    std::chrono::system_clock::time_point m_since;
    std::uint64_t m_limitOvers = 0;
    std::optional<std::string> m_problem;         // the broker's, until the link is up
    std::optional<std::string> m_archiveProblem;  // the last archive's, until one goes well
    std::deque<std::pair<StationStatus, std::chrono::system_clock::time_point>> m_unsent;
    std::deque<std::pair<std::uint64_t, MessageNumber>> m_held;  // by the limit-over's count
    std::deque<std::pair<std::uint64_t, std::uint64_t>> m_settled;  // count, seq: sent on its copy
    MqttPublisher m_publisher;  // last: its worker calls back into the members above
};

#ifdef _WIN32
std::string hostName() { return windows_station::computerName(); }
#else
// The buffer starts as zeros and its last byte is not offered to the call, so a name cut short
// still ends properly. A failure gives an empty name, which turns the broker off unless the
// station variable is set.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}
#endif

}  // namespace

// Returns null when the broker is not wanted or cannot be used as set up; except where no URL is
// set, the reason goes to the log. An unreadable password file also ends here, so that no
// connection is tried without the password.
std::unique_ptr<StationListener> mqttStationFromEnvironment(
    const std::shared_ptr<LogMailbox>& mailbox) {
    MqttSettingsResult result =
        mqttStationSettings([](const char* name) { return std::getenv(name); }, hostName());
    if (!result.logLine.empty()) mailbox->post(result.logLine);
    if (!result.settings) return nullptr;
    std::optional<std::string> password;
    if (!result.settings->passwordFile.empty()) {
        password = readSecretFile(result.settings->passwordFile);
        if (!password) {
            mailbox->post(settingLine(kMqttPasswordFileVariable,
                                      result.settings->passwordFile.string().c_str(),
                                      brokerTexts().passwordUnreadable, brokerTexts().notSent));
            return nullptr;
        }
    }
    return std::make_unique<MqttStation>(*result.settings, std::move(password), mailbox);
}

#else

// Without the MQTT client built in, a URL that is set gets a log line, so that the user learns why
// nothing is sent. The URL itself is left out, since it has not been parsed and may hold a
// password.
std::unique_ptr<StationListener> mqttStationFromEnvironment(
    const std::shared_ptr<LogMailbox>& mailbox) {
    const char* url = std::getenv(kMqttVariable);
    if (url != nullptr && *url != '\0') {
        mailbox->post(settingLine(kMqttVariable, nullptr, brokerTexts().notBuiltIn,
                                  brokerTexts().notSent));
    }
    return nullptr;
}

#endif

}  // namespace quorvel
