// The sigrok device string, "driver[:key=value]...", read into its driver and its items, and the
// value texts that need nothing of libsigrok to be read (numbers in the C locale, truth values).
// No libsigrok here: the board on it turns the items into the library's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sigrok_string {

struct Item {
    std::string key;
    std::string value;
    std::string text() const { return key + "=" + value; }
};

struct DeviceString {
    std::string driver;
    std::vector<Item> items;  // in the order the string gives them
};

// "demo:pattern=sine:amplitude=4" -> driver "demo", items pattern=sine, amplitude=4. Blanks
// around the driver, a key or a value are dropped, and so are empty parts after the driver; a key
// may come once; the rate is the clock's, so samplerate is refused. On a fault: nullopt, and
// `problem` says what is wrong (UTF-8).
std::optional<DeviceString> parse(const std::string& text, std::string& problem);

// At most 60 bytes of `s` in quotes, cut at a character's start (`s` is UTF-8).
std::string quoted(std::string_view s);

// The whole text as a number of that type (C locale, whatever the process's); nullopt for an
// empty text, one with anything after the number, or one out of the type's range.
std::optional<double> readDouble(const std::string& text);
std::optional<std::int32_t> readInt32(const std::string& text);

// 1/true/yes/on and 0/false/no/off, in any case.
std::optional<bool> readTruth(std::string text);

}  // namespace quorvel::sigrok_string
