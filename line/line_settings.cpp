/*
 * Reads the program's settings from the environment through a lookup function and stops at the
 * first bad one, with an error that names the variable. Some checks rest on earlier ones, so their
 * order matters: a broker password needs a user, and a CA file needs a broker with TLS. The
 * settings move into the result only after the last check, so it holds either them or an error.
 * Files are only named here, not opened.
 */
#include "line/line_settings.h"

namespace quorvel::line {

namespace fs = std::filesystem;

namespace {

// Takes digits only, so a sign, a space or an empty text gives none. Checking n before each
// further digit keeps it from overflowing: with high 65535, "999999" stops at its sixth digit, as
// 99999 is already too large.
std::optional<long long> whole(const char* text, long long low, long long high) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    long long n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || n > high) return std::nullopt;
        n = n * 10 + (*p - '0');
    }
    // The loop does not check the value after its last digit, so 70000 with high 65535 is caught
    // only here.
    if (n < low || n > high) return std::nullopt;
    return n;
}

const char* urlProblem(UrlProblem p) {
    switch (p) {
        case UrlProblem::Scheme: return "not mqtt:// or mqtts://";
        case UrlProblem::Host: return "no host";
        case UrlProblem::Port: return "not a port (1 to 65535)";
        case UrlProblem::UserInfo: return "a user or password in the URL (use the settings)";
        case UrlProblem::Path: return "a path, query or fragment";
        case UrlProblem::None: break;
    }
    return "not a broker URL";
}

}  // namespace

LineSettingsResult lineSettings(const Environment& env, std::string_view hostName) {
    LineSettingsResult r;
    LineSettings s;
    auto bad = [&](const std::string& variable, const std::string& why) {
        r.error = variable + ": " + why;
        return r;
    };
    // Treats an empty variable as not set. The numbers below are read with env() directly, so an
    // empty one is an error and does not fall back to the default.
    auto set = [&](const char* name) -> const char* {
        const char* v = env(name);
        return v != nullptr && *v != '\0' ? v : nullptr;
    };

    const char* url = set("QUORVEL_MQTT");
    if (url == nullptr) return bad("QUORVEL_MQTT", "not set (mqtt://HOST[:PORT] or mqtts://...)");
    const ParsedUrl parsed = parseBrokerUrl(url);
    if (!parsed.url) return bad("QUORVEL_MQTT", urlProblem(parsed.problem));
    s.broker = *parsed.url;
    if (const char* t = env("QUORVEL_MQTT_TOPIC")) s.topic = t;
    // Checks the default too when the variable is not set, as both end up in s.topic.
    if (checkTopicName(s.topic, false) != NameProblem::None) {
        return bad("QUORVEL_MQTT_TOPIC", "\"" + s.topic + "\" cannot be a topic's first levels");
    }
    if (const char* u = set("QUORVEL_MQTT_USER")) s.brokerUser = u;
    if (const char* p = set("QUORVEL_MQTT_PASSWORD_FILE")) {
        if (!s.brokerUser) return bad("QUORVEL_MQTT_PASSWORD_FILE", "set without QUORVEL_MQTT_USER");
        s.brokerPasswordFile = p;
    }
    if (const char* ca = set("QUORVEL_MQTT_CA")) {
        if (!s.broker.tls) return bad("QUORVEL_MQTT_CA", "set for a broker without TLS (mqtt://)");
        s.brokerCa = ca;
    }
    const char* id = set("QUORVEL_LINE_CLIENT_ID");
    // The host's name keeps the default apart between machines. Two programs on one host need ids
    // of their own, as a broker drops the older of two clients with the same id.
    s.clientId = id != nullptr ? std::string(id) : "quorvel-line-" + std::string(hostName);
    if (s.clientId.size() > 200) return bad("QUORVEL_LINE_CLIENT_ID", "longer than 200 bytes");

    if (const char* a = set("QUORVEL_LINE_LISTEN")) s.listen = a;
    if (const char* p = env("QUORVEL_LINE_PORT")) {
        const auto n = whole(p, 0, 65535);
        if (!n) return bad("QUORVEL_LINE_PORT", "not a port (0 to 65535, 0: any free one)");
        s.port = static_cast<int>(*n);
    }
    if (const char* p = set("QUORVEL_LINE_PASSWORD_FILE")) s.pagePasswordFile = p;
    const char* cert = set("QUORVEL_LINE_CERT");
    const char* key = set("QUORVEL_LINE_KEY");
    // True when exactly one of the two is set; the error then names the missing one.
    if ((cert == nullptr) != (key == nullptr)) {
        return bad(cert == nullptr ? "QUORVEL_LINE_CERT" : "QUORVEL_LINE_KEY",
                   "TLS needs both QUORVEL_LINE_CERT and QUORVEL_LINE_KEY");
    }
    if (cert != nullptr) {
        s.certFile = cert;
        s.keyFile = key;
    }
    if (const char* d = env("QUORVEL_LINE_KEEP_DAYS")) {
        const auto n = whole(d, 1, 36500);
        if (!n) return bad("QUORVEL_LINE_KEEP_DAYS", "not a whole number of days from 1");
        s.keepDays = static_cast<int>(*n);
    }
    if (const char* m = env("QUORVEL_LINE_MAX_MB")) {
        const auto n = whole(m, 1, 16'777'216);
        if (!n) return bad("QUORVEL_LINE_MAX_MB", "not a whole number of MiB from 1");
        // Turns MiB into bytes: 500 becomes 524288000. The largest value allowed is 2^24, so the
        // result is at most 2^44 and fits.
        s.maxBytes = static_cast<std::int64_t>(*n) << 20;
    }

    const char* state = env("XDG_STATE_HOME");
    const char* home = env("HOME");
    fs::path base;
    // A relative path would make the database depend on the working directory, so it is passed
    // over, as is an empty one, and HOME is tried next.
    if (state != nullptr && fs::path(state).is_absolute()) {
        base = state;
    } else if (home != nullptr && fs::path(home).is_absolute()) {
        base = fs::path(home) / ".local" / "state";
    } else {
        return bad("XDG_STATE_HOME", "neither it nor HOME is an absolute path: no place for the database");
    }
    s.database = base / "quorvel" / "line" / "line.sqlite3";
    r.settings = std::move(s);
    return r;
}

}  // namespace quorvel::line
