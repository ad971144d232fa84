// A JSON reader for what arrives from the broker: a whole text into a tree, or an error. Strings
// stay as their UTF-8 bytes (escapes decoded; what is not well-formed UTF-8 is left to the writer,
// which replaces it), numbers keep their text, so a value goes back out exactly as it came.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::line {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text;  // a number's text, or a string's bytes
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member's value, or null when this is no object or has no such member (the last one
    // of a name counts, as in JavaScript).
    const JsonValue* find(std::string_view name) const;
};

struct JsonParse {
    std::optional<JsonValue> value;
    std::string error;  // why not, with the byte offset
};

// Nesting deeper than `maxDepth` is an error, so that no text can exhaust the stack.
JsonParse parseJson(std::string_view text, int maxDepth = 32);

}  // namespace quorvel::line
