// The text of a multi-line edit, held once: its CP932 bytes, and a sparse index of where its lines
// start, so that a log of megabytes costs its bytes and little more, and finding a line, or a
// character's place, reads a few lines only. Only the layer (and its tests) see this header.
//
// A line ends at LF; a CR just before it belongs to the line break (CR LF shows as one break, read
// back as it was written). Characters are counted as the control shows them: one for each
// character the CP932 decoder reads (a byte it cannot read is one "?"), one for a CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::internal {

class LogText {
public:
    // Every this many lines the index notes where a line starts (and, once asked, its
    // character offset); the lines between are found by looking for their LFs.
    static constexpr std::size_t kLinesPerMark = 64;

    LogText() { clear(); }

    const std::string& bytes() const { return text_; }
    std::size_t size() const { return text_.size(); }

    void clear();
    void assign(std::string_view text);
    // Adds at the end: only the added bytes are looked at.
    void append(std::string_view more);
    // Replaces [from, to) (character boundaries) with `with`; the index is made again from the
    // line `from` is on.
    void replace(std::size_t from, std::size_t to, std::string_view with);

    std::size_t lineCount() const { return lines_; }
    // The byte where the line starts (lineCount() and beyond: the end of the text).
    std::size_t lineStart(std::size_t line) const;
    // The byte after the line's last character: its LF, or the CR of its CR LF, or the end.
    std::size_t lineEnd(std::size_t line) const;
    // The line that byte `at` is on (the end of the text: the last line).
    std::size_t lineOf(std::size_t at) const;
    std::string_view lineText(std::size_t line) const;

    // Character boundaries around `at` (a CR LF is one character; a double-byte character is
    // never split). prevChar(0) is 0, nextChar(size()) is size().
    std::size_t nextChar(std::size_t at) const;
    std::size_t prevChar(std::size_t at) const;
    // The boundary at or before `at`.
    std::size_t boundaryAtOrBefore(std::size_t at) const;

    // Characters as shown. charOf takes a boundary; byteOf clamps to the text.
    std::size_t charCount() const { return charOf(size()); }
    std::size_t charOf(std::size_t at) const;
    std::size_t byteOf(std::size_t character) const;

    // The memory the index takes, in bytes (what it holds beside the text).
    std::size_t indexBytes() const {
        return (marks_.capacity() + charMarks_.capacity()) * sizeof(std::size_t);
    }

private:
    // Notes the lines that start after `from` (the index is complete up to there).
    void indexFrom(std::size_t from);
    // Drops the index after the mark at or before `at`; returns where that mark's line starts.
    std::size_t keepIndexBefore(std::size_t at);
    std::size_t markOf(std::size_t at) const;
    // The characters in [from, to), both boundaries on one walk from `from`.
    std::size_t charsIn(std::size_t from, std::size_t to) const;

    std::string text_;
    std::vector<std::size_t> marks_;  // marks_[k]: the first byte of line k * kLinesPerMark
    std::size_t lines_ = 1;
    // charMarks_[k]: the character offset of marks_[k], made as far as it was asked for.
    mutable std::vector<std::size_t> charMarks_;
};

}  // namespace quorvel::internal
