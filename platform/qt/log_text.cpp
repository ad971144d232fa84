/*
 * Keeps a CP932 text together with an index of its lines, so that line and character lookups start
 * from a nearby mark instead of the first byte. Changes to the text end in indexFrom, which scans
 * for LFs and extends marks_ and lines_; a replacement first has keepIndexBefore cut the index
 * back to a mark the change leaves valid. Lookups pick a mark by division or binary search and
 * walk on from there. charMarks_ may lag behind marks_: charOf and byteOf fill it when they need
 * it.
 */
#include "platform/qt/log_text.h"

#include <algorithm>
#include <cstring>

#include "platform/qt/qt_text.h"

namespace quorvel::internal {

void LogText::clear() {
    text_.clear();
    text_.shrink_to_fit();
    // An empty text still has one line, so both indexes keep a 0 at the front; markOf and byteOf
    // subtract one from a search result and rely on it.
    marks_.assign(1, 0);
    marks_.shrink_to_fit();
    charMarks_.assign(1, 0);
    charMarks_.shrink_to_fit();
    lines_ = 1;
}

void LogText::assign(std::string_view text) {
    clear();
    text_.assign(text);
    indexFrom(0);
}

void LogText::append(std::string_view more) {
    const std::size_t from = text_.size();
    text_.append(more);
    // Marks made earlier stay valid: each is 0 or lies just after an LF, and appending moves
    // neither.
    indexFrom(from);
}

void LogText::replace(std::size_t from, std::size_t to, std::string_view with) {
    from = std::min(from, text_.size());
    to = std::clamp(to, from, text_.size());
    text_.replace(from, to - from, with);
    // Bytes before `from` are unchanged, so marks up to there still hold; the new text is scanned
    // from the last of them.
    indexFrom(keepIndexBefore(from));
}

std::size_t LogText::markOf(std::size_t at) const {
    const auto after = std::upper_bound(marks_.begin(), marks_.end(), at);
    return static_cast<std::size_t>(after - marks_.begin()) - 1;  // marks_[0] is 0 <= at
}

std::size_t LogText::keepIndexBefore(std::size_t at) {
    const std::size_t k = markOf(at);
    marks_.resize(k + 1);
    // The character offsets may end before mark k already; resizing then would add false zeros.
    if (charMarks_.size() > k + 1) charMarks_.resize(k + 1);
    lines_ = k * kLinesPerMark + 1;
    return marks_[k];
}

void LogText::indexFrom(std::size_t from) {
    const char* base = text_.data();
    const std::size_t size = text_.size();
    std::size_t at = from;
    while (at < size) {
        const void* lf = std::memchr(base + at, '\n', size - at);
        if (lf == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - base) + 1;
        if (lines_++ % kLinesPerMark == 0) marks_.push_back(at);
    }
}

std::size_t LogText::lineStart(std::size_t line) const {
    if (line >= lines_) return text_.size();
    const std::size_t k = line / kLinesPerMark;
    std::size_t at = marks_[k];
    for (std::size_t n = line % kLinesPerMark; n > 0; --n) {
        const void* lf = std::memchr(text_.data() + at, '\n', text_.size() - at);
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) + 1;
    }
    return at;
}

std::size_t LogText::lineEnd(std::size_t line) const {
    const std::size_t start = lineStart(line);
    const void* lf = std::memchr(text_.data() + start, '\n', text_.size() - start);
    if (lf == nullptr) return text_.size();
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data());
    // `end > start` guards an empty first line, where end - 1 would wrap below byte 0.
    return end > start && text_[end - 1] == '\r' ? end - 1 : end;
}

std::size_t LogText::lineOf(std::size_t at) const {
    at = std::min(at, text_.size());
    const std::size_t k = markOf(at);
    std::size_t line = k * kLinesPerMark;
    std::size_t from = marks_[k];
    while (from < at) {
        // The search stops short of `at`, so an LF at `at` counts to the line it ends.
        const void* lf = std::memchr(text_.data() + from, '\n', at - from);
        if (lf == nullptr) break;
        from = static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) + 1;
        ++line;
    }
    return line;
}

std::string_view LogText::lineText(std::size_t line) const {
    const std::size_t start = lineStart(line);
    return std::string_view(text_).substr(start, lineEnd(line) - start);
}

std::size_t LogText::nextChar(std::size_t at) const {
    if (at >= text_.size()) return text_.size();
    if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') return at + 2;
    return at + cp932CharBytes(text_, at);
}

std::size_t LogText::boundaryAtOrBefore(std::size_t at) const {
    at = std::min(at, text_.size());
    // A second byte in CP932 can look like ASCII or like a first byte, so boundaries are found
    // walking forward from the line's start. Between a CR and its LF the walk stops at the CR.
    std::size_t pos = lineStart(lineOf(at));
    while (pos < at) {
        const std::size_t next = nextChar(pos);
        if (next > at) break;
        pos = next;
    }
    return pos;
}

std::size_t LogText::prevChar(std::size_t at) const {
    at = std::min(at, text_.size());
    if (at == 0) return 0;
    if (text_[at - 1] == '\n') return at >= 2 && text_[at - 2] == '\r' ? at - 2 : at - 1;
    return boundaryAtOrBefore(at - 1);
}

std::size_t LogText::charsIn(std::size_t from, std::size_t to) const {
    std::size_t count = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text_.data());
    while (from < to) {
        // A run of ASCII: one character a byte, a CR before an LF none.
        if (b[from] < 0x80) {
            if (b[from] != '\r' || from + 1 >= text_.size() || b[from + 1] != '\n') ++count;
            ++from;
            continue;
        }
        from += cp932CharBytes(text_, from);
        ++count;
    }
    return count;
}

std::size_t LogText::charOf(std::size_t at) const {
    at = std::min(at, text_.size());
    const std::size_t k = markOf(at);
    // Each missing offset builds on the one before, so a block of lines is counted once until the
    // index is cut back. marks_[j + 1] exists because j + 1 <= k.
    while (charMarks_.size() <= k) {
        const std::size_t j = charMarks_.size() - 1;
        charMarks_.push_back(charMarks_[j] + charsIn(marks_[j], marks_[j + 1]));
    }
    return charMarks_[k] + charsIn(marks_[k], at);
}

std::size_t LogText::byteOf(std::size_t character) const {
    // The character offsets of the marks are made as far as needed, then searched.
    while (charMarks_.size() < marks_.size() && charMarks_.back() <= character) {
        const std::size_t j = charMarks_.size() - 1;
        charMarks_.push_back(charMarks_[j] + charsIn(marks_[j], marks_[j + 1]));
    }
    const auto after = std::upper_bound(charMarks_.begin(), charMarks_.end(), character);
    const auto k = static_cast<std::size_t>(after - charMarks_.begin()) - 1;
    std::size_t at = marks_[k];
    // The walk from the mark covers at most the characters of its block, or stops at the end of
    // the text when `character` is too large.
    for (std::size_t ch = charMarks_[k]; ch < character && at < text_.size(); ++ch) {
        at = nextChar(at);
    }
    return at;
}

}  // namespace quorvel::internal
