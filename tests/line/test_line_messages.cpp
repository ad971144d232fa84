// Reading what the stations send: topics, states and limit-overs of today's and of newer
// stations, fields missing, null or of the wrong type, broken JSON; and the page's settings.
#include <gtest/gtest.h>

#include <map>

#include "line/json_reader.h"
#include "line/line_model.h"
#include "line/line_server.h"
#include "line/line_settings.h"
#include "line/station_messages.h"

namespace quorvel::line {
namespace {

// One topic and the parts it must split into. The station and picture fields are "" where the
// topic gives none, and the loop compares them too, so a topic of kind Other must also come back
// with both parts empty.
struct TopicRow {
    const char* what;
    const char* topic;
    TopicKind kind;
    const char* station;
    const char* picture;
};

// The rows pin the shape prefix/station/kind, with an id after it for pictures only. The prefix
// has to match as whole levels: "quorvelx" starts with "quorvel" and is still refused. An empty
// station, an empty picture id or one level more makes the whole topic Other, not a partly filled
// result.
TEST(LineTopics, SplitsTheStationsTopics) {
    const TopicRow rows[] = {
        {"state", "quorvel/st1/state", TopicKind::State, "st1", ""},
        {"limit-over", "quorvel/st1/limit-over", TopicKind::LimitOver, "st1", ""},
        {"picture", "quorvel/st1/picture/st1-20261221T224501.123Z-7", TopicKind::Picture, "st1",
         "st1-20261221T224501.123Z-7"},
        {"Japanese station name", "quorvel/検査3/state", TopicKind::State, "検査3", ""},
        {"another prefix", "other/st1/state", TopicKind::Other, "", ""},
        {"prefix only as the start of a level", "quorvelx/st1/state", TopicKind::Other, "", ""},
        {"no station", "quorvel//state", TopicKind::Other, "", ""},
        {"unknown kind", "quorvel/st1/spool", TopicKind::Other, "", ""},
        {"a picture without an id", "quorvel/st1/picture/", TopicKind::Other, "", ""},
        {"a picture id of two levels", "quorvel/st1/picture/a/b", TopicKind::Other, "", ""},
        {"a level too many", "quorvel/a/st1/state", TopicKind::Other, "", ""},
    };
    // The checks are EXPECT with the row's name, so one failing row is named and the rows after it
    // still run.
    for (const TopicRow& r : rows) {
        const TopicParts p = splitTopic(r.topic, "quorvel");
        EXPECT_EQ(p.kind, r.kind) << r.what;
        EXPECT_EQ(p.station, r.station) << r.what;
        EXPECT_EQ(p.pictureId, r.picture) << r.what;
    }
    // The prefix may hold slashes itself. The station is the level after the whole prefix, here
    // "st7", not simply the second level of the topic, which would be "line3".
    const TopicParts two = splitTopic("plant4/line3/st7/limit-over", "plant4/line3");
    EXPECT_EQ(two.kind, TopicKind::LimitOver);
    EXPECT_EQ(two.station, "st7");
}

// The parser takes strict JSON only: forms that many lenient readers accept, such as NaN, a
// trailing comma, single quotes or a leading zero, are refused, and so is a second value after the
// first.
TEST(LineJson, ReadsAndRefuses) {
    struct Row {
        const char* what;
        const char* text;
        bool good;
    };
    const Row rows[] = {
        {"object", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
        {"blanks around", " \r\n\t{ } \n", true},
        {"number forms", "[0,-1,1.5,1e3,-0.25E-2]", true},
        {"leading zero", "[01]", false},
        {"bare dot", "[.5]", false},
        {"NaN", "[NaN]", false},
        {"trailing comma", "[1,]", false},
        {"unclosed string", R"({"a":"b)", false},
        {"raw control in string", "[\"a\nb\"]", false},
        {"bad escape", R"(["\x"])", false},
        {"text after", "{} {}", false},
        {"empty", "", false},
        {"single quotes", "{'a':1}", false},
    };
    // Only whether a value came out is compared here; the decoded contents are checked further
    // down.
    for (const Row& r : rows) EXPECT_EQ(parseJson(r.text).value.has_value(), r.good) << r.what;

    // A hundred thousand open brackets must end in an error at a nesting limit. The text is also
    // unclosed, so the word "deep" in the error is what shows that the limit stopped it, and not
    // the end of the input.
    const JsonParse deep = parseJson(std::string(100000, '['));
    EXPECT_FALSE(deep.value);
    EXPECT_NE(deep.error.find("deep"), std::string::npos) << deep.error;

    // The raw string hands the backslashes to the parser unchanged, so it is the parser that
    // decodes them and not the C++ compiler.
    const JsonParse escapes = parseJson(R"(["\u691c\u67fb", "\ud83d\ude00", "\ud800x", "a\/b\"\\"])");
    ASSERT_TRUE(escapes.value);
    EXPECT_EQ(escapes.value->items[0].text, "検査");
    // A surrogate pair joins into one character: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which
    // is these four bytes in UTF-8. Turning the two halves into UTF-8 separately would give
    // invalid text.
    EXPECT_EQ(escapes.value->items[1].text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(escapes.value->items[2].text, "\xEF\xBF\xBDx");  // a lone half: U+FFFD
    EXPECT_EQ(escapes.value->items[3].text, "a/b\"\\");

    // A name given twice is no error, and the later value wins. The number is compared as text
    // because a JsonValue keeps the characters it was sent as.
    const JsonParse twice = parseJson(R"({"a":1,"a":2})");
    ASSERT_TRUE(twice.value);
    EXPECT_EQ(twice.value->find("a")->text, "2");
}

// Three generations of the same message: one without the newer fields, one with them, and one
// whose fields are damaged. The rule is that a bad field costs only itself, while a payload that
// is not a JSON object costs the whole message.
TEST(LineStateMessage, TodaysNewerAndDamagedStates) {
    std::string error;
    // What today's stations send: four fields.
    const auto today = parseStateMessage(
        R"({"state":"armed","time":"2026-12-22T07:45:01.123+09:00","device":"AIO000","driver":"simulated"})",
        &error);
    ASSERT_TRUE(today) << error;
    EXPECT_EQ(today->state, "armed");
    EXPECT_EQ(today->device, "AIO000");
    // Missing fields stay empty optionals and get no default, so that "not said" can be told from
    // a real 0.
    EXPECT_FALSE(today->seq);
    EXPECT_FALSE(today->heartbeatS);
    EXPECT_FALSE(today->problem);

    const auto newer = parseStateMessage(
        R"({"state":"tripped","time":"t","since":"s","device":"AIO000","driver":"simulated",
            "seq":42,"epoch":"0123456789abcdef","heartbeat_s":60,"started":"x","limit_overs":7,
            "upper_V":10.000,"lower_V":-10.000,"pre_trigger_percent":50,"rearm_s":0.5,
            "spool_backlog":0,"problem":"アーカイブに書けません"})",
        &error);
    ASSERT_TRUE(newer) << error;
    EXPECT_EQ(newer->seq, 42);
    EXPECT_EQ(newer->epoch, "0123456789abcdef");
    EXPECT_EQ(newer->heartbeatS, 60);
    EXPECT_EQ(newer->limitOvers, 7);
    // Voltages are kept as the text that was sent: "10.000" keeps its three decimals, which a trip
    // through a double would lose.
    EXPECT_EQ(newer->upperV, "10.000");
    EXPECT_EQ(newer->rearmS, "0.5");
    EXPECT_EQ(newer->problem, "アーカイブに書けません");

    // Each field of the wrong type or null is unknown, and the rest still counts.
    const auto odd = parseStateMessage(
        R"({"state":5,"seq":"42","heartbeat_s":0,"limit_overs":1.5,"upper_V":null,
            "problem":null,"device":["a"],"epoch":null,"pre_trigger_percent":1e2,
            "time":"2026-12-22T07:45:01.123+09:00"})",
        &error);
    // Nearly every field here is unusable, yet the message as a whole is still accepted.
    ASSERT_TRUE(odd) << error;
    EXPECT_FALSE(odd->state);
    // A number in quotes is not converted: "42" is a string, so seq counts as unknown.
    EXPECT_FALSE(odd->seq);
    EXPECT_FALSE(odd->heartbeatS) << "a heartbeat of 0 s would call every station stale";
    // A count must be a whole number; 1.5 is dropped and not rounded.
    EXPECT_FALSE(odd->limitOvers);
    EXPECT_FALSE(odd->upperV);
    EXPECT_FALSE(odd->problem);
    EXPECT_FALSE(odd->device);
    // 1e2 equals 100 but is not written as a plain integer, so it is treated as unknown as well.
    EXPECT_FALSE(odd->preTriggerPercent);
    EXPECT_TRUE(odd->time);

    // The list mixes broken JSON with valid JSON of the wrong type: null, [] and "armed" in quotes
    // parse well but are not objects, and they must fail in the same way.
    for (const char* bad : {"", "null", "[]", "\"armed\"", "{\"state\":", "armed"}) {
        // Cleared for each payload, as the text left by the one before would otherwise satisfy the
        // check that an error was given.
        error.clear();
        EXPECT_FALSE(parseStateMessage(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Follows the sampled values from the station's message through the parsed struct to the JSON for
// the page, where digits and positions must both survive.
TEST(LineLimitOverMessage, ValuesKeepTheirTextAndNullsStayUnknown) {
    std::string error;
    const auto m = parseLimitOverMessage(
        R"({"id":"st1-20261221T224501.123Z-7","station":"st1","count":7,"time":"t",
            "trigger_index":500,"delivered":4,"min_V":-0.500,"max_V":10.250,"upper_V":10.000,
            "lower_V":-10.000,"pre_trigger_percent":50,"device":"AIO000","driver":"simulated",
            "capture":"/home/qa/Quorvel.csv","archived":null,"values":[2.500,-0.500,null,10.250,"x"]})",
        &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->count, 7);
    EXPECT_EQ(m->triggerIndex, 500);
    EXPECT_FALSE(m->archived);
    EXPECT_FALSE(m->seq);
    // An ASSERT, because the lines below index up to 4 and would read past the end of a shorter
    // list.
    ASSERT_EQ(m->values.size(), 5u);
    EXPECT_EQ(m->values[0], "2.500");
    EXPECT_EQ(m->values[1], "-0.500");
    // An unusable sample keeps its place as an empty entry. If it were left out, the samples after
    // it would move down by one and 10.250 would no longer be at index 3.
    EXPECT_FALSE(m->values[2]);
    EXPECT_EQ(m->values[3], "10.250");
    EXPECT_FALSE(m->values[4]);
    // The page gets the numbers exactly as sent.
    const std::string json = limitOverJson(*m, 5);
    // The string "x" became unknown on reading, so it goes out as null just like the null that was
    // sent; the text itself is not passed on.
    EXPECT_NE(json.find("\"values\":[2.500,-0.500,null,10.250,null]"), std::string::npos) << json;
    EXPECT_TRUE(parseJson(json).value) << json;

    // An object in place of the array counts as no values. The message is still taken, and the
    // page gets an empty array and not null, so it can loop over it without a special case.
    const auto noValues = parseLimitOverMessage(R"({"values":{"a":1}})", &error);
    ASSERT_TRUE(noValues);
    EXPECT_TRUE(noValues->values.empty());
    EXPECT_NE(limitOverJson(*noValues, 0).find("\"values\":[]"), std::string::npos);
}

// The station's own word comes first, and the extremes are compared with the limits only without a
// usable one. In the first row max_V 11 is over 10, which alone would give "upper", but the
// station said "lower" and that stands.
TEST(LineLimitOverMessage, WhichLimitWasCrossed) {
    struct Row {
        const char* what;
        const char* json;
        const char* crossed;
    };
    // The comparison is strict: max_V 10.5 against 10 is a crossing, 10 against 10 is not. A word
    // outside the known ones is dropped and the values decide, so "<b>" with a max_V of 11 gives
    // "upper". Without limits nothing can be decided and the result is empty.
    const Row rows[] = {
        {"said by the station", R"({"crossed":"lower","min_V":0,"max_V":11,"upper_V":10,"lower_V":-10})", "lower"},
        {"over the upper", R"({"min_V":0,"max_V":10.5,"upper_V":10,"lower_V":-10})", "upper"},
        {"under the lower", R"({"min_V":-10.5,"max_V":0,"upper_V":10,"lower_V":-10})", "lower"},
        {"both", R"({"min_V":-11,"max_V":11,"upper_V":10,"lower_V":-10})", "both"},
        {"on the limit is inside", R"({"min_V":-10,"max_V":10,"upper_V":10,"lower_V":-10})", ""},
        {"unknown word ignored", R"({"crossed":"<b>","min_V":0,"max_V":11,"upper_V":10,"lower_V":-10})", "upper"},
        {"limits unknown", R"({"min_V":0,"max_V":11})", ""},
    };
    for (const Row& r : rows) {
        // The error pointer may be null when the caller has no use for the reason.
        const auto m = parseLimitOverMessage(r.json, nullptr);
        ASSERT_TRUE(m) << r.what;
        EXPECT_EQ(crossedLimit(*m), r.crossed) << r.what;
    }
}

// Times become milliseconds since 1970 in UTC. 07:45:01.123+09:00 is 22:45:01.123Z of the day
// before, so it gives the same number as 17:45:01.123456-05:00.
TEST(LineTimes, IsoTimesWithTheirOffsets) {
    struct Row {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // A fraction is read by its place value: ".1" is 100 ms, and of ".123456" the 123 ms remain. A
    // time without an offset is refused, as it names no single moment, and so are a day the
    // calendar lacks, a dot without digits and text after the end.
    const Row rows[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T09:00:00.123+09:00", 123},
        {"2026-12-22T07:45:01.123+09:00", 1797893101123},
        {"2026-12-21T22:45:01.1Z", 1797893101100},
        {"2026-12-21T17:45:01.123456-05:00", 1797893101123},
        {"2026-12-22T07:45:01", std::nullopt},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-12-22T07:45:01.+09:00", std::nullopt},
        {"2026-12-22T07:45:01Zjunk", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(isoTimeMillis(r.text), r.ms) << r.text;
}

TEST(LineServerAuth, BasicPasswordAndComparison) {
    struct Row {
        const char* header;
        std::optional<std::string> password;
    };
    // The scheme's name matches in either case. The password is everything after the first colon,
    // so it may hold colons itself, and the user name may be empty: ":secret:with:colons" gives
    // "secret:with:colons".
    const Row rows[] = {
        {"Basic dXNlcjpzZWNyZXQ=", "secret"},     // user:secret
        {"basic OnNlY3JldDp3aXRoOmNvbG9ucw==", "secret:with:colons"},  // :secret:with:colons
        {"Basic dXNlcg==", std::nullopt},         // no colon
        {"Bearer dXNlcjpzZWNyZXQ=", std::nullopt},
        {"Basic ***", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(basicPassword(r.header), r.password) << r.header;
    EXPECT_TRUE(sameSecret("abc", "abc"));
    EXPECT_FALSE(sameSecret("abc", "abd"));
    // A matching beginning is not enough; the lengths must agree as well.
    EXPECT_FALSE(sameSecret("abc", "abcd"));
    EXPECT_FALSE(sameSecret("", "a"));
}

// The port, the brackets, a final dot and upper case are allowed for before the name is judged,
// and the whole of 127.x.x.x counts as loopback. The name must match to its end:
// "127.0.0.1.nip.io" begins like a loopback address but is an ordinary host name. Malformed
// addresses are refused and not repaired.
TEST(LineServerAuth, OnlyLoopbackNamesOnTheLoopback) {
    struct Row {
        const char* host;
        bool loopback;
    };
    const Row rows[] = {
        {"127.0.0.1:8340", true},  {"127.0.0.1", true},        {"localhost:8340", true},
        {"LOCALHOST.", true},      {"[::1]:8340", true},       {"[::1]", true},
        {"127.1.2.3:80", true},    {"attacker.example", false}, {"attacker.example:8340", false},
        {"127.0.0.1.nip.io", false}, {"localhost.attacker.example", false}, {"", false},
        {"[::1", false},           {"[::1]x", false},          {"127.0.0.1000", false},
        {"127..0.1", false},       {"0.0.0.0", false},         {"[::ffff:7f00:1]", false},
    };
    for (const Row& r : rows) EXPECT_EQ(loopbackHost(r.host), r.loopback) << r.host;
}

TEST(LineSettingsTest, FromTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    // Stands in for the process's environment: an unset variable gives nullptr, as getenv does,
    // while one set to "" gives an empty string. The pointers lead into env, which outlives the
    // call.
    auto run = [](const Env& env) {
        return lineSettings(
            [&env](const char* n) -> const char* {
                const auto it = env.find(n);
                return it == env.end() ? nullptr : it->second.c_str();
            },
            "host7");
    };
    // The smallest environment that works: a broker, and a home folder to derive the database path
    // from. The rows below add to it or replace its entries.
    const Env base{{"QUORVEL_MQTT", "mqtt://127.0.0.1:1883"}, {"HOME", "/home/qa"}};
    const LineSettingsResult plain = run(base);
    ASSERT_TRUE(plain.settings) << plain.error;
    EXPECT_EQ(plain.settings->listen, "127.0.0.1") << "only this machine unless a setting says";
    EXPECT_EQ(plain.settings->topic, "quorvel");
    EXPECT_EQ(plain.settings->keepDays, 30);
    EXPECT_EQ(plain.settings->clientId, "quorvel-line-host7");
    EXPECT_EQ(plain.settings->database, "/home/qa/.local/state/quorvel/line/line.sqlite3");

    struct Row {
        const char* what;
        Env more;
        const char* errorVariable;  // "": good
    };
    // When one half of a pair is set, the error names the half that is missing: a certificate
    // alone reports QUORVEL_LINE_KEY. Port 0 is accepted and 65536 is one past the largest port.
    // The long number of days does not fit in 64 bits and must be refused, not wrapped round to
    // some other value.
    const Row rows[] = {
        {"state folder", {{"XDG_STATE_HOME", "/var/lib"}}, ""},
        {"relative state folder falls back to HOME", {{"XDG_STATE_HOME", "rel"}}, ""},
        {"no broker", {{"QUORVEL_MQTT", ""}}, "QUORVEL_MQTT"},
        {"password in URL", {{"QUORVEL_MQTT", "mqtt://u:p@host"}}, "QUORVEL_MQTT"},
        {"wildcard topic", {{"QUORVEL_MQTT_TOPIC", "a/+"}}, "QUORVEL_MQTT_TOPIC"},
        {"password without user", {{"QUORVEL_MQTT_PASSWORD_FILE", "/p"}}, "QUORVEL_MQTT_PASSWORD_FILE"},
        {"CA without TLS", {{"QUORVEL_MQTT_CA", "/ca.pem"}}, "QUORVEL_MQTT_CA"},
        {"port", {{"QUORVEL_LINE_PORT", "0"}}, ""},
        {"port too big", {{"QUORVEL_LINE_PORT", "65536"}}, "QUORVEL_LINE_PORT"},
        {"port not a number", {{"QUORVEL_LINE_PORT", "80a"}}, "QUORVEL_LINE_PORT"},
        {"cert without key", {{"QUORVEL_LINE_CERT", "/c.pem"}}, "QUORVEL_LINE_KEY"},
        {"key without cert", {{"QUORVEL_LINE_KEY", "/k.pem"}}, "QUORVEL_LINE_CERT"},
        {"no days", {{"QUORVEL_LINE_KEEP_DAYS", "0"}}, "QUORVEL_LINE_KEEP_DAYS"},
        {"negative size", {{"QUORVEL_LINE_MAX_MB", "-1"}}, "QUORVEL_LINE_MAX_MB"},
        {"huge days", {{"QUORVEL_LINE_KEEP_DAYS", "99999999999999999999"}}, "QUORVEL_LINE_KEEP_DAYS"},
    };
    for (const Row& r : rows) {
        Env env = base;
        // Assignment replaces an entry of the base; insert would keep the old one, and the "no
        // broker" row would then run with a working broker.
        for (const auto& [k, v] : r.more) env[k] = v;
        const LineSettingsResult got = run(env);
        if (*r.errorVariable == '\0') {
            EXPECT_TRUE(got.settings) << r.what << ": " << got.error;
        } else {
            EXPECT_FALSE(got.settings) << r.what;
            // rfind with position 0 tests only the start of the text, so the message must begin
            // with the variable's name.
            EXPECT_EQ(got.error.rfind(r.errorVariable, 0), 0u) << r.what << ": " << got.error;
        }
    }
    // Neither HOME nor XDG_STATE_HOME is set, so no path can be formed.
    const LineSettingsResult none = run({{"QUORVEL_MQTT", "mqtt://h"}});
    EXPECT_FALSE(none.settings) << "no place for the database";
}

}  // namespace
}  // namespace quorvel::line
