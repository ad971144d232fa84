// The multi-line edit: a view that draws its text from the one CP932 copy it holds (LogText),
// converting only the lines it shows, so that a log of ten megabytes costs ten megabytes and a
// refresh that appends a block costs the block. Only the layer (and its tests) see this header.
//
// What the window system's multi-line edit gives the operator: a sunken border, a vertical scroll
// bar, scrolling sideways with the caret (no horizontal bar), the caret, selection by mouse and
// Shift with the movement keys, Ctrl+A, copy (CR LF becomes LF on the clipboard), cut, paste and
// typing unless it is read-only. Tab, Enter and Escape are the dialog's (its key filter takes them
// first). Positions are bytes of the text, always on a character boundary.
#pragma once

#include <QAbstractScrollArea>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/qt/log_text.h"

namespace quorvel::internal {

class LogView : public QAbstractScrollArea {
public:
    explicit LogView(QWidget* parent);

    // The program sets the whole text. A text that extends the one held is appended (only the
    // new bytes are looked at); any other replaces it. Either way the caret goes to the start and
    // the first lines show, as after the window system's text write. Whether it extends it is
    // known without a compare when `lineage` is that of the text last written (TrackedText) and
    // the operator has not edited it since; otherwise the bytes held are compared.
    void setText(const std::string& text, std::uint64_t lineage = 0);
    const std::string& text() const { return text_.bytes(); }
    const LogText& content() const { return text_; }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::size_t selectionStart() const { return std::min(caret_, anchor_); }
    std::size_t selectionEnd() const { return std::max(caret_, anchor_); }
    // Both moved to boundaries; the view is not scrolled.
    void select(std::size_t anchor, std::size_t caret);
    void selectAll() { select(0, text_.size()); }

    // [from, to) as shown: Unicode, a CR LF a LF.
    QString shownText(std::size_t from, std::size_t to) const;
    // The caret's rectangle at byte `at`, in viewport coordinates.
    QRect caretRect(std::size_t at) const;
    // The boundary nearest to a viewport point (lines above and below clamp to the first and
    // last).
    std::size_t byteAt(QPoint viewportPoint) const;
    // Scrolls so that byte `at` shows.
    void ensureVisible(std::size_t at);
    int firstVisibleLine() const;
    int lineHeight() const;

    // How many writes replaced the whole text, and how many appended (for tests and the probe).
    std::size_t wholeWrites() const { return wholeWrites_; }
    std::size_t appends() const { return appends_; }
    std::size_t compares() const { return compares_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The operator's edit: [from, to) becomes `with` (CP932), the caret after it.
    void edit(std::size_t from, std::size_t to, const std::string& with);
    void insertTyped(const QString& typed);
    void paste();
    void cut();
    void copySelection() const;
    void moveCaret(std::size_t to, bool extend, bool keepColumn = false);
    void updateScrollRanges();
    int visibleLines() const;
    // Pixels from the line's start to byte `at` on it.
    int xInLine(std::size_t line, std::size_t at) const;
    std::size_t byteAtX(std::size_t line, int x) const;
    std::size_t wordStart(std::size_t at) const;
    std::size_t wordEnd(std::size_t at) const;
    void caretMoved(std::size_t oldCaret, std::size_t oldAnchor);

    LogText text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    int column_ = -1;  // the x the caret keeps on Up and Down, -1 none
    bool readOnly_ = false;
    std::uint64_t lineage_ = 0;  // of the text last written; 0 none, or edited since
    std::size_t wholeWrites_ = 0;
    std::size_t appends_ = 0;
    std::size_t compares_ = 0;
};

}  // namespace quorvel::internal
