/*
 * Writes JSON text and checks it, without building a tree of values. JsonObject grows one string
 * member by member, sending names and text through jsonString and number texts through
 * isJsonNumber. In the other direction isJsonDocument runs DocumentCheck, a recursive descent with
 * one shared position, which answers only yes or no. Both directions use the same number grammar
 * and leave the judgement of multi-byte text to isUtf8.
 */
#include "net/json.h"

#include "net/mqtt_names.h"

namespace quorvel {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (c < 0x80) return 1;
    // 80 to BF only continue a sequence, and C0, C1 and F5 to FF occur in no well-formed one, so
    // as first bytes they give 0.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    else return 0;
    if (i + n > text.size()) return 0;
    return isUtf8(text.substr(i, n)) ? n : 0;
}

// Writes four digits from the highest down: 0x1F gives 0, 0, 1, f.
void appendHex4(std::string& out, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string jsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t n = sequenceLength(utf8, i);
        if (n == 0) {
            // One U+FFFD per bad byte and a step of one, so good text right after it survives: the
            // bytes E2 41 become U+FFFD and A.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n == 1) {
            const char c = utf8[i];
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                        appendHex4(out, static_cast<unsigned char>(c));
                    } else {
                        out += c;
                    }
            }
        } else if (n == 3 && utf8.substr(i, 2) == "\xE2\x80" &&
                   (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
            // U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so the third byte picks the code.
            appendHex4(out, utf8[i + 2] == '\xA8' ? 0x2028 : 0x2029);
        } else {
            out.append(utf8.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

// Walks the grammar once from left to right; each part moves i past what it accepts, and the text
// passes only if nothing is left over.
bool isJsonNumber(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-') ++i;
    // A leading zero stands alone: in 01 the 1 fits no later part, so the final length test
    // refuses it.
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

namespace {

// Checks one text, once. m_i is the next unread byte: each method starts there and moves past what
// it accepts. After a false the position means nothing, so callers pass the false straight up.
class DocumentCheck {
public:
    explicit DocumentCheck(std::string_view text) : m_s(text) {}

    bool whole() {
        space();
        if (!value(0)) return false;
        space();
        return m_i == m_s.size();
    }

private:
    // Bounds the recursion between value and members, and so the stack used: the outermost bracket
    // has depth 1, and a 65th one open at once is refused.
    static constexpr int kDeepest = 64;

    void space() {
        while (m_i < m_s.size() &&
               (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r')) {
            ++m_i;
        }
    }
    bool literal(std::string_view word) {
        // Near the end substr gives a shorter piece, which simply does not match.
        if (m_s.substr(m_i, word.size()) != word) return false;
        m_i += word.size();
        return true;
    }
    bool string() {
        if (m_i >= m_s.size() || m_s[m_i] != '"') return false;
        const std::size_t start = ++m_i;
        while (m_i < m_s.size()) {
            const auto c = static_cast<unsigned char>(m_s[m_i]);
            if (c == '"') {
                // The raw bytes between the quotes are checked in one go, with escapes still
                // unexpanded.
                const bool good = isUtf8(m_s.substr(start, m_i - start));
                ++m_i;
                return good;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++m_i >= m_s.size()) return false;
                // The escaped character is consumed here, so an escaped quote does not end the
                // string.
                const char e = m_s[m_i];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k) {
                        // Ends on the fourth hex digit; the shared step at the foot of the loop
                        // moves past it.
                        if (++m_i >= m_s.size()) return false;
                        const char h = m_s[m_i];
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') ||
                              (h >= 'A' && h <= 'F'))) {
                            return false;
                        }
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            ++m_i;
        }
        return false;
    }
    bool number() {
        const std::size_t start = m_i;
        // Takes every character a number could use before judging, so 1.2.3 is refused as a whole
        // instead of being read as 1.2.
        while (m_i < m_s.size() && std::string_view("-+.eE0123456789").find(m_s[m_i]) !=
                                       std::string_view::npos) {
            ++m_i;
        }
        return m_i > start && isJsonNumber(m_s.substr(start, m_i - start));
    }
    bool value(int depth) {
        if (m_i >= m_s.size()) return false;
        switch (m_s[m_i]) {
            case '{': return members(depth + 1, '}', true);
            case '[': return members(depth + 1, ']', false);
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }
    // An object (`named`) or an array, from its opening bracket.
    bool members(int depth, char close, bool named) {
        if (depth > kDeepest) return false;
        ++m_i;
        space();
        if (m_i < m_s.size() && m_s[m_i] == close) {
            ++m_i;
            return true;
        }
        for (;;) {
            if (named) {
                if (!string()) return false;
                space();
                if (m_i >= m_s.size() || m_s[m_i] != ':') return false;
                ++m_i;
                space();
            }
            // A comma must be followed by another member: in [1,] value meets the closing bracket,
            // tries it as a number and fails.
            if (!value(depth)) return false;
            space();
            if (m_i >= m_s.size()) return false;
            if (m_s[m_i] == close) {
                ++m_i;
                return true;
            }
            if (m_s[m_i] != ',') return false;
            ++m_i;
            space();
        }
    }

    std::string_view m_s;
    std::size_t m_i = 0;
};

}  // namespace

bool isJsonDocument(std::string_view text) { return DocumentCheck(text).whole(); }

void JsonObject::key(std::string_view name) {
    // More than the opening brace means a member is already written, so a comma is due.
    if (m_text.size() > 1) m_text += ',';
    m_text += jsonString(name);
    m_text += ':';
}

JsonObject& JsonObject::string(std::string_view name, std::string_view utf8) {
    key(name);
    m_text += jsonString(utf8);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, std::string_view text) {
    key(name);
    m_text += isJsonNumber(text) ? std::string(text) : std::string("null");
    return *this;
}

JsonObject& JsonObject::integer(std::string_view name, long long value) {
    key(name);
    m_text += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::raw(std::string_view name, std::string_view json) {
    key(name);
    m_text += json;
    return *this;
}

}  // namespace quorvel
