// JSON strings and numbers, as tables.
#include <gtest/gtest.h>

#include "net/json.h"

namespace quorvel {
namespace {

// Pins the JSON writer by its exact output text. Strings are quoted and escaped, numbers arrive as
// ready-made text that is checked first, and an object is built by chaining its members. Bytes
// that are not UTF-8 become U+FFFD, so the cut off pair E6 A4 gives two of them. The inputs
// holding a NUL are built with an explicit length, since a plain literal would end there.
TEST(JsonString, Escapes) {
    struct Row {
        const char* description;
        std::string in;
        std::string out;
    } rows[] = {
        {"plain", "AIO000", "\"AIO000\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and tab", "a\r\n\tb", "\"a\\r\\n\\tb\""},
        {"other control characters", std::string("\x01\x1f\x7f\b\f", 5),
         "\"\\u0001\\u001f\\u007f\\b\\f\""},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"Japanese kept as UTF-8", "検査台", "\"検査台\""},
        {"line separators escaped", "a\xe2\x80\xa8\xe2\x80\xa9", "\"a\\u2028\\u2029\""},
        {"a CP932 pair: the lead byte replaced, the ASCII trail kept", "\x83\x65", "\"\xef\xbf\xbd" "e\""},
        {"cut off sequence at the end", "a\xe6\xa4", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
        {"slash not escaped", "a/b", "\"a/b\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(jsonString(row.in), row.out);
    }
}

// The text must match JSON's own grammar, which is narrower than what strtod takes: a leading
// plus, blank or zero, a bare point and nan are refused.
TEST(JsonNumber, WhatJsonAccepts) {
    struct Row {
        const char* text;
        bool number;
    } rows[] = {
        {"0", true},      {"2.500", true},  {"-10.000", true}, {"-0.000", true},
        {"1e5", true},    {"1.5E-3", true}, {"", false},       {" 2.500", false},
        {"+1", false},    {"01", false},    {".5", false},     {"5.", false},
        {"nan", false},   {"inf", false},   {"-inf", false},   {"1,5", false},
        {"-", false},     {"1e", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(isJsonNumber(row.text), row.number);
    }
}

TEST(JsonObject, MembersInOrder) {
    EXPECT_EQ(JsonObject().text(), "{}");
    // Text that is no JSON number is written as null, so "nan" still leaves a valid object; raw
    // text goes in unquoted.
    EXPECT_EQ(JsonObject()
                  .string("a", "x")
                  .number("b", "1.250")
                  .number("c", "nan")
                  .integer("d", -3)
                  .raw("e", "[1,2]")
                  .text(),
              "{\"a\":\"x\",\"b\":1.250,\"c\":null,\"d\":-3,\"e\":[1,2]}");
}

}  // namespace
}  // namespace quorvel
