/*
 * Parses JSON by recursive descent over a string view with a single cursor, m_at. value() looks at
 * the next byte and hands over to the routine for that kind, and array() and object() call value()
 * again for what they hold. Each of these expects the cursor on its first byte and, on success,
 * leaves it just past its last. A failure records its reason and returns false up through the
 * callers to run(), which turns it into an error.
 */
#include "line/json_reader.h"

#include "net/json.h"

namespace quorvel::line {

const JsonValue* JsonValue::find(std::string_view name) const {
    if (type != Type::Object) return nullptr;
    // Searched from the back because object() keeps repeated names in order: for {"a":1,"a":2},
    // find("a") gives the 2. The pointer leads into members, so changing that vector can
    // invalidate it.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

namespace {

class Reader {
public:
    Reader(std::string_view text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    JsonParse run() {
        JsonParse result;
        JsonValue v;
        skipBlanks();
        if (value(v, 0)) {
            skipBlanks();
            if (m_at != m_text.size()) fail("text after the value");
        }
        // The half-built tree in v is dropped on failure, so a result holds either a value or an
        // error. Parsing stops at the failing step, so m_at still marks where that was.
        if (!m_error.empty()) {
            result.error = m_error + " at byte " + std::to_string(m_at);
        } else {
            result.value = std::move(v);
        }
        return result;
    }

private:
    bool fail(const char* why) {
        if (m_error.empty()) m_error = why;
        return false;
    }
    bool more() const { return m_at < m_text.size(); }
    char peek() const { return m_text[m_at]; }
    void skipBlanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++m_at;
        }
    }
    bool word(std::string_view w) {
        // Compares only the word's own length: in "truex" the word matches and the x is left for
        // the caller, which rejects it.
        if (m_text.substr(m_at, w.size()) != w) return fail("unknown word");
        m_at += w.size();
        return true;
    }

    bool value(JsonValue& out, int depth) {
        if (!more()) return fail("end of text where a value belongs");
        switch (peek()) {
            // Depth counts containers, not scalars: with a limit of 1, [1] parses and [[1]] fails
            // in array().
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': out.type = JsonValue::Type::String; return string(out.text);
            case 't': out.type = JsonValue::Type::Bool; out.boolean = true; return word("true");
            // boolean keeps its default false here, which relies on out being a fresh JsonValue.
            case 'f': out.type = JsonValue::Type::Bool; return word("false");
            case 'n': out.type = JsonValue::Type::Null; return word("null");
            default: return number(out);
        }
    }

    bool number(JsonValue& out) {
        // Takes the longest run of number-like characters, so 1-2 is judged as a whole rather than
        // read as 1 with a rest. m_at moves only on success, so an error points at the start. A
        // byte that begins no value gives an empty run and fails here too.
        std::size_t end = m_at;
        while (end < m_text.size()) {
            const char c = m_text[end];
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                c == 'E') {
                ++end;
            } else {
                break;
            }
        }
        const std::string_view t = m_text.substr(m_at, end - m_at);
        if (t.empty() || !isJsonNumber(t)) return fail("not a value");
        out.type = JsonValue::Type::Number;
        out.text = std::string(t);
        m_at = end;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool hex4(unsigned& out) {
        if (m_text.size() - m_at < 4) return fail("short \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(m_text[m_at++]);
            if (h < 0) return fail("bad \\u escape");
            out = out * 16 + static_cast<unsigned>(h);
        }
        return true;
    }
    // Surrogates are not filtered here, so string() replaces them first. U+00E9 takes the two-byte
    // branch: 0xE9 >> 6 = 3 gives C3, and 0xE9 & 0x3F = 0x29 gives A9.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool string(std::string& out) {
        ++m_at;  // the quote
        while (true) {
            if (!more()) return fail("string without its closing quote");
            const char c = m_text[m_at++];
            if (c == '"') return true;
            // Without the cast, a signed char would make bytes from 0x80 up negative and refuse
            // them as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (!more()) return fail("string without its closing quote");
            const char e = m_text[m_at++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF && m_text.substr(m_at, 2) == "\\u") {
                        const std::size_t back = m_at;
                        m_at += 2;
                        unsigned low = 0;
                        if (!hex4(low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
                            // 0x200 = 0x1F600.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            m_at = back;
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        cp = 0xFFFD;  // a lone half of a pair
                    }
                    utf8(out, cp);
                    break;
                }
                default: return fail("unknown escape in a string");
            }
        }
    }

    bool array(JsonValue& out, int depth) {
        if (depth > m_maxDepth) return fail("nested too deep");
        out.type = JsonValue::Type::Array;
        ++m_at;
        skipBlanks();
        // Only here may the bracket close without an item: after a comma value() must succeed, so
        // [1,] fails.
        if (more() && peek() == ']') {
            ++m_at;
            return true;
        }
        while (true) {
            JsonValue item;
            skipBlanks();
            if (!value(item, depth)) return false;
            out.items.push_back(std::move(item));
            skipBlanks();
            if (!more()) return fail("array without its closing bracket");
            const char c = m_text[m_at++];
            if (c == ']') return true;
            if (c != ',') return fail("expected ',' or ']'");
        }
    }

    bool object(JsonValue& out, int depth) {
        if (depth > m_maxDepth) return fail("nested too deep");
        out.type = JsonValue::Type::Object;
        ++m_at;
        skipBlanks();
        if (more() && peek() == '}') {
            ++m_at;
            return true;
        }
        while (true) {
            skipBlanks();
            // Also reached after a comma, so {"a":1,} fails here on the brace.
            if (!more() || peek() != '"') return fail("expected a member's name");
            std::string name;
            if (!string(name)) return false;
            skipBlanks();
            if (!more() || m_text[m_at++] != ':') return fail("expected ':'");
            skipBlanks();
            JsonValue v;
            if (!value(v, depth)) return false;
            out.members.emplace_back(std::move(name), std::move(v));
            skipBlanks();
            if (!more()) return fail("object without its closing brace");
            const char c = m_text[m_at++];
            if (c == '}') return true;
            if (c != ',') return fail("expected ',' or '}'");
        }
    }

    std::string_view m_text;
    int m_maxDepth;
    std::size_t m_at = 0;
    std::string m_error;
};

}  // namespace

// The reader holds only a view of text, but the tree owns its strings, so text need not outlive
// the call.
JsonParse parseJson(std::string_view text, int maxDepth) { return Reader(text, maxDepth).run(); }

}  // namespace quorvel::line
