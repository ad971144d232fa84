/*
 * Turns a broker URL into its TLS flag, host and port, and checks names before they go into a
 * topic. Both checkers stop at the first problem and return it as an enum value, so the order of
 * their tests decides which problem a text with several is reported for. The topic check runs the
 * UTF-8 check before it looks at single bytes. No state is kept between calls.
 */
#include "net/mqtt_names.h"

#include <charconv>

namespace quorvel {

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kTls = "mqtts://";

// Folds only `text`, and only ASCII letters, so `prefix` must already be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool hostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool ipv6Char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

}  // namespace

std::string BrokerUrl::text() const {
    std::string s = tls ? std::string(kTls) : std::string(kPlain);
    // A colon is enough to tell an IPv6 address: the parser accepts one in a host only inside
    // brackets.
    if (host.find(':') != std::string::npos) {
        s += "[" + host + "]";
    } else {
        s += host;
    }
    return s + ":" + std::to_string(port);
}

ParsedUrl parseBrokerUrl(std::string_view text) {
    BrokerUrl url;
    if (startsWithNoCase(text, kTls)) {
        url.tls = true;
        text.remove_prefix(kTls.size());
    } else if (startsWithNoCase(text, kPlain)) {
        text.remove_prefix(kPlain.size());
    } else {
        return {std::nullopt, UrlProblem::Scheme};
    }
    // Credentials first: a URL that may hold a password is refused as such, so its text is never
    // repeated, whatever else is wrong with it.
    if (text.find('@') != std::string_view::npos) return {std::nullopt, UrlProblem::UserInfo};
    // Only one slash is dropped: "host//" still holds one and is refused below as a path.
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const std::size_t stop = text.find_first_of("/?#");
    if (stop != std::string_view::npos) return {std::nullopt, UrlProblem::Path};

    std::string_view host;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return {std::nullopt, UrlProblem::Host};
        // For "[::1]:1883", `close` is 4, so the host is the 3 characters "::1" and `rest` is
        // ":1883".
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (host.empty() || host.find(':') == std::string_view::npos) {
            return {std::nullopt, UrlProblem::Host};
        }
        for (const char c : host) {
            if (!ipv6Char(c)) return {std::nullopt, UrlProblem::Host};
        }
    } else {
        const std::size_t colon = text.find(':');
        // Without a colon this takes the whole text. An unbracketed "::1" has its colon at 0,
        // which leaves the host empty and refused.
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (host.empty() || host.front() == '.' || host.front() == '-') {
            return {std::nullopt, UrlProblem::Host};
        }
        for (const char c : host) {
            if (!hostNameChar(c)) return {std::nullopt, UrlProblem::Host};
        }
    }
    url.host = std::string(host);
    url.port = url.tls ? 8883 : 1883;
    if (!rest.empty()) {
        // `rest` still has its colon, so 2 to 6 characters mean 1 to 5 for the number: at most
        // 99999, which fits an int. A bare "host:" is refused here.
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) {
            return {std::nullopt, UrlProblem::Port};
        }
        rest.remove_prefix(1);
        int port = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
        // Parsing stops at the first non-digit, so `end` must reach the end of the text, or "18x"
        // would pass as 18.
        if (ec != std::errc{} || end != rest.data() + rest.size() || port < 1 || port > 65535 ||
            rest.front() == '+' || rest.front() == '-') {
            return {std::nullopt, UrlProblem::Port};
        }
        url.port = port;
    }
    return {url, UrlProblem::None};
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // Lead bytes C0 and C1 could only begin overlong forms, so the range starts at C2.
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte is at `i + extra`; a sequence cut off by the end of the text
        // fails here, before it is read.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
            code = (code << 6) | (d & 0x3F);
        }
        // Catches what the byte patterns let through: E0 80 AF decodes to 0x2F, an overlong form,
        // and ED A0 80 to the surrogate 0xD800.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

NameProblem checkTopicName(std::string_view name, bool singleLevel) {
    if (name.empty()) return NameProblem::Empty;
    if (name.size() > 65535) return NameProblem::TooLong;
    // In valid UTF-8 the bytes of a multibyte character are all 0x80 or above, so the loop below
    // can't mistake part of one for '/', '+' or '#'.
    if (!isUtf8(name)) return NameProblem::NotUtf8;
    if (name.front() == '$') return NameProblem::Reserved;
    // True at the start of each level, so a leading '/' counts as an empty level.
    bool levelEmpty = true;
    for (const char ch : name) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return NameProblem::Control;
        if (ch == '+' || ch == '#') return NameProblem::Wildcard;
        if (ch == '/') {
            // Tested before the empty level, so "/a" gives Slash for a single level and EmptyLevel
            // otherwise.
            if (singleLevel) return NameProblem::Slash;
            if (levelEmpty) return NameProblem::EmptyLevel;
            levelEmpty = true;
        } else {
            levelEmpty = false;
        }
    }
    // Still true here only after a trailing '/', as in "a/".
    if (levelEmpty) return NameProblem::EmptyLevel;
    return NameProblem::None;
}

}  // namespace quorvel
