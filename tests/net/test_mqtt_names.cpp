// Broker URLs and topic names, as tables.
#include <gtest/gtest.h>

#include "net/mqtt_names.h"

namespace quorvel {
namespace {

// Feeds tables of texts to parseBrokerUrl and checkTopicName and compares the problem each one
// reports. Both give a single problem per text, so a row with several faults also fixes which one
// wins. For a URL the parsed parts are compared as well, but only when the problem is None; the
// false, "" and 0 in the refused rows are fillers that are never looked at.
struct UrlRow {
    const char* description;
    const char* text;
    UrlProblem problem;
    bool tls;
    const char* host;
    int port;
};

// The scheme is matched without regard to case, while the host keeps its capitals. An IPv6 host is
// stored without its brackets, and a missing port becomes 1883, or 8883 with TLS. A port that is
// written must be plain digits from 1 to 65535: "h:" is refused, not given the default.
TEST(BrokerUrl, ParsesOrSaysWhy) {
    const UrlRow rows[] = {
        {"plain, default port", "mqtt://broker.local", UrlProblem::None, false, "broker.local", 1883},
        {"tls, default port", "mqtts://broker.local", UrlProblem::None, true, "broker.local", 8883},
        {"explicit port", "mqtt://10.0.0.5:1884", UrlProblem::None, false, "10.0.0.5", 1884},
        {"scheme in capitals", "MQTTS://Broker:8884", UrlProblem::None, true, "Broker", 8884},
        {"trailing slash", "mqtt://broker/", UrlProblem::None, false, "broker", 1883},
        {"IPv6 with port", "mqtt://[::1]:1883", UrlProblem::None, false, "::1", 1883},
        {"IPv6 without port", "mqtts://[fe80::1]", UrlProblem::None, true, "fe80::1", 8883},
        {"highest port", "mqtt://h:65535", UrlProblem::None, false, "h", 65535},
        {"other scheme", "tcp://broker:1883", UrlProblem::Scheme, false, "", 0},
        {"no scheme", "broker:1883", UrlProblem::Scheme, false, "", 0},
        {"websocket scheme", "ws://broker", UrlProblem::Scheme, false, "", 0},
        {"empty host", "mqtt://", UrlProblem::Host, false, "", 0},
        {"empty host with port", "mqtt://:1883", UrlProblem::Host, false, "", 0},
        {"blank in host", "mqtt://bro ker", UrlProblem::Host, false, "", 0},
        {"IPv6 unclosed", "mqtt://[::1:1883", UrlProblem::Host, false, "", 0},
        {"IPv6 not hex", "mqtt://[::g]", UrlProblem::Host, false, "", 0},
        {"port 0", "mqtt://h:0", UrlProblem::Port, false, "", 0},
        {"port too big", "mqtt://h:65536", UrlProblem::Port, false, "", 0},
        {"port empty", "mqtt://h:", UrlProblem::Port, false, "", 0},
        {"port signed", "mqtt://h:+80", UrlProblem::Port, false, "", 0},
        {"port not a number", "mqtt://h:x1", UrlProblem::Port, false, "", 0},
        {"port with trailing text", "mqtt://h:1883x", UrlProblem::Port, false, "", 0},
        {"user and password in URL", "mqtt://u:secret@h", UrlProblem::UserInfo, false, "", 0},
        // Credentials are looked for first: a refusal for the path would repeat the password.
        {"password and a path", "mqtt://:secret@h/x", UrlProblem::UserInfo, false, "", 0},
        {"password and a bad port", "mqtts://u:secret@h:99999", UrlProblem::UserInfo, false, "", 0},
        {"password in a query", "mqtt://h?u=a@b", UrlProblem::UserInfo, false, "", 0},
        {"path", "mqtt://h/quorvel", UrlProblem::Path, false, "", 0},
        {"query", "mqtt://h?x=1", UrlProblem::Path, false, "", 0},
    };
    for (const UrlRow& row : rows) {
        SCOPED_TRACE(row.description);
        const ParsedUrl parsed = parseBrokerUrl(row.text);
        EXPECT_EQ(parsed.problem, row.problem);
        // A URL must be there exactly when no problem is reported, so callers may test either one.
        ASSERT_EQ(parsed.url.has_value(), row.problem == UrlProblem::None);
        if (!parsed.url) continue;
        EXPECT_EQ(parsed.url->tls, row.tls);
        EXPECT_EQ(parsed.url->host, row.host);
        EXPECT_EQ(parsed.url->port, row.port);
    }
}

TEST(BrokerUrl, CanonicalText) {
    // The text is rebuilt from the parsed parts: the scheme comes out in lower case and the
    // default port is written out.
    EXPECT_EQ(parseBrokerUrl("MQTT://h").url->text(), "mqtt://h:1883");
    // The host is held as "::1", so text has to put the brackets back; without them the port could
    // not be told from the address.
    EXPECT_EQ(parseBrokerUrl("mqtts://[::1]").url->text(), "mqtts://[::1]:8883");
}

// The name is a std::string because one row has a NUL in the middle, where a plain C string would
// end. singleLevel asks for a name without any slash: "line/3" is refused with it, while
// "plant4/line2" passes without it.
struct NameRow {
    const char* description;
    std::string name;
    bool singleLevel;
    NameProblem problem;
};

// Names are UTF-8 and limited by bytes, not characters; 65536 is one more than the two-byte length
// of an MQTT string can express. The overlong row matters because a lax decoder would turn its
// last two bytes into a slash, slipping a level separator past the check.
TEST(TopicName, LevelsWithoutWildcards) {
    const NameRow rows[] = {
        {"one level", "quorvel", false, NameProblem::None},
        {"several levels", "plant4/line2", false, NameProblem::None},
        {"station with dash and dot", "st-07.a", true, NameProblem::None},
        {"Japanese station", "検査台3", true, NameProblem::None},
        {"empty", "", false, NameProblem::Empty},
        {"leading slash", "/quorvel", false, NameProblem::EmptyLevel},
        {"trailing slash", "quorvel/", false, NameProblem::EmptyLevel},
        {"double slash", "a//b", false, NameProblem::EmptyLevel},
        {"only a slash", "/", false, NameProblem::EmptyLevel},
        {"plus", "line+1", false, NameProblem::Wildcard},
        {"hash", "line#", false, NameProblem::Wildcard},
        {"whole level wildcard", "a/+/b", false, NameProblem::Wildcard},
        {"slash in a station", "line/3", true, NameProblem::Slash},
        {"broker's own topics", "$SYS", false, NameProblem::Reserved},
        {"newline", "a\nb", true, NameProblem::Control},
        {"NUL", std::string("a\0b", 3), true, NameProblem::Control},
        {"DEL", "a\x7f", true, NameProblem::Control},
        {"CP932 bytes, not UTF-8", "\x8c\x9f\x8d\xb8", true, NameProblem::NotUtf8},
        {"overlong slash", "a\xc0\xaf", false, NameProblem::NotUtf8},
        {"surrogate", "\xed\xa0\x80", true, NameProblem::NotUtf8},
        {"cut off sequence", "a\xe6\xa4", true, NameProblem::NotUtf8},
        {"too long", std::string(65536, 'a'), false, NameProblem::TooLong},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.description);
        // The expected value is the exact problem, so a name refused for another reason fails its
        // row too.
        EXPECT_EQ(checkTopicName(row.name, row.singleLevel), row.problem);
    }
}

}  // namespace
}  // namespace quorvel
