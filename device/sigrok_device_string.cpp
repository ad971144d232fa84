/*
 * Splits a device string at its colons into a driver and key=value items, and turns value texts
 * into numbers or truth values. Parsing stops at the first fault and hands back its message
 * through the caller's string; the value readers answer only with nullopt. Nothing is shared
 * between calls.
 */
#include "device/sigrok_device_string.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace quorvel::sigrok_string {

namespace {

// Returns a view into the caller's text, so that text must outlive it. Only spaces and tabs go; a
// line break stays.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

template <typename T>
std::optional<T> number(const std::string& text) {
    T v{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, v);
    // from_chars skips no blanks and takes no leading plus, so " 4" and "+4" fail; "4V" stops at
    // the V, short of `end`, and fails too.
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return v;
}

}  // namespace

std::string quoted(std::string_view s) {
    // s[n] is the first byte left out. If a three-byte character starts at byte 59, s[60] is a
    // continuation byte, so n drops to 59 and the whole character goes.
    std::size_t n = std::min<std::size_t>(s.size(), 60);
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return "\"" + std::string(s.substr(0, n)) + "\"";
}

std::optional<DeviceString> parse(const std::string& text, std::string& problem) {
    DeviceString address;
    std::size_t begin = 0;
    bool first = true;
    // With <=, a text ending in a colon gives one last empty part, and an empty text still gets
    // one pass.
    while (begin <= text.size()) {
        std::size_t end = text.find(':', begin);
        if (end == std::string::npos) end = text.size();
        const std::string_view part = trimmed(std::string_view(text).substr(begin, end - begin));
        begin = end + 1;
        if (first) {
            address.driver = part;
            first = false;
            continue;
        }
        if (part.empty()) continue;
        // Only the first equals sign splits: "a=b=c" gives key "a" and value "b=c".
        const std::size_t eq = part.find('=');
        const std::string_view key = trimmed(part.substr(0, eq));
        if (eq == std::string::npos || key.empty()) {
            problem = "項目" + quoted(part) + "は「キー=値」の形にしてください";
            return std::nullopt;
        }
        Item item{std::string(key), std::string(trimmed(part.substr(eq + 1)))};
        if (item.key == "samplerate") {
            problem =
                "samplerateは指定できません（取り込みの速さはサンプリングクロックで決まります）";
            return std::nullopt;
        }
        // Keys are compared exactly, so two that differ in case both pass.
        for (const Item& earlier : address.items) {
            if (earlier.key == item.key) {
                problem = "項目" + quoted(item.key) + "が二度指定されています";
                return std::nullopt;
            }
        }
        address.items.push_back(std::move(item));
    }
    // Checked last, so a faulty item is reported before a missing driver.
    if (address.driver.empty()) {
        problem = "デバイス名が空です（例：demo、fx2lafw:conn=1.5）";
        return std::nullopt;
    }
    return address;
}

std::optional<double> readDouble(const std::string& text) { return number<double>(text); }

std::optional<std::int32_t> readInt32(const std::string& text) {
    return number<std::int32_t>(text);
}

std::optional<bool> readTruth(std::string text) {
    // The cast matters: tolower is undefined for a negative char, which UTF-8 bytes can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* yes : {"1", "true", "yes", "on"}) {
        if (text == yes) return true;
    }
    for (const char* no : {"0", "false", "no", "off"}) {
        if (text == no) return false;
    }
    return std::nullopt;
}

}  // namespace quorvel::sigrok_string
