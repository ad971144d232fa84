// Just enough JSON to write the broker's messages: strings escaped, numbers given as their text.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// `utf8` as a JSON string, quotes included: '"', '\\' and every control character escaped
// (\n, \r, \t, \b, \f, else \u00XX); U+2028 and U+2029 escaped too, for readers that take
// JSON for JavaScript. Bytes that are not well-formed UTF-8 become U+FFFD each, so the result is
// always valid JSON.
std::string jsonString(std::string_view utf8);

// True when `text` is a number as JSON writes it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text);

// True when `text` is one whole JSON value (objects and arrays nested at most 64 deep), with
// nothing but white space around it, strings well-formed UTF-8: what a message cut short or
// overwritten with other bytes is not.
bool isJsonDocument(std::string_view text);

// An object written member by member, in order.
class JsonObject {
public:
    JsonObject& string(std::string_view name, std::string_view utf8);
    // `text` must be a JSON number; anything else is written as null.
    JsonObject& number(std::string_view name, std::string_view text);
    JsonObject& integer(std::string_view name, long long value);
    // Already JSON (an array, an object); the caller vouches for it.
    JsonObject& raw(std::string_view name, std::string_view json);
    std::string text() const { return m_text + "}"; }

private:
    void key(std::string_view name);
    std::string m_text = "{";
};

}  // namespace quorvel
