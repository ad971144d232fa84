// What a broker setting may say: the broker's address as a URL, and the names that become levels
// of a topic. Pure functions; the settings' texts come from the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS); HOST a name, an IPv4 address or an IPv6
// address in brackets; PORT 1..65535, by default 1883 (mqtt) and 8883 (mqtts). A trailing "/" is
// allowed; user names, passwords, paths, queries and fragments are not (a password in a URL would
// end up in the environment and in logs).
struct BrokerUrl {
    bool tls = false;
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;
    // The canonical text, for log lines: "mqtts://broker.example:8883", "mqtt://[::1]:1883".
    std::string text() const;
};

enum class UrlProblem { None, Scheme, Host, Port, UserInfo, Path };

struct ParsedUrl {
    std::optional<BrokerUrl> url;
    UrlProblem problem = UrlProblem::None;
};
ParsedUrl parseBrokerUrl(std::string_view text);

// Why a name cannot be used in a topic; None when it can.
enum class NameProblem {
    None,
    Empty,        // no text at all
    EmptyLevel,   // "a//b", "/a", "a/"
    Wildcard,     // '+' or '#': a subscription's wildcards, never part of a published topic
    Slash,        // a '/' in a name that must be a single level (the station)
    Reserved,     // a leading '$': the broker's own topics ($SYS)
    Control,      // U+0000 .. U+001F or U+007F
    NotUtf8,      // MQTT topics are UTF-8
    TooLong,      // more than 65535 bytes in the whole topic
};
// `singleLevel`: the name is one level of the topic (no '/').
NameProblem checkTopicName(std::string_view name, bool singleLevel);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view text);

}  // namespace quorvel
