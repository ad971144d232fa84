// Data exchange: writes only what differs, reads back, the number rules with their buffer
// limits, and the failure path (message once, focus, selection, later bindings untouched).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "platform/app.h"
#include "platform/controls.h"
#include "platform/ddx.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "tests/support/gui_modal.h"
#include "tests/support/platform_internals.h"

namespace {

using quorvel::test::controlWidget;
using quorvel::test::ModalDriver;

// The ids 1010 to 1017 tie each control to its binding in DdxDlg::DoDataExchange and to the
// lookups in the tests, so an id changed here has to change there too. 1016 is the one multi-line
// edit, which the log tests reach as a LogView, while the single-line edits are reached as
// QLineEdit.
const DialogTemplate kDdxTemplate{
    129,
    "DDX",
    250,
    160,
    "MS Shell Dlg",
    8,
    kCaption | kSysMenu,
    {
        {ControlKind::Edit, 1010, "", 10, 10, 80, 14, kTabStop | kBorder | kAutoHScroll},
        {ControlKind::Edit, 1011, "", 10, 30, 80, 14, kTabStop | kBorder | kAutoHScroll},
        {ControlKind::Edit, 1012, "", 10, 50, 80, 14, kTabStop | kBorder | kAutoHScroll},
        {ControlKind::AutoCheckBox, 1013, "check", 10, 70, 80, 10, kTabStop},
        {ControlKind::Edit, 1014, "", 10, 90, 80, 14, kTabStop | kBorder | kAutoHScroll},
        {ControlKind::AutoRadioButton, 1015, "radio", 100, 10, 50, 10, kGroup},
        {ControlKind::Edit, 1016, "", 100, 30, 140, 60,
         kTabStop | kMultiLine | kVScroll | kBorder | kAutoHScroll},
        {ControlKind::Static, 1017, "static", 100, 100, 80, 8, 0},
        {ControlKind::PushButton, IDOK, "OK", 10, 130, 40, 14, kTabStop},
    }};

// UpdateData runs DoDataExchange in both directions: FALSE carries the fields to the controls,
// TRUE carries the controls back. The fields start with values the tests can tell from unread
// ones, such as a check of 1 that a successful read of an unchecked box turns into 0.
class DdxDlg : public CDialog {
public:
    DdxDlg() : CDialog(kDdxTemplate) {}
    std::string m_strName = "AIO000";
    float m_fUpper = 10.0f;
    float m_fLower = -10.0f;
    int m_nCheck = 1;
    // Sixteen bits wide, so its binding must refuse numbers an int could hold: 40000 is above
    // 32767 and counts as a failed integer.
    std::int16_t m_nBit = 0;
    CButton m_btnRadio;
    std::string m_strLog;
    std::string m_strStatus;
    // The log as a text that knows its appends, bound instead of m_strLog when set.
    bool m_bTracked = false;
    quorvel::TrackedText m_trackedLog;
    // The order of the bindings matters to the failure tests. A field that doesn't parse ends the
    // read there: with 1011 in error, 1010 has been read but 1012 and everything below keep their
    // old values. Moving a line here changes what those tests may expect.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 1010, m_strName);
        DDX_Text(pDX, 1011, m_fUpper);
        DDX_Text(pDX, 1012, m_fLower);
        DDX_Check(pDX, 1013, m_nCheck);
        DDX_Text(pDX, 1014, m_nBit);
        DDX_Control(pDX, 1015, m_btnRadio);
        // Both branches bind the same control, so one pass must use just one of them. The flag is
        // off when the dialog opens, which means the initial exchange goes through m_strLog even
        // in the test that later switches to the tracked log.
        if (m_bTracked) {
            DDX_Text(pDX, 1016, m_trackedLog);
        } else {
            DDX_Text(pDX, 1016, m_strLog);
        }
        DDX_Text(pDX, 1017, m_strStatus);
    }
};

// Runs `body` inside a running DdxDlg with message boxes recorded.
void withDialog(const std::function<void(DdxDlg&, std::vector<quorvel::MessageBoxRecord>&)>& body,
                DdxDlg* existing = nullptr) {
    std::vector<quorvel::MessageBoxRecord> boxes;
    // Answering IDOK straight from the handler lets a failing exchange carry on without anybody
    // pressing a button, and leaves the record behind for the test to count.
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    DdxDlg local;
    // A caller passes its own dialog when it needs to look at the fields after the dialog has
    // ended; otherwise the local one serves.
    DdxDlg& dlg = existing ? *existing : local;
    // The driver has to exist before DoModal, which doesn't return until the dialog ends. A failed
    // ASSERT inside `body` returns from `body` alone, so EndDialog still runs and the test
    // finishes instead of hanging.
    ModalDriver driver([&](QWidget*) {
        body(dlg, boxes);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST(DataExchange, InitDialogWritesTheFieldsWithTheirFormats) {
    // There is no UpdateData before the first checks: the values must have arrived through the
    // exchange made while the dialog was being initialised.
    withDialog([](DdxDlg& dlg, auto&) {
        EXPECT_EQ(dlg.GetDlgItem(1010)->GetWindowText(), "AIO000");
        EXPECT_EQ(dlg.GetDlgItem(1011)->GetWindowText(), "10");
        EXPECT_EQ(dlg.GetDlgItem(1012)->GetWindowText(), "-10");
        EXPECT_EQ(static_cast<CButton*>(dlg.GetDlgItem(1013))->GetCheck(), BST_CHECKED);
        EXPECT_EQ(dlg.GetDlgItem(1014)->GetWindowText(), "0");
        EXPECT_EQ(dlg.m_btnRadio.m_hWnd, dlg.GetDlgItem(1015)->m_hWnd) << "attached once";
        // 1000000 needs seven digits, one more than the six that C's %g keeps, so it turns to
        // exponent form. The expected text has three exponent digits, "1e+006", where many C
        // libraries would print "1e+06".
        dlg.m_fUpper = 1e6f;
        dlg.m_nBit = -5;
        // J yields CP932 bytes, the encoding the fields hold, while the label is compared as
        // Unicode. The check therefore also covers the decoding on the way to the control.
        dlg.m_strStatus = J("リミット範囲内");
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(dlg.GetDlgItem(1011)->GetWindowText(), "1e+006");
        EXPECT_EQ(dlg.GetDlgItem(1014)->GetWindowText(), "-5");
        EXPECT_EQ(static_cast<QLabel*>(controlWidget(dlg, 1017))->text(),
                  QString::fromUtf8("リミット範囲内"));
    });
}

TEST(DataExchange, AttachedControlObjectsReadAndSetTheControlAndAreDetachedAtTheEnd) {
    // Declared outside withDialog so that the button member can still be examined once DoModal has
    // returned.
    DdxDlg dlg;
    withDialog(
        [](DdxDlg& d, auto&) {
            // Set through the attached member, then read twice by other routes, from the Qt widget
            // and from a fresh GetDlgItem, to show that all three refer to one control.
            d.m_btnRadio.SetCheck(BST_CHECKED);
            EXPECT_TRUE(static_cast<QAbstractButton*>(controlWidget(d, 1015))->isChecked());
            EXPECT_EQ(static_cast<CButton*>(d.GetDlgItem(1015))->GetCheck(), BST_CHECKED);
        },
        &dlg);
    EXPECT_EQ(dlg.m_btnRadio.m_hWnd, kNoWindow);
}

TEST(DataExchange, WritesATextOnlyWhenItDiffersBelow256Bytes) {
    withDialog([](DdxDlg& dlg, auto&) {
        auto* edit = static_cast<QLineEdit*>(controlWidget(dlg, 1010));
        // The cursor is the witness for a write. Writing a text puts it at 0, so a cursor still at
        // 3 means that the control wasn't touched, which comparing the text alone could not show.
        edit->setCursorPosition(3);
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(edit->cursorPosition(), 3) << "same text: the control was left alone";
        dlg.m_strName = "AIO001";
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(edit->text(), "AIO001");
        EXPECT_EQ(edit->cursorPosition(), 0);

        // Exactly 256 bytes, the smallest length at which the comparison is skipped. The first
        // exchange puts the text in place; the second has the same text to write and still moves
        // the cursor from 10 back to 0.
        dlg.m_strName = std::string(256, 'x');
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        edit->setCursorPosition(10);
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(edit->cursorPosition(), 0) << "256 bytes or more: always written";
    });
}

TEST(DataExchange, TheLogIsReplacedWholeAndShowsItsFirstLines) {
    withDialog([](DdxDlg& dlg, auto&) {
        auto* log = dynamic_cast<quorvel::internal::LogView*>(controlWidget(dlg, 1016));
        ASSERT_NE(log, nullptr);
        // The view's own text ends its lines with "\n", whereas GetWindowText and the bound string
        // use "\r\n". That is why the two are compared with different expectations below.
        auto shown = [log] { return log->shownText(0, log->text().size()); };
        std::string text;
        for (int i = 0; i < 200; ++i) text += J("行") + std::to_string(i) + "\r\n";
        dlg.m_strLog = text;
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
        // Guards the later checks: if 200 lines fitted without scrolling, the bar would be at 0
        // anyway and finding it there after the write would prove nothing.
        ASSERT_GT(log->verticalScrollBar()->value(), 0);
        // Gives the next write a selection and a caret to reset, so that the checks for caret 0
        // and no selection can fail.
        log->select(3, 40);

        // Appending (the old text is a prefix) and replacing both end with the first lines shown.
        dlg.m_strLog += "appended\r\n";
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(log->verticalScrollBar()->value(), 0);
        EXPECT_EQ(log->caret(), 0u);
        EXPECT_FALSE(log->hasSelection());
        EXPECT_EQ(dlg.GetDlgItem(1016)->GetWindowText(), dlg.m_strLog);
        EXPECT_TRUE(shown().endsWith("appended\n"));
        EXPECT_TRUE(shown().startsWith(QString::fromUtf8("行0\n行1\n")));

        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
        dlg.m_strLog = "fresh\r\n";
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(shown(), "fresh\n");
        EXPECT_EQ(log->verticalScrollBar()->value(), 0);

        // What the operator types is read back (the control's text, not a stale copy).
        log->select(0, 0);
        quorvel::test::typeText(log, "X");
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_strLog, "Xfresh\r\n");
    });
}

TEST(DataExchange, AMegabyteLogGrowsByAppending) {
    withDialog([](DdxDlg& dlg, auto&) {
        // The text contains double-byte characters and a line end, so appending many blocks also
        // exercises decoding and line splitting where one block meets the next.
        const std::string block = J("関数\"AioGetAiSamplingDataEx\"でエラーが発生しました。\r\n");
        std::string expected;
        while (expected.size() < (1u << 20)) expected += block;
        // The loop stops at the first size of at least 1048576 bytes, so the log starts out less
        // than one block above a megabyte.
        dlg.m_strLog = expected;
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        for (int i = 0; i < 20; ++i) {
            dlg.m_strLog += block;
            EXPECT_TRUE(dlg.UpdateData(FALSE));
        }
        EXPECT_EQ(dlg.GetDlgItem(1016)->GetWindowText(), dlg.m_strLog);
        auto* log = dynamic_cast<quorvel::internal::LogView*>(controlWidget(dlg, 1016));
        ASSERT_NE(log, nullptr);
        // Even the first megabyte counts as an append, because the control was empty and an empty
        // text is a prefix of any other.
        EXPECT_EQ(log->wholeWrites(), 0u) << "each write extended the text shown: appended";
        QString shown = log->shownText(0, log->text().size());
        // Puts the carriage returns back and converts to CP932, so that what is displayed can be
        // compared byte for byte with the bound string.
        shown.replace(QChar('\n'), QStringLiteral("\r\n"));
        EXPECT_EQ(J(shown.toStdString()), dlg.m_strLog) << "every line shown";
    });
}

// A log that knows its appends is handed to the control without the control comparing what it
// holds, and only while that is sound: a replacement (even of the same length), the operator's
// typing and a read-back each make the control compare (and replace) again.
TEST(DataExchange, ATrackedLogIsAppendedWithoutACompareWhileOnlyAppendedTo) {
    withDialog([](DdxDlg& dlg, auto&) {
        dlg.m_bTracked = true;
        auto* log = dynamic_cast<quorvel::internal::LogView*>(controlWidget(dlg, 1016));
        ASSERT_NE(log, nullptr);
        const std::string block = J("関数\"AioGetAiSamplingDataEx\"でエラーが発生しました。\r\n");
        // Checks both sides after a write: the bytes GetWindowText returns and the lines the view
        // displays. An append wrongly taken as sound would leave an old beginning in the control,
        // and this comparison would show it.
        auto shownIsTheLog = [&] {
            EXPECT_EQ(dlg.GetDlgItem(1016)->GetWindowText(), dlg.m_trackedLog.str());
            EXPECT_EQ(log->shownText(0, log->text().size()),
                      QString::fromStdString(quorvel::utf8FromCp932(dlg.m_trackedLog.str()))
                          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        };
        dlg.m_trackedLog = J("検査を開始します\r\n");
        for (int i = 0; i < 20; ++i) dlg.m_trackedLog += block;
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        // Taken after the first exchange, since that one hands over a log that was assigned and
        // not just appended to. From here on 50 appends must leave the counter where it is.
        const std::size_t compares = log->compares();
        for (int i = 0; i < 50; ++i) {
            dlg.m_trackedLog += block;
            ASSERT_TRUE(dlg.UpdateData(FALSE));
        }
        EXPECT_EQ(log->compares(), compares) << "appends compared";
        shownIsTheLog();

        struct Row {
            const char* description;
            std::function<void()> change;
        };
        // The rows run in sequence on one dialog, each starting from the log the previous row left
        // in step with the control. Each makes a change after which the next append can't be
        // handed over unchecked.
        const Row rows[] = {
            {"replaced by a log of the same length, its first line changed",
             [&] {
                 std::string other = dlg.m_trackedLog.str();
                 // Both phrases are eight double-byte characters, 16 bytes in CP932, so the length
                 // of the log stays the same and a check by size alone would miss the replacement.
                 other.replace(0, J("検査を開始します").size(), J("動作を停止します"));
                 dlg.m_trackedLog = other;
             }},
            {"the operator typed into the control",
             [&] {
                 log->select(0, 0);
                 quorvel::test::typeText(log, QStringLiteral("typed"));
             }},
            {"the control read back and the log set from it",
             [&] {
                 // Types first, so the text read back differs from the log the program last wrote.
                 // The read then sets the tracked log from the control.
                 quorvel::test::typeText(log, QStringLiteral("x"));
                 ASSERT_TRUE(dlg.UpdateData(TRUE));
             }},
            {"cleared", [&] { dlg.m_trackedLog.clear(); }},
            {"a copy of itself assigned",
             [&] { dlg.m_trackedLog = quorvel::TrackedText(dlg.m_trackedLog); }},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.description);
            r.change();
            // Each change is followed by an append, so the last thing the log saw was an append,
            // and the earlier change still has to force the compare.
            dlg.m_trackedLog += block;
            // Read after the change, so any compare made during the change itself, as in the row
            // that calls UpdateData(TRUE), isn't counted against the write below.
            const std::size_t before = log->compares();
            ASSERT_TRUE(dlg.UpdateData(FALSE));
            EXPECT_EQ(log->compares(), before + 1);
            shownIsTheLog();
            dlg.m_trackedLog += block;
            ASSERT_TRUE(dlg.UpdateData(FALSE));
            // One compare is enough to get back in step: the counter stays at before + 1 although
            // another block has been written.
            EXPECT_EQ(log->compares(), before + 1) << "appended again without a compare";
            shownIsTheLog();
        }
    });
}

TEST(DataExchange, ReadsEveryKindBack) {
    withDialog([](DdxDlg& dlg, auto& boxes) {
        dlg.GetDlgItem(1010)->SetWindowText(J("デバイス"));
        // Leading blanks are skipped and reading stops at the first character that can't belong to
        // the number, so "  2.5V" gives 2.5 and "12abc" below gives 12.
        dlg.GetDlgItem(1011)->SetWindowText("  2.5V");
        dlg.GetDlgItem(1012)->SetWindowText("12abc");
        static_cast<CButton*>(dlg.GetDlgItem(1013))->SetCheck(BST_UNCHECKED);
        dlg.GetDlgItem(1014)->SetWindowText("-7");
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_strName, J("デバイス"));
        EXPECT_EQ(dlg.m_fUpper, 2.5f);
        EXPECT_EQ(dlg.m_fLower, 12.0f);
        EXPECT_EQ(dlg.m_nCheck, 0);
        EXPECT_EQ(dlg.m_nBit, -7);
        // 0.1 has no exact binary form and its double and float values differ, so equality with
        // 0.1f holds only if the result was rounded to float.
        dlg.GetDlgItem(1011)->SetWindowText("0.1");
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_fUpper, 0.1f) << "stored rounded to single precision";
        EXPECT_TRUE(boxes.empty());
    });
}

// What an operator pastes can hold a NUL; the control's text, as the window system hands it over,
// ends there.
TEST(DataExchange, AFieldsTextEndsAtItsFirstNul) {
    using namespace std::string_literals;
    struct Row {
        std::string pasted;  // UTF-8
        std::string read;    // CP932
    };
    // The s suffix keeps the bytes behind the NUL; a plain literal would end there when turned
    // into a std::string. In a new row, don't put an octal digit right after \0, because it would
    // become part of the escape.
    const Row rows[] = {
        {"AIO000\0xyz"s, "AIO000"},
        {"\0AIO000"s, ""},
        {"デバ\0イス"s, J("デバ")},
        {"AIO001"s, "AIO001"},
    };
    withDialog([&](DdxDlg& dlg, auto& boxes) {
        for (const Row& row : rows) {
            quorvel::test::replaceFieldText(dlg, 1010, row.pasted);
            ASSERT_TRUE(dlg.UpdateData(TRUE));
            EXPECT_EQ(dlg.m_strName, row.read) << row.read;
            EXPECT_EQ(dlg.GetDlgItem(1010)->GetWindowText(), row.read);
        }
        EXPECT_TRUE(boxes.empty());
    });
}

// Towards the control, a field is compared with the text the control shows as GetWindowText hands
// it over (up to its first NUL), whether the program wrote that text or the operator typed it.
TEST(DataExchange, ARefreshWritesAFieldOnlyWhenWhatTheControlShowsDiffers) {
    using namespace std::string_literals;
    struct Row {
        const char* description;
        std::string typed;  // UTF-8; empty: the text the program wrote last
        std::string held;   // CP932
        bool written;
    };
    // The two rows with a NUL mark the limit. "AIO004" equals what is handed over, so the control
    // keeps even its hidden tail. "AIO005x" differs from the "AIO005" handed over, although the
    // pasted bytes go on with an x after the NUL, so it is written.
    const Row rows[] = {
        {"the program's own text, held again", "", "AIO000", false},
        {"the program's own text, another held", "", "AIO001", true},
        {"typed and held alike", "AIO002", "AIO002", false},
        {"typed, another held", "AIO003", "AIO000", true},
        {"pasted with a NUL, held up to it", "AIO004\0xyz"s, "AIO004", false},
        {"pasted with a NUL, held with more", "AIO005\0xyz"s, "AIO005x", true},
        {"typed Japanese, held alike", "デバイス", J("デバイス"), false},
    };
    withDialog([&](DdxDlg& dlg, auto&) {
        auto* edit = static_cast<QLineEdit*>(controlWidget(dlg, 1010));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.description);
            // Brings the control back to a text written by the program, so a row doesn't depend on
            // the one before. A row with nothing typed goes on from exactly this text.
            dlg.m_strName = "AIO000";
            ASSERT_TRUE(dlg.UpdateData(FALSE));
            if (!row.typed.empty()) quorvel::test::replaceFieldText(dlg, 1010, row.typed);
            // Taken from the widget itself and not from GetWindowText, so it includes whatever
            // follows a NUL and shows that the tail also survived.
            const QString before = edit->text();
            // Position 2 tells the outcomes apart: a write moves the cursor to 0, and a skipped
            // write leaves it at 2.
            edit->setCursorPosition(2);
            dlg.m_strName = row.held;
            ASSERT_TRUE(dlg.UpdateData(FALSE));
            if (row.written) {
                EXPECT_EQ(dlg.GetDlgItem(1010)->GetWindowText(), row.held);
                EXPECT_EQ(edit->cursorPosition(), 0);
            } else {
                EXPECT_EQ(edit->text(), before) << "left alone";
                EXPECT_EQ(edit->cursorPosition(), 2);
            }
        }
    });
}

// `field` must name one of the single-line number edits, because the test casts its widget to
// QLineEdit and expects 1010 to be read before it.
struct FailureCase {
    const char* description;
    int field;
    std::string text;
    const char* message;  // nullptr: the exchange succeeds
};

class DataExchangeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(DataExchangeFailure, ShowsTheMessageOnceFocusesTheFieldAndStops) {
    const FailureCase& c = GetParam();
    withDialog([&](DdxDlg& dlg, auto& boxes) {
        // Every number field first gets a valid text, and the case's own text then replaces one of
        // them, so no other field can cause the failure. Setting the case's text earlier would let
        // these lines overwrite it.
        dlg.GetDlgItem(1010)->SetWindowText("changed");
        dlg.GetDlgItem(1011)->SetWindowText("1");
        dlg.GetDlgItem(1012)->SetWindowText("-1");
        dlg.GetDlgItem(1014)->SetWindowText("3");
        dlg.GetDlgItem(c.field)->SetWindowText(c.text);
        static_cast<CButton*>(dlg.GetDlgItem(1013))->SetCheck(BST_UNCHECKED);
        dlg.GetDlgItem(1016)->SetWindowText("typed into the log");
        // Starts with the focus elsewhere, so finding it on the field afterwards shows that the
        // failure moved it.
        dlg.GetDlgItem(IDOK)->SetFocus();

        const BOOL ok = dlg.UpdateData(TRUE);
        if (!c.message) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(boxes.empty());
            return;
        }
        EXPECT_FALSE(ok);
        // An ASSERT, because the lines below index boxes[0] and would read past the end of an
        // empty vector.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, AfxGetAppName());
        EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
        ASSERT_NE(CWnd::GetFocus(), nullptr);
        EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), c.field);
        auto* edit = static_cast<QLineEdit*>(controlWidget(dlg, c.field));
        EXPECT_EQ(edit->selectedText(), edit->text()) << "the whole text selected";
        EXPECT_EQ(dlg.m_strName, "changed") << "bindings before the field were read";
        EXPECT_EQ(dlg.m_strLog, "") << "bindings after the field were not";
        // The check box is bound between 1012 and 1014. When 1014 fails, the box has already been
        // read as 0; when 1011 or 1012 fails, it keeps its 1, and m_nBit keeps 0 although its
        // control holds 3.
        if (c.field != 1014) {
            EXPECT_EQ(dlg.m_nCheck, 1);
            EXPECT_EQ(dlg.m_nBit, 0);
        }
    });
}

const char* const kNumber = "Please enter a number.";
const char* const kInteger = "Please enter an integer.";
// The padded rows pin the limits from both sides. After 398 blanks the 5 is the 399th byte and is
// read; after 399 blanks it is the 400th and only blanks are seen. For integers, the 63rd byte is
// the last one read. Cases are named by index because GoogleTest doesn't accept blanks or
// punctuation in parameter names, and the descriptions have both.
INSTANTIATE_TEST_SUITE_P(
    Table, DataExchangeFailure,
    testing::Values(FailureCase{"empty float field", 1011, "", kNumber},
                    FailureCase{"letters in a float field", 1012, "abc", kNumber},
                    FailureCase{"a sign alone", 1011, "-", kNumber},
                    FailureCase{"nan in a float field", 1011, "nan", kNumber},
                    FailureCase{"-NaN in a float field", 1012, "-NaN", kNumber},
                    FailureCase{"inf stays a number", 1011, "inf", nullptr},
                    FailureCase{"-inf stays a number", 1012, "-inf", nullptr},
                    FailureCase{"float starting at byte 398 is read", 1011,
                                std::string(398, ' ') + "5", nullptr},
                    FailureCase{"float starting after byte 399 is not", 1011,
                                std::string(399, ' ') + "5" + std::string(100, '0'), kNumber},
                    FailureCase{"letters in the integer field", 1014, "x1", kInteger},
                    FailureCase{"integer out of 16 bits", 1014, "40000", kInteger},
                    FailureCase{"integer starting at byte 62 is read", 1014,
                                std::string(62, ' ') + "7", nullptr},
                    FailureCase{"integer starting at byte 63 is not", 1014,
                                std::string(63, ' ') + "7", kInteger},
                    FailureCase{"12abc is 12", 1014, "12abc", nullptr}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Doesn't use withDialog, which would end the dialog itself with IDCANCEL. Here the OK button has
// to end it, so the result of DoModal is part of the check.
TEST(DataExchange, OkReadsBackAndEndsOnlyWhenEveryFieldParses) {
    std::vector<quorvel::MessageBoxRecord> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    DdxDlg dlg;
    bool stayedOpen = false;
    ModalDriver driver([&](QWidget* modal) {
        dlg.GetDlgItem(1011)->SetWindowText("oops");
        quorvel::test::clickControl(dlg, IDOK);
        // Sampled between the two clicks, the only moment that shows whether the refused OK left
        // the dialog open.
        stayedOpen = modal->isVisible();
        dlg.GetDlgItem(1011)->SetWindowText("2.5");
        quorvel::test::clickControl(dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(stayedOpen);
    // One box for two clicks: "oops" produced it, and the click after 2.5 was entered produced
    // none.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(dlg.m_fUpper, 2.5f);
}

}  // namespace
