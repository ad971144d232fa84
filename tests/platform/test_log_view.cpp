// The multi-line edit's own view: its text held once as CP932 bytes with a sparse line index,
// appended to when a write extends it, replaced otherwise; lines, characters and the operator's
// caret, selection, copy and typing, and what a screen reader reads of it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <random>

#include "platform/qt/accessibility.h"
#include "platform/text_codec.h"
#include "tests/support/gui_modal.h"
#include "tests/support/platform_internals.h"

namespace {

using quorvel::internal::LogText;
using quorvel::internal::LogView;

// The text as the view shows it, worked out the plain way: the whole text converted, CR LF as LF.
QString plainShown(const std::string& cp932) {
    QString s = QString::fromStdString(quorvel::utf8FromCp932(cp932));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// Every line's start and end and every byte's line, against a plain split at LF; every
// character boundary's offset both ways, against the plain conversion.
void expectIndexMatches(const LogText& t, const std::string& text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    ASSERT_EQ(t.bytes(), text);
    ASSERT_EQ(t.lineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        EXPECT_EQ(t.lineStart(line), starts[line]) << "line " << line;
        std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
        if (end > starts[line] && text[end - 1] == '\r' && end < text.size()) --end;
        EXPECT_EQ(t.lineEnd(line), end) << "line " << line;
    }
    for (std::size_t at = 0; at <= text.size(); ++at) {
        const auto line = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
        ASSERT_EQ(t.lineOf(at), line) << "byte " << at;
    }
    // Walking the boundaries from the start meets each shown character once.
    const QString shown = plainShown(text);
    ASSERT_EQ(t.charCount(), static_cast<std::size_t>(shown.size()));
    std::size_t at = 0;
    for (qsizetype ch = 0; ch <= shown.size(); ++ch) {
        EXPECT_EQ(t.byteOf(static_cast<std::size_t>(ch)), at) << "character " << ch;
        EXPECT_EQ(t.charOf(at), static_cast<std::size_t>(ch)) << "byte " << at;
        if (ch < shown.size()) {
            const std::size_t next = t.nextChar(at);
            EXPECT_EQ(t.prevChar(next), at) << "back from byte " << next;
            at = next;
        }
    }
    EXPECT_EQ(at, text.size());
}

struct TextCase {
    const char* description;
    std::string text;  // CP932
};

std::string manyLines(int n, const std::string& each) {
    std::string s;
    for (int i = 0; i < n; ++i) s += each + std::to_string(i) + "\r\n";
    return s;
}

std::string changedInTheMiddle(std::string s) {
    s[s.size() / 2] = s[s.size() / 2] == 'y' ? 'z' : 'y';
    return s;
}

std::vector<TextCase> textCases() {
    return {
        {"empty", ""},
        {"one line without a break", "abc"},
        {"CR LF lines", "one\r\ntwo\r\n"},
        {"a bare LF is a break, a bare CR is not", "a\nb\rc\r\n\r\n"},
        {"a CR at the very end stays a character", "x\r"},
        {"double-byte characters whose trail byte is a backslash", J("表示\r\nソフト\r\n")},
        {"a lead byte cut off at the end reads as one character", J("ログ") + "\x95"},
        {"a lead byte before a line break is one character, the break another", "a\x95\r\nb"},
        {"lines beyond several index marks", manyLines(3 * LogText::kLinesPerMark + 5, J("行"))},
        {"empty lines beyond a mark", std::string(2 * LogText::kLinesPerMark + 3, '\n')},
    };
}

TEST(LogText, LinesAndCharactersMatchThePlainReading) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.description);
        LogText t;
        t.assign(c.text);
        expectIndexMatches(t, c.text);
    }
}

// Appended piece by piece, at every cut (inside a CR LF and a double-byte character included),
// the index is the one the whole text gets at once.
TEST(LogText, AppendingInPiecesGivesTheIndexOfTheWholeText) {
    std::mt19937 random(29);
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.description);
        for (int round = 0; round < 4; ++round) {
            LogText t;
            std::size_t at = 0;
            while (at < c.text.size()) {
                const std::size_t piece =
                    std::min<std::size_t>(c.text.size() - at, 1 + random() % 7);
                t.append(std::string_view(c.text).substr(at, piece));
                // Asking for characters between appends must not leave stale offsets behind.
                (void)t.charCount();
                at += piece;
            }
            expectIndexMatches(t, c.text);
        }
    }
}

TEST(LogText, AnEditAnywhereReindexesFromItsLine) {
    const std::string base = manyLines(100, J("エラー"));
    struct Row {
        const char* description;
        std::size_t from, to;
        std::string with;
    };
    const Row rows[] = {
        {"typed at the start", 0, 0, "X"},
        {"a line break typed beyond a mark", 2000, 2000, "\r\n"},
        {"lines removed across marks", 100, 1500, ""},
        {"everything replaced", 0, base.size(), J("新しい\r\n")},
        {"typed at the end", base.size(), base.size(), J("末尾")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        LogText t;
        t.assign(base);
        (void)t.charCount();  // offsets made, to be dropped by the edit
        const std::size_t from = t.boundaryAtOrBefore(r.from);
        const std::size_t to = t.boundaryAtOrBefore(r.to);
        t.replace(from, to, r.with);
        std::string expected = base;
        expected.replace(from, to - from, r.with);
        expectIndexMatches(t, expected);
    }
}

// The index stays a small fraction of the text: one mark for many lines.
TEST(LogText, TheIndexIsSmallBesideTheText) {
    LogText t;
    const std::string block = J("関数\"AioGetAiSamplingDataEx\"でエラーが発生しました。\r\n") +
                              J("エラーコード:20001\r\n") + J("エラー内容：エラー\r\n");
    for (int i = 0; i < 20000; ++i) t.append(block);
    (void)t.charCount();
    EXPECT_LT(t.indexBytes() * 50, t.size()) << t.indexBytes() << " bytes for " << t.size();
}

// ---- the view --------------------------------------------------------------------------------

// Our accessible interfaces are made for widgets made after this.
struct WithAccessibility {
    WithAccessibility() { quorvel::internal::installAccessibility(); }
};

class LogViewTest : public testing::Test {
protected:
    void SetUp() override {
        view.resize(240, 100);
        view.show();
        view.activateWindow();
        view.setFocus();
        QApplication::processEvents();
    }
    WithAccessibility accessibility;
    LogView view{nullptr};
};

// What a write does: append when the text held is a prefix of the new one (whatever its last byte
// is: half a CR LF, a lead byte), replace otherwise; the text read back is always the one written.
TEST_F(LogViewTest, AWriteAppendsOnlyWhenItExtendsTheTextHeld) {
    struct Row {
        const char* description;
        std::string before, after;
        bool appended;
    };
    const Row rows[] = {
        {"a block added", "one\r\n", "one\r\ntwo\r\n", true},
        {"the LF of a CR LF added", "one\r", "one\r\ntwo", true},
        {"the trail byte of a double-byte character added", "a\x95", J("a表"), true},
        {"cleared", "one\r\n", "", false},
        {"replaced by a shorter log", "one\r\ntwo\r\n", "one\r\n", false},
        {"the same length, one byte changed at the start", "one\r\n", "One\r\n", false},
        {"longer, but changed inside", "one\r\ntwo\r\n", "one\r\nTwo\r\nthree\r\n", false},
        {"longer, a byte changed in the middle of a long log", manyLines(200, "x"),
         changedInTheMiddle(manyLines(200, "x")) + "more\r\n", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        view.setText(r.before);
        const std::size_t appends = view.appends(), wholes = view.wholeWrites();
        view.setText(r.after);
        EXPECT_EQ(view.text(), r.after);
        EXPECT_EQ(view.appends() - appends,
                  r.appended && r.after.size() > r.before.size() ? 1u : 0u);
        EXPECT_EQ(view.wholeWrites() - wholes, r.appended ? 0u : 1u);
        EXPECT_EQ(view.shownText(0, view.text().size()), plainShown(r.after));
        expectIndexMatches(view.content(), r.after);
    }
}

TEST_F(LogViewTest, AWriteShowsTheFirstLinesWithTheCaretAtTheStart) {
    const std::string log = manyLines(100, "line ");
    for (const char* what : {"appended", "replaced"}) {
        SCOPED_TRACE(what);
        view.setText(log);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        ASSERT_GT(view.firstVisibleLine(), 0);
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(view.hasSelection());
        view.setText(std::string(what) == "appended" ? log + "more\r\n" : std::string("new\r\n"));
        EXPECT_EQ(view.firstVisibleLine(), 0);
        EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
        EXPECT_EQ(view.caret(), 0u);
        EXPECT_FALSE(view.hasSelection());
    }
}

// A write that only adds below the shown lines paints nothing of the view again (the scroll bar
// aside): what the screen holds is what the view shows after it. One that adds to the shown lines
// paints from the old last line down, the lines above it being as they were.
TEST_F(LogViewTest, AnAppendRepaintsOnlyWhatItChangesOfWhatShows) {
    struct Paints : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } paints;
    view.viewport()->installEventFilter(&paints);
    constexpr int kNothing = -1, kWhole = -2;
    struct Row {
        const char* description;
        std::string before, added;
        int firstPaintedLine;  // the painted band's first shown line; kNothing, kWhole
    };
    const Row rows[] = {
        {"a block far below the shown lines", manyLines(50, "line "), "more\r\n", kNothing},
        {"a line on the first row", "", "first\r\n", 0},
        {"the last shown line completed", "a\r\nb", "c\r\n", 1},
        {"lines after two shown ones", "a\r\nb\r\n", "c\r\nd\r\n", 2},
        {"far below, but the view was scrolled", manyLines(50, "line "), "more\r\n", kWhole},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        view.setText(r.before);
        if (std::string(r.description).find("scrolled") != std::string::npos) {
            view.verticalScrollBar()->setValue(3);
        }
        QApplication::processEvents();
        const QImage before = view.viewport()->grab().toImage();  // what the screen holds
        paints.painted = QRegion();
        view.setText(r.before + r.added);
        QApplication::processEvents();
        const QRect band = paints.painted.boundingRect();
        if (r.firstPaintedLine == kNothing) {
            EXPECT_TRUE(paints.painted.isEmpty());
            // Unpainted, the screen keeps what it held: that must be what the view shows now.
            EXPECT_EQ(view.viewport()->grab().toImage(), before);
            continue;
        }
        // The view's lines start one pixel below its top.
        const int top = r.firstPaintedLine == kWhole ? 0 : 1 + r.firstPaintedLine * view.lineHeight();
        EXPECT_EQ(band.top(), top);
        EXPECT_EQ(band.bottom(), view.viewport()->height() - 1);
        EXPECT_EQ(band.width(), view.viewport()->width());
        // Above the band the screen keeps what it held: it must be what the view shows now.
        const QImage after = view.viewport()->grab().toImage();
        EXPECT_EQ(after.copy(0, 0, after.width(), top), before.copy(0, 0, before.width(), top));
    }
}

// The scroll range lets the last line reach the bottom and no further.
TEST_F(LogViewTest, TheScrollBarReachesTheLastLine) {
    view.setText(manyLines(100, "line "));  // 101 lines, the last one empty
    const int shown = (view.viewport()->height() - 1) / view.lineHeight();
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 101 - shown);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.firstVisibleLine(), view.verticalScrollBar()->maximum());
    view.setText("short\r\n");
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

struct KeyCase {
    const char* description;
    std::string text;  // CP932
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    std::size_t anchor, caret;  // bytes
};

TEST_F(LogViewTest, TheCaretAndTheSelectionMoveByWholeCharacters) {
    const std::string jp = J("表示") + "\r\n" + J("ソ") + "x";  // 95 5C 8E A6 0D 0A 83 5C 78
    const auto shift = Qt::ShiftModifier;
    const auto none = Qt::NoModifier;
    const KeyCase rows[] = {
        {"Right over a double-byte character", jp, {{Qt::Key_Right, none}}, 2, 2},
        {"Shift+Right twice selects two characters",
         jp,
         {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}},
         0,
         4},
        {"Right over CR LF is one step", jp, {{Qt::Key_End, none}, {Qt::Key_Right, none}}, 6, 6},
        {"Left from the next line's start lands before the CR",
         jp,
         {{Qt::Key_Down, none}, {Qt::Key_Home, none}, {Qt::Key_Left, none}},
         4,
         4},
        {"Down keeps the column, Shift+End selects to the line's end",
         jp,
         {{Qt::Key_Right, none}, {Qt::Key_Down, none}, {Qt::Key_End, shift}},
         8,
         9},
        {"Ctrl+Shift+End selects to the text's end",
         jp,
         {{Qt::Key_End, Qt::ControlModifier | shift}},
         0,
         9},
        {"Ctrl+A selects all", jp, {{Qt::Key_A, Qt::ControlModifier}}, 0, 9},
        {"Left with a selection goes to its start",
         jp,
         {{Qt::Key_End, shift}, {Qt::Key_Left, none}},
         0,
         0},
    };
    for (const KeyCase& c : rows) {
        SCOPED_TRACE(c.description);
        view.setText(c.text);
        for (const auto& [key, mods] : c.keys)
            QTest::keyClick(&view, static_cast<Qt::Key>(key), mods);
        EXPECT_EQ(view.anchor(), c.anchor);
        EXPECT_EQ(view.caret(), c.caret);
    }
}

// Typed text goes in at the caret (over the selection), deletions take whole characters, and a
// read-only view takes none of it; the text read back is what the view shows.
TEST_F(LogViewTest, TypingAndDeletingEditTheHeldText) {
    const std::string jp = J("表示") + "\r\n" + "ab";
    struct Row {
        const char* description;
        bool readOnly;
        std::function<void(LogView&)> act;
        std::string expected;
    };
    const Row rows[] = {
        {"typed at the start", false,
         [](LogView& v) { quorvel::test::typeText(&v, QString::fromUtf8("漢")); },
         J("漢表示") + "\r\nab"},
        {"Backspace after a double-byte character", false,
         [](LogView& v) {
             QTest::keyClick(&v, Qt::Key_Right);
             QTest::keyClick(&v, Qt::Key_Backspace);
         },
         J("示") + "\r\nab"},
        {"Delete at a line's end takes its CR LF", false,
         [](LogView& v) {
             QTest::keyClick(&v, Qt::Key_End);
             QTest::keyClick(&v, Qt::Key_Delete);
         },
         J("表示") + "ab"},
        {"typing over a selection replaces it, a line break typed as CR LF", false,
         [](LogView& v) {
             v.select(2, 8);
             quorvel::test::typeText(&v, QStringLiteral("1\n2"));
         },
         J("表") + "1\r\n2"},
        {"a plain key types its character", false,
         [](LogView& v) { QTest::keyClick(&v, Qt::Key_Z); }, "z" + J("表示") + "\r\nab"},
        {"read-only: nothing changes", true,
         [](LogView& v) {
             quorvel::test::typeText(&v, QStringLiteral("x"));
             QTest::keyClick(&v, Qt::Key_Delete);
             QTest::keyClick(&v, Qt::Key_Z);
         },
         J("表示") + "\r\nab"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        view.setReadOnly(r.readOnly);
        view.setText(jp);
        r.act(view);
        EXPECT_EQ(view.text(), r.expected);
        expectIndexMatches(view.content(), r.expected);
    }
    view.setReadOnly(false);
}

// After an edit the next write is compared with what the view holds now, so that an edited log
// is replaced, never appended to.
TEST_F(LogViewTest, AfterTypingTheNextWriteReplacesTheEditedText) {
    view.setText("one\r\n");
    QTest::keyClick(&view, Qt::Key_End);
    quorvel::test::typeText(&view, QStringLiteral("!"));
    ASSERT_EQ(view.text(), "one!\r\n");
    view.setText("one\r\ntwo\r\n");
    EXPECT_EQ(view.text(), "one\r\ntwo\r\n");
    EXPECT_EQ(view.shownText(0, view.text().size()), QStringLiteral("one\ntwo\n"));
}

// A selection of megabytes is converted off the window thread and reaches the clipboard whole,
// with line feeds; a copy made meanwhile is the one that stays.
TEST_F(LogViewTest, ALongSelectionReachesTheClipboardWholeAndALaterCopyWins) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    std::string log;
    QString expected;
    for (int i = 0; log.size() < 2'000'000; ++i) {
        log += J("行") + std::to_string(i) + "\r\n";
        expected += QString::fromUtf8("行") + QString::number(i) + QStringLiteral("\n");
    }
    view.setText(log);
    struct Row {
        const char* description;
        bool shortCopyAfter;
    };
    for (const Row row : {Row{"alone", false}, Row{"then a short copy at once", true}}) {
        SCOPED_TRACE(row.description);
        clipboard->setText(QStringLiteral("before"));
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        if (row.shortCopyAfter) {
            view.select(0, J("行0\r\n").size());
            QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(clipboard->text(), QString::fromUtf8("行0\n"));
            // The long one's conversion ends later and is dropped.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            EXPECT_EQ(clipboard->text(), QString::fromUtf8("行0\n"));
        } else {
            ASSERT_TRUE(quorvel::test::waitUntil([&] { return clipboard->text() != "before"; }));
            EXPECT_TRUE(clipboard->text() == expected) << "a different text of "
                                                      << clipboard->text().size() << " characters";
        }
    }
}

TEST_F(LogViewTest, CopyPutsTheSelectionOnTheClipboardWithLineFeeds) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    view.setText(J("一行目") + "\r\n" + J("二行目") + "\r\n");
    clipboard->setText(QStringLiteral("before"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "nothing selected: nothing copied";
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("一行目\n二行目\n"));
    // Paste takes it back in with CR LF.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view.text(), J("一行目\r\n二行目\r\n一行目\r\n二行目\r\n"));
}

TEST_F(LogViewTest, TheMouseSetsTheCaretAndDragsASelection) {
    view.setText("first line\r\nsecond line\r\nthird\r\n");
    const int row = view.lineHeight();
    QWidget* port = view.viewport();
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, QPoint(1, row + row / 2));
    EXPECT_EQ(view.caret(), 12u) << "the start of the second line";
    EXPECT_FALSE(view.hasSelection());
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 2 * row + row / 2));
    EXPECT_EQ(view.anchor(), 12u);
    EXPECT_EQ(view.caret(), 30u) << "the end of the third line";
    // Below the last line: the last line.
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, QPoint(1, 90));
    EXPECT_EQ(view.caret(), view.text().size());
}

// The view draws the lines it shows: text pixels on the first row, the selection's colour where
// it is selected, nothing below the last line.
TEST_F(LogViewTest, PaintsTheShownLinesAndTheSelection) {
    view.setText(std::string("WWWWWW\r\n") + "WWWWWW\r\n");
    view.select(0, 8);
    const QImage image = view.viewport()->grab().toImage();
    const QPalette::ColorGroup group = view.hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = view.palette().color(group, QPalette::Highlight);
    const QColor base = view.palette().color(group, QPalette::Base);
    const int row = view.lineHeight();
    int selected = 0, inkOnSecondRow = 0, inkBelow = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (y < row && c == highlight) ++selected;
            if (y > row + 1 && y < 2 * row && c != base) ++inkOnSecondRow;
            if (y > 2 * row + 2 && c != base) ++inkBelow;
        }
    }
    EXPECT_GT(selected, 20);
    EXPECT_GT(inkOnSecondRow, 5);
    EXPECT_EQ(inkBelow, 0);
}

// ---- what a screen reader reads --------------------------------------------------------------

TEST_F(LogViewTest, AScreenReaderReadsLinesAndCharactersAsShown) {
    std::string log;
    for (int i = 0; i < 70; ++i) log += J("行") + std::to_string(i) + "\r\n";
    view.setText(log);
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = i->textInterface();
    ASSERT_NE(text, nullptr);
    const QString expected = plainShown(log);
    EXPECT_EQ(text->characterCount(), expected.size());
    EXPECT_EQ(text->text(0, text->characterCount()), expected);
    for (int line : {0, 31, 32, 33, 69}) {
        SCOPED_TRACE(line);
        const QString wanted = QString::fromUtf8("行") + QString::number(line) + "\n";
        const int at = static_cast<int>(expected.indexOf(wanted));
        int start = 0, end = 0;
        EXPECT_EQ(text->textAtOffset(at + 1, QAccessible::LineBoundary, &start, &end), wanted);
        EXPECT_EQ(start, at);
        EXPECT_EQ(end, at + wanted.size());
        if (line > 0) {
            const QString before =
                text->textBeforeOffset(at, QAccessible::LineBoundary, &start, &end);
            EXPECT_EQ(before, QString::fromUtf8("行") + QString::number(line - 1) + "\n");
        }
    }
    // The selection set through the interface is the view's, in characters as shown.
    text->setSelection(0, 1, 5);
    EXPECT_EQ(view.anchor(), 2u);
    EXPECT_EQ(view.caret(), 8u);  // 行 0 CR-LF 行 1: the CR LF one character
    int s = 0, e = 0;
    text->selection(0, &s, &e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 5);
}

}  // namespace
