/*
 * Shows and edits a multi-line text held as CP932 bytes, converting to Unicode the pieces it
 * paints, measures, copies or reports. The program's writes enter through setText, which appends
 * when the new text extends the held one; keys, pastes and input-method commits end in edit, which
 * leaves a read-only text alone. Caret and anchor are byte offsets on character boundaries, and
 * the selection is what lies between them. The scroll bar values are the shared link between
 * pixels and offsets. An edit renews the scroll ranges before it moves the caret, because
 * scrolling to the caret is limited by them.
 */
#include "platform/qt/log_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/qt/accessibility.h"
#include "platform/qt/qt_text.h"

namespace quorvel::internal {

namespace {

// Room between the border and the text, as the window system's edit leaves it.
constexpr int kMarginX = 2;
constexpr int kMarginY = 1;
// Also taken off the usable width in ensureVisible, so that a caret after the last visible
// character still fits.
constexpr int kCaretWidth = 1;

// Converts twice, to UTF-8 and then to UTF-16, so the cost grows with the length. Painting and
// measuring pass a line or less at a time.
QString shown(std::string_view cp932) { return QString::fromStdString(utf8FromCp932(cp932)); }

// A text the operator types or pastes, as the control keeps it: CP932, every line break CR LF.
std::string keptFromTyped(QString typed) {
    // The order matters: CR LF becomes LF first, or the next step would turn its CR into a second
    // break. "a CRLF b CR c" becomes "a LF b LF c", and the last step then gives both breaks the
    // CR LF form.
    typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    typed.replace(QChar('\r'), QChar('\n'));
    typed.replace(QChar('\n'), QStringLiteral("\r\n"));
    return cp932FromQt(typed);
}

// Looks at one byte. Callers pass the first byte of a character, and a double-byte CP932 space
// does not count, so it is part of a word here.
bool isSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The opaque paint attribute means Qt does not clear the viewport beforehand, so paintEvent has to
// fill its whole rectangle itself. The horizontal bar is hidden but still in use: its value is the
// sideways offset of the text.
LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateScrollRanges();
}

// ---- the program's writes ----------------------------------------------------------------

void LogView::setText(const std::string& text, std::uint64_t lineage) {
    // A reference into text_, so it shows the new bytes once the text is written. The old size and
    // last line are therefore taken before the write.
    const std::string& held = text_.bytes();
    const std::size_t oldSize = held.size();
    const std::size_t oldLastLine = text_.lineCount() - 1;
    // What shows now is what shows after the write when the view is at its start already and the
    // write only adds below the shown lines: then nothing is painted again but the scroll bar.
    const bool atStart = caret_ == 0 && anchor_ == 0 && verticalScrollBar()->value() == 0 &&
                         horizontalScrollBar()->value() == 0;
    // Lineage 0 stands for none and never matches. An equal, nonzero lineage is taken as the
    // caller's word that the held text is a prefix of the new one, which spares comparing
    // megabytes on each write.
    const bool sameLineage = lineage != 0 && lineage == lineage_;
    if (!sameLineage && oldSize > 0) ++compares_;
    // The size test must come first, since memcmp reads oldSize bytes from the new text. Held "ab"
    // and new "abc" leaves "c" to append; held "ab" and new "a" is a whole write, even with the
    // same lineage.
    const bool extends = text.size() >= oldSize &&
                         (sameLineage || std::memcmp(text.data(), held.data(), oldSize) == 0);
    lineage_ = lineage;
    const bool announce = QAccessible::isActive();
    bool shownChanged = true;
    if (extends) {
        // An append can lengthen the old last line as well as add lines below it, so that line
        // decides. With 10 full lines in view, rows 0 to 9 show whole and row 10 may show in part:
        // an old last line of 10 still needs painting, one of 11 does not.
        shownChanged = !atStart || oldLastLine <= static_cast<std::size_t>(visibleLines());
        if (text.size() > oldSize) {
            const std::string_view added = std::string_view(text).substr(oldSize);
            text_.append(added);
            ++appends_;
            if (announce) {
                // The offset is counted in shown characters after the append; the added text
                // starts where the old text ended.
                QAccessibleTextInsertEvent inserted(this, static_cast<int>(text_.charOf(oldSize)),
                                                    shownText(oldSize, text_.size()));
                QAccessible::updateAccessibility(&inserted);
            }
        }
    } else {
        // Read before assign, which drops the old bytes. It is converted only when an
        // accessibility client listens, as it may be the whole log.
        const QString removed = announce ? shownText(0, oldSize) : QString();
        const bool wasLong = oldSize > (std::size_t{1} << 20);
        text_.assign(text);
        ++wholeWrites_;
#ifdef __GLIBC__
        // A long text's pages go back to the system, not only to the heap.
        if (wasLong) malloc_trim(0);
#else
        static_cast<void>(wasLong);
#endif
        if (announce) {
            QAccessibleTextUpdateEvent updated(this, 0, removed, shownText(0, text_.size()));
            QAccessible::updateAccessibility(&updated);
        }
    }
    const std::size_t oldCaret = caret_, oldAnchor = anchor_;
    // Each write puts caret and view back at the start, an append too. The old positions are kept
    // so that caretMoved can tell whether there is anything to announce.
    caret_ = anchor_ = 0;
    column_ = -1;
    updateScrollRanges();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // Takes back the sideways range that ensureVisible may have widened for a long line of the old
    // text.
    horizontalScrollBar()->setRange(0, 0);
    // The view was at row 0 before and after, so the old last line's number is also its row. With
    // a line height of 16 and an old last line of 3, painting starts at 1 + 3 * 16 = 49.
    if (shownChanged && extends && atStart) {
        // What was shown above the old last line shows as it was: paint from that line down.
        const int top = kMarginY + static_cast<int>(oldLastLine) * lineHeight();
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
    } else if (shownChanged) {
        viewport()->update();
    }
    caretMoved(oldCaret, oldAnchor);
    if (announce) editTextWritten(this, extends ? oldSize : 0, extends);
}

// ---- geometry ----------------------------------------------------------------------------

int LogView::lineHeight() const { return std::max(1, fontMetrics().height()); }

// Whole lines that fit, at least 1, so that paging still moves and the range stays sound in a
// viewport lower than one line.
int LogView::visibleLines() const {
    return std::max(1, (viewport()->height() - kMarginY) / lineHeight());
}

int LogView::firstVisibleLine() const { return verticalScrollBar()->value(); }

void LogView::updateScrollRanges() {
    const auto lines = static_cast<long long>(text_.lineCount());
    const int page = visibleLines();
    QScrollBar* v = verticalScrollBar();
    // The largest value puts the last line at the bottom: 100 lines with 30 in view give 0 to 70.
    // The difference is signed, so a text shorter than the page goes negative and is clamped to 0.
    v->setRange(0, static_cast<int>(std::clamp<long long>(lines - page, 0, INT32_MAX)));
    v->setPageStep(page);
    v->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth());
}

// The distance in pixels from the line's start, before sideways scrolling. A place inside or after
// the line break measures as the line's end, so the CR LF is never measured.
int LogView::xInLine(std::size_t line, std::size_t at) const {
    const std::size_t start = text_.lineStart(line);
    if (at <= start) return 0;
    return fontMetrics().horizontalAdvance(shown(
        std::string_view(text_.bytes()).substr(start, std::min(at, text_.lineEnd(line)) - start)));
}

// Turns a distance from the line's start, sideways scrolling already added, into the nearest
// character boundary. Left of the line gives its start; past the middle of the last character
// gives its end, before the break.
std::size_t LogView::byteAtX(std::size_t line, int x) const {
    const std::size_t start = text_.lineStart(line);
    const std::size_t end = text_.lineEnd(line);
    if (x <= 0) return start;
    // The boundaries of the line and their distances from its start; the nearest wins.
    const QString s = shown(std::string_view(text_.bytes()).substr(start, end - start));
    const QFontMetrics m = fontMetrics();
    std::size_t at = start;
    int left = 0;
    // The index into the string and the byte offset advance together, so this relies on one QChar
    // for each character of the text.
    for (qsizetype i = 0; i < s.size() && at < end; ++i) {
        const int right = left + m.horizontalAdvance(s.at(i));
        // The middle of the character, rounded up, divides its two sides. For a first character 10
        // wide the limit is 5: x = 4 gives the place before it, x = 5 the place after it.
        if (x < (left + right + 1) / 2) return at;
        at = text_.nextChar(at);
        left = right;
    }
    return end;
}

// In viewport coordinates. The result can lie outside the viewport when the caret is scrolled
// away; a line above the first visible one gives a negative y.
QRect LogView::caretRect(std::size_t at) const {
    const std::size_t line = text_.lineOf(at);
    const int x = kMarginX + xInLine(line, at) - horizontalScrollBar()->value();
    const int y = kMarginY + (static_cast<int>(line) - firstVisibleLine()) * lineHeight();
    return {x, y, kCaretWidth, lineHeight()};
}

std::size_t LogView::byteAt(QPoint p) const {
    const long long row = (p.y() - kMarginY) >= 0 ? (p.y() - kMarginY) / lineHeight() : -1;
    const long long line = std::clamp<long long>(firstVisibleLine() + row, 0,
                                                 static_cast<long long>(text_.lineCount()) - 1);
    return byteAtX(static_cast<std::size_t>(line),
                   p.x() - kMarginX + horizontalScrollBar()->value());
}

void LogView::ensureVisible(std::size_t at) {
    const auto line = static_cast<int>(text_.lineOf(at));
    QScrollBar* v = verticalScrollBar();
    if (line < v->value()) v->setValue(line);
    if (line >= v->value() + visibleLines()) v->setValue(line - visibleLines() + 1);
    // Sideways: the caret's x inside the viewport, with a quarter of it to spare when it moves.
    const int x = xInLine(static_cast<std::size_t>(line), at);
    QScrollBar* h = horizontalScrollBar();
    const int width = std::max(1, viewport()->width() - 2 * kMarginX - kCaretWidth);
    if (x < h->value()) {
        h->setValue(std::max(0, x - width / 4));
    } else if (x > h->value() + width) {
        // With a width of 400 and x = 500 the value becomes 200, so the caret stands at 300 with a
        // quarter free to its right.
        const int value = x - width + width / 4;
        // The sideways range is not worked out from the longest line, which would mean measuring
        // the whole text. It grows as the caret needs it, and has to grow before setValue, which
        // clamps to the maximum.
        if (value > h->maximum()) h->setRange(0, value);
        h->setValue(value);
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

// Positions are worked out from the bar values while painting, so a moved bar needs nothing but a
// repaint.
void LogView::scrollContentsBy(int, int) { viewport()->update(); }

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The line height comes from the font, so the number of lines on a page, and with it the
    // range, changes too.
    if (event->type() == QEvent::FontChange) updateScrollRanges();
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) {
        viewport()->update();
    }
}

// ---- painting ----------------------------------------------------------------------------

void LogView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                       : hasFocus() ? QPalette::Active
                                                    : QPalette::Inactive;
    const QPalette& pal = palette();
    // Fills all of the rectangle to paint, as the opaque paint attribute demands; without it old
    // pixels would stay between and after the lines.
    p.fillRect(event->rect(), pal.color(group, QPalette::Base));
    const QFontMetrics m = fontMetrics();
    const int height = lineHeight();
    const int dx = kMarginX - horizontalScrollBar()->value();
    const int first = firstVisibleLine();
    // Only rows that touch the rectangle are drawn. With a line height of 16 and a rectangle from
    // y = 33 to 64, from is 32 / 16 = 2 and to is 63 / 16 + 1 = 4, which is exclusive: rows 2 and
    // 3.
    const int from = std::max(0, (event->rect().top() - kMarginY) / height);
    const int to = (event->rect().bottom() - kMarginY) / height + 1;
    const std::size_t selFrom = selectionStart(), selTo = selectionEnd();
    const std::string_view bytes = text_.bytes();
    for (int row = from; row < to; ++row) {
        const auto line = static_cast<std::size_t>(first) + static_cast<std::size_t>(row);
        if (line >= text_.lineCount()) break;
        const int top = kMarginY + row * height;
        const int baseline = top + m.ascent();
        const std::size_t start = text_.lineStart(line);
        const std::size_t end = text_.lineEnd(line);
        // The line in up to three runs: before the selection, in it, after it.
        const std::size_t a = std::clamp(selFrom, start, end);
        const std::size_t b = std::clamp(selTo, start, end);
        int x = dx;
        // For a line at bytes 0 to 10 and a selection of 4 to 7 the cuts are 0, 4, 7, 10. A
        // selection wholly after the line clamps to 10, 10 and one wholly before it to 0, 0, so a
        // single plain run is left and the empty ones are skipped.
        const std::size_t cuts[] = {start, a, b, end};
        for (int run = 0; run < 3; ++run) {
            if (cuts[run + 1] <= cuts[run]) continue;
            const QString s = shown(bytes.substr(cuts[run], cuts[run + 1] - cuts[run]));
            const int w = m.horizontalAdvance(s);
            if (run == 1) {
                p.fillRect(QRect(x, top, w, height), pal.color(group, QPalette::Highlight));
                p.setPen(pal.color(group, QPalette::HighlightedText));
            } else {
                p.setPen(pal.color(group, QPalette::Text));
            }
            p.drawText(x, baseline, s);
            x += w;
        }
        // A selected line break shows as a space's width of selection after the line.
        if (selFrom <= end && selTo > end && end < bytes.size()) {
            p.fillRect(QRect(x, top, m.horizontalAdvance(QChar(' ')), height),
                       pal.color(group, QPalette::Highlight));
        }
    }
    if (hasFocus() && isEnabled()) {
        const QRect caret = caretRect(caret_);
        if (caret.intersects(event->rect())) p.fillRect(caret, pal.color(group, QPalette::Text));
    }
}

// ---- the operator ------------------------------------------------------------------------

void LogView::select(std::size_t anchor, std::size_t caret) {
    const std::size_t oldCaret = caret_, oldAnchor = anchor_;
    anchor_ = text_.boundaryAtOrBefore(anchor);
    caret_ = text_.boundaryAtOrBefore(caret);
    column_ = -1;
    viewport()->update();
    caretMoved(oldCaret, oldAnchor);
}

// Call it once the text and the new positions are in place, since the offsets are counted in the
// current text. An emptied selection is announced as -1, -1.
void LogView::caretMoved(std::size_t oldCaret, std::size_t oldAnchor) {
    if (!QAccessible::isActive()) return;
    if (caret_ != oldCaret) {
        QAccessibleTextCursorEvent moved(this, static_cast<int>(text_.charOf(caret_)));
        QAccessible::updateAccessibility(&moved);
    }
    if (caret_ != oldCaret || anchor_ != oldAnchor) {
        QAccessibleTextSelectionEvent selected(
            this, hasSelection() ? static_cast<int>(text_.charOf(selectionStart())) : -1,
            hasSelection() ? static_cast<int>(text_.charOf(selectionEnd())) : -1);
        QAccessible::updateAccessibility(&selected);
    }
}

// Without extend the anchor follows the caret and the selection is gone; with it the anchor stays
// and the selection grows or shrinks. The remembered column is dropped unless the move is a
// vertical one, which passes keepColumn.
void LogView::moveCaret(std::size_t to, bool extend, bool keepColumn) {
    const std::size_t oldCaret = caret_, oldAnchor = anchor_;
    caret_ = text_.boundaryAtOrBefore(to);
    if (!extend) anchor_ = caret_;
    if (!keepColumn) column_ = -1;
    ensureVisible(caret_);
    viewport()->update();
    caretMoved(oldCaret, oldAnchor);
}

// Each CR LF becomes one LF, so the string's length agrees with the character offsets that charOf
// gives to accessibility and input methods. Ends past the text, or a `to` before `from`, are
// clamped to give a shorter or empty string.
QString LogView::shownText(std::size_t from, std::size_t to) const {
    from = std::min(from, text_.size());
    to = std::clamp(to, from, text_.size());
    QString s = shown(std::string_view(text_.bytes()).substr(from, to - from));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

namespace {
// Selections longer than this are converted off the window thread.
constexpr std::size_t kCopyHere = 256 * 1024;
// The latest copy's number: a long copy whose conversion ends after a later copy is dropped.
std::atomic<std::uint64_t> g_copies{0};

// Works on the bytes it is given and touches nothing of the view, so it can run on a pool thread.
QString clipboardText(std::string_view cp932) {
    QString s = shown(cp932);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
}  // namespace

void LogView::copySelection() const {
    if (!hasSelection()) return;
    QClipboard* c = QGuiApplication::clipboard();
    if (!c) return;
    // Short copies take a number too. If long copy 1 is still converting when short copy 2 is
    // made, copy 1 finds 2 in the counter and does not overwrite the newer text.
    const std::uint64_t copy = ++g_copies;
    const std::size_t from = selectionStart(), to = selectionEnd();
    if (to - from <= kCopyHere) {
        c->setText(shownText(from, to));
        return;
    }
    // A long selection (a log of megabytes): its bytes are taken now, converted on a pool
    // thread, and put on the clipboard from the window thread once ready, unless another copy
    // came meanwhile. The application waits for its pool's threads before it goes.
    auto bytes = std::make_shared<const std::string>(text_.bytes(), from, to - from);
    // The task holds the shared bytes and the copy's number but not the view, so the text may be
    // edited, or the view destroyed, while it runs. Sharing also keeps the megabytes from being
    // copied along with the lambda.
    QThreadPool::globalInstance()->start([bytes, copy] {
        QString converted = clipboardText(*bytes);
        // Queued to the application object, so the clipboard is set in that object's thread and
        // not from the pool.
        QMetaObject::invokeMethod(
            qApp,
            [converted = std::move(converted), copy] {
                if (copy != g_copies.load()) return;
                if (QClipboard* clipboard = QGuiApplication::clipboard())
                    clipboard->setText(converted);
            },
            Qt::QueuedConnection);
    });
}

// The one way the operator's changes reach the text: replaces [from, to) with CP932 bytes and
// leaves the caret after them with no selection. An empty `with` deletes.
void LogView::edit(std::size_t from, std::size_t to, const std::string& with) {
    if (readOnly_) return;
    lineage_ = 0;  // the text is the operator's now: the next write compares
    // The removed text and its character offset must be taken before the replace, after which
    // those bytes are gone.
    const QString removed = QAccessible::isActive() ? shownText(from, to) : QString();
    const std::size_t fromChar = QAccessible::isActive() ? text_.charOf(from) : 0;
    text_.replace(from, to, with);
    if (QAccessible::isActive()) {
        const QString inserted = shownText(from, from + with.size());
        // Typing over a selection is one update, deleting is a removal, typing at the caret an
        // insertion. An edit that neither removes nor adds announces no text change.
        if (!removed.isEmpty() && !inserted.isEmpty()) {
            QAccessibleTextUpdateEvent e(this, static_cast<int>(fromChar), removed, inserted);
            QAccessible::updateAccessibility(&e);
        } else if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent e(this, static_cast<int>(fromChar), removed);
            QAccessible::updateAccessibility(&e);
        } else if (!inserted.isEmpty()) {
            QAccessibleTextInsertEvent e(this, static_cast<int>(fromChar), inserted);
            QAccessible::updateAccessibility(&e);
        }
    }
    // Must come before moveCaret: with the old, smaller range, a caret on a newly added last line
    // could not be scrolled into view.
    updateScrollRanges();
    moveCaret(from + with.size(), false);
}

void LogView::insertTyped(const QString& typed) {
    // Without this an empty paste or an empty input-method commit would delete the selection.
    if (typed.isEmpty()) return;
    edit(selectionStart(), selectionEnd(), keptFromTyped(typed));
}

void LogView::paste() {
    if (const QClipboard* c = QGuiApplication::clipboard(); c && !readOnly_) insertTyped(c->text());
}

void LogView::cut() {
    if (readOnly_ || !hasSelection()) return;
    // Copy first, since edit removes the selection. A long copy takes its own bytes at once, so
    // the deletion does not reach it.
    copySelection();
    edit(selectionStart(), selectionEnd(), {});
}

// The edit's menu: what the keys do, each item offered when it would do something.
void LogView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // The items are enabled by the state at the moment the menu opens; each action checks again,
    // or does nothing, when it is run.
    menu.addAction(tr("Cu&t"), this, [this] { cut(); })->setEnabled(!readOnly_ && hasSelection());
    menu.addAction(tr("&Copy"), this, [this] { copySelection(); })->setEnabled(hasSelection());
    menu.addAction(tr("&Paste"), this, [this] { paste(); })
        ->setEnabled(!readOnly_ && clipboard && !clipboard->text().isEmpty());
    menu.addAction(tr("Delete"), this, [this] { edit(selectionStart(), selectionEnd(), {}); })
        ->setEnabled(!readOnly_ && hasSelection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, [this] { selectAll(); })->setEnabled(text_.size() > 0);
    menu.exec(e->globalPos());
}

// Where Ctrl+Left and Ctrl+Backspace go. In "ab  cd", offset 6 gives 4, and 4 goes back over both
// spaces and the word to 0. It stops at the line's start; from there it crosses just the line
// break, and at the start of the text it stays at 0.
std::size_t LogView::wordStart(std::size_t at) const {
    const std::string& t = text_.bytes();
    const std::size_t lineStart = text_.lineStart(text_.lineOf(at));
    if (at == lineStart) return text_.prevChar(at);
    // Back over spaces, then over the word (a word: what lies between spaces).
    std::size_t pos = at;
    while (pos > lineStart && isSpace(t[text_.prevChar(pos)])) pos = text_.prevChar(pos);
    while (pos > lineStart && !isSpace(t[text_.prevChar(pos)])) pos = text_.prevChar(pos);
    return pos;
}

// The counterpart for Ctrl+Right and Ctrl+Delete goes over the word first and then the spaces, so
// it lands on the next word's start: in "ab  cd", offset 0 gives 4. At the line's end it steps
// over the break alone.
std::size_t LogView::wordEnd(std::size_t at) const {
    const std::string& t = text_.bytes();
    const std::size_t lineEnd = text_.lineEnd(text_.lineOf(at));
    if (at >= lineEnd) return text_.nextChar(at);
    std::size_t pos = at;
    while (pos < lineEnd && !isSpace(t[pos])) pos = text_.nextChar(pos);
    while (pos < lineEnd && isSpace(t[pos])) pos = text_.nextChar(pos);
    return pos;
}

void LogView::keyPressEvent(QKeyEvent* e) {
    // The platform's standard shortcuts are matched before the single keys, so a combination it
    // binds to one of them does not reach the switch.
    if (e == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (e == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (e == QKeySequence::Cut) {
        cut();
        return;
    }
    if (e == QKeySequence::Paste) {
        paste();
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const std::size_t line = text_.lineOf(caret_);
    // column_ is a distance in pixels, fixed at the first vertical move and kept over the
    // following ones. From x = 120 through a line only 30 wide, the caret stops at that line's end
    // and returns to about 120 on the next long line. Targets outside the text clamp to its first
    // or last line.
    auto toLine = [&](long long target) {
        target = std::clamp<long long>(target, 0, static_cast<long long>(text_.lineCount()) - 1);
        if (column_ < 0) column_ = xInLine(line, caret_);
        const int column = column_;
        moveCaret(byteAtX(static_cast<std::size_t>(target), column), shift, true);
        column_ = column;
    };
    const auto lineNo = static_cast<long long>(line);
    switch (e->key()) {
        case Qt::Key_Left:
            // A plain Left with a selection drops it and goes to its start, not one character on
            // from the caret. Ctrl takes precedence over that, and Shift always moves the caret
            // itself.
            moveCaret(ctrl                         ? wordStart(caret_)
                      : (!shift && hasSelection()) ? selectionStart()
                                                   : text_.prevChar(caret_),
                      shift);
            return;
        case Qt::Key_Right:
            moveCaret(ctrl                         ? wordEnd(caret_)
                      : (!shift && hasSelection()) ? selectionEnd()
                                                   : text_.nextChar(caret_),
                      shift);
            return;
        case Qt::Key_Up:
            if (ctrl) {
                // Ctrl with Up or Down scrolls by a line and leaves the caret where it is, even
                // out of view.
                verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            } else {
                toLine(lineNo - 1);
            }
            return;
        case Qt::Key_Down:
            if (ctrl) {
                verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            } else {
                toLine(lineNo + 1);
            }
            return;
        case Qt::Key_PageUp:
            verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLines());
            toLine(lineNo - visibleLines());
            return;
        case Qt::Key_PageDown:
            verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLines());
            toLine(lineNo + visibleLines());
            return;
        case Qt::Key_Home:
            moveCaret(ctrl ? 0 : text_.lineStart(line), shift);
            return;
        case Qt::Key_End:
            moveCaret(ctrl ? text_.size() : text_.lineEnd(line), shift);
            return;
        case Qt::Key_Backspace:
            // In a read-only view the key leaves the switch; its text is not printable, so it is
            // ignored and can go on to the parent.
            if (readOnly_) break;
            if (hasSelection()) {
                edit(selectionStart(), selectionEnd(), {});
            } else if (caret_ > 0) {
                // prevChar takes a CR LF or a double-byte character as one, so a deletion never
                // leaves half of either.
                edit(ctrl ? wordStart(caret_) : text_.prevChar(caret_), caret_, {});
            }
            return;
        case Qt::Key_Delete:
            if (readOnly_) break;
            if (shift && hasSelection()) copySelection();  // Shift+Delete cuts
            if (hasSelection()) {
                edit(selectionStart(), selectionEnd(), {});
            } else if (caret_ < text_.size()) {
                edit(caret_, ctrl ? wordEnd(caret_) : text_.nextChar(caret_), {});
            }
            return;
        case Qt::Key_Insert:
            if (shift && !ctrl) {  // Shift+Insert pastes
                paste();
                return;
            }
            break;
        default:
            break;
    }
    const QString typed = e->text();
    // Control characters, such as the CR that Enter carries, are not printable and end at ignore()
    // below. Ctrl and Alt combinations do too, so they stay free for shortcuts.
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    if (printable && !readOnly_ && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        insertTyped(typed);
        return;
    }
    e->ignore();
}

void LogView::inputMethodEvent(QInputMethodEvent* e) {
    // While text is still being composed the commit string is empty, and insertTyped then leaves
    // text and selection alone.
    if (!readOnly_) insertTyped(e->commitString());
    e->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return !readOnly_;
        case Qt::ImCursorRectangle:
            // caretRect answers in viewport coordinates, but the query is about the widget, so the
            // viewport's place inside the frame is added.
            return caretRect(caret_).translated(viewport()->pos());
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition: {
            // Counted from the line's start because the surrounding text given below is that line
            // alone; both answers must share one origin.
            const std::size_t start = text_.lineStart(text_.lineOf(caret_));
            return static_cast<int>(text_.charOf(caret_) - text_.charOf(start));
        }
        case Qt::ImSurroundingText: {
            const std::size_t line = text_.lineOf(caret_);
            return shownText(text_.lineStart(line), text_.lineEnd(line));
        }
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void LogView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    // Sets the anchor that a following drag extends from; with Shift the old anchor stays, so the
    // click extends the selection.
    moveCaret(byteAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void LogView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) moveCaret(byteAt(e->position().toPoint()), true);
}

void LogView::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

// Selects within one line, so a break is never taken in. In "ab  cd", a place at offset 2 touches
// "ab" and selects it, while offset 3 lies between two spaces and selects nothing.
void LogView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const std::size_t at = byteAt(e->position().toPoint());
    const std::size_t line = text_.lineOf(at);
    const std::string& t = text_.bytes();
    // The word under the pointer: the run of non-spaces around it.
    std::size_t from = at, to = at;
    const std::size_t start = text_.lineStart(line), end = text_.lineEnd(line);
    while (from > start && !isSpace(t[text_.prevChar(from)])) from = text_.prevChar(from);
    while (to < end && !isSpace(t[to])) to = text_.nextChar(to);
    select(from, to);
    // select does not scroll, and the word's end may lie beyond the right edge.
    ensureVisible(caret_);
}

void LogView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // Focus decides both the colour group and whether the caret is drawn, so gaining or losing it
    // repaints the view.
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

}  // namespace quorvel::internal
