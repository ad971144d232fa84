// Bad input typed into the real settings dialog: no crash, the framework's message where the text
// is no number, the value scanf would read where it is, and nothing typed elsewhere is lost.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cmath>
#include <functional>
#include <limits>

#include "device/aio.h"
#include "device/simulated_board.h"
#include "engine/texts.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/gdi_objects.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const char* const kNumberBox = "Please enter a number.";
const char* const kIntegerBox = "Please enter an integer.";

// One row of the table. box decides how it is read: set, the text must be refused and the fields
// after it are not used; nullptr, the text is taken, and floatIs with label, or bit for the bit
// field, say what the dialog then holds.
struct InputRow {
    const char* what;
    int field;         // IDC_UPPER_LIMIT, IDC_LOWER_LIMIT or IDC_ALARM_BIT
    std::string utf8;  // what the operator types
    const char* box;   // the framework's message, or nullptr when the text is taken
    // For a taken text: the value held afterwards (a float field) ...
    std::function<bool(float)> floatIs;
    const char* label;  // ... and its limit label
    std::int16_t bit;   // for the bit field
};
std::ostream& operator<<(std::ostream& os, const InputRow& r) { return os << r.what; }

// The sign is compared too, because -0.0f == 0.0f is true and the row "-0" would otherwise pass
// with a lost sign. Infinity equals itself, so those rows need nothing more.
std::function<bool(float)> is(float v) {
    return [v](float x) { return x == v && std::signbit(x) == std::signbit(v); };
}

// repeat("電圧", 120) gives 240 characters, 480 bytes in CP932, which is past the 399 a float field
// reads.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Some rows sit on either side of a read limit. 398 blanks put the 5 at byte 399, the last one
// read; 399 blanks put it at byte 400, so the field reads as blank and is refused. The bit field
// does the same at 62 and 63 blanks. 1e39 is a valid double but above the largest float, about
// 3.4e38, so it becomes infinity. The expected labels pad the number to five characters: two
// blanks before inf, one before -inf, none before 5.000.
const InputRow kRows[] = {
    // ---- a float field ----
    {"empty", IDC_UPPER_LIMIT, "", kNumberBox, {}, nullptr, 0},
    {"blanks", IDC_UPPER_LIMIT, "    ", kNumberBox, {}, nullptr, 0},
    {"number past the 399 bytes read",
     IDC_UPPER_LIMIT,
     std::string(399, ' ') + "5",
     kNumberBox,
     {},
     nullptr,
     0},
    {"number within the 399 bytes read", IDC_UPPER_LIMIT, std::string(398, ' ') + "5", nullptr,
     is(5.0f), "5.000V", 0},
    {"over 400 bytes after a number", IDC_UPPER_LIMIT, "2.5" + std::string(450, 'x'), nullptr,
     is(2.5f), "2.500V", 0},
    {"400 digits", IDC_UPPER_LIMIT, "1" + std::string(420, '0'), nullptr, is(kInf), "  infV", 0},
    // Not a number: a NaN limit compares false both ways and would disarm the inspection.
    {"nan", IDC_UPPER_LIMIT, "nan", kNumberBox, {}, nullptr, 0},
    {"NAN", IDC_LOWER_LIMIT, "NAN", kNumberBox, {}, nullptr, 0},
    {"-nan", IDC_UPPER_LIMIT, "-nan", kNumberBox, {}, nullptr, 0},
    {"nan(1) then text", IDC_LOWER_LIMIT, "nan(1)V", kNumberBox, {}, nullptr, 0},
    {"inf", IDC_UPPER_LIMIT, "inf", nullptr, is(kInf), "  infV", 0},
    {"-infinity", IDC_UPPER_LIMIT, "-infinity", nullptr, is(-kInf), " -infV", 0},
    {"1e999", IDC_UPPER_LIMIT, "1e999", nullptr, is(kInf), "  infV", 0},
    {"-1e999", IDC_LOWER_LIMIT, "-1e999", nullptr, is(-kInf), nullptr, 0},
    {"1e-999 underflows to 0", IDC_UPPER_LIMIT, "1e-999", nullptr, is(0.0f), "0.000V", 0},
    {"a double too large for a float", IDC_UPPER_LIMIT, "1e39", nullptr, is(kInf), "  infV", 0},
    {"-0 keeps its sign", IDC_UPPER_LIMIT, "-0", nullptr, is(-0.0f), "-0.000V", 0},
    {"hexadecimal float 0x1p3", IDC_UPPER_LIMIT, "0x1p3", nullptr, is(8.0f), "8.000V", 0},
    {"0x alone reads 0", IDC_UPPER_LIMIT, "0x", nullptr, is(0.0f), "0.000V", 0},
    {"12abc", IDC_UPPER_LIMIT, "12abc", nullptr, is(12.0f), "12.000V", 0},
    {"decimal comma", IDC_UPPER_LIMIT, "1,5", nullptr, is(1.0f), "1.000V", 0},
    {"+.5", IDC_UPPER_LIMIT, "+.5", nullptr, is(0.5f), "0.500V", 0},
    {"sign alone", IDC_UPPER_LIMIT, "-", kNumberBox, {}, nullptr, 0},
    {"point alone", IDC_UPPER_LIMIT, ".", kNumberBox, {}, nullptr, 0},
    {"exponent alone", IDC_UPPER_LIMIT, "e5", kNumberBox, {}, nullptr, 0},
    {"full-width digits", IDC_UPPER_LIMIT, "１２．５", kNumberBox, {}, nullptr, 0},
    {"Japanese after a number", IDC_UPPER_LIMIT, "12ボルト", nullptr, is(12.0f), "12.000V", 0},
    {"Japanese only", IDC_LOWER_LIMIT, "ボルト", kNumberBox, {}, nullptr, 0},
    {"Greek (in CP932)", IDC_UPPER_LIMIT, "Ω5", kNumberBox, {}, nullptr, 0},
    {"emoji (not in CP932)", IDC_UPPER_LIMIT, "😀", kNumberBox, {}, nullptr, 0},
    {"Cyrillic after a number", IDC_UPPER_LIMIT, "7В", nullptr, is(7.0f), "7.000V", 0},
    {"half-width katakana", IDC_UPPER_LIMIT, "ｱｲｳ", kNumberBox, {}, nullptr, 0},
    {"over 400 bytes of Japanese",
     IDC_UPPER_LIMIT,
     repeat("電圧", 120),
     kNumberBox,
     {},
     nullptr,
     0},
    // ---- the 16-bit bit field ----
    {"bit empty", IDC_ALARM_BIT, "", kIntegerBox, {}, nullptr, 0},
    {"bit blanks", IDC_ALARM_BIT, "   ", kIntegerBox, {}, nullptr, 0},
    {"bit 32767", IDC_ALARM_BIT, "32767", nullptr, {}, nullptr, 32767},
    {"bit -32768", IDC_ALARM_BIT, "-32768", nullptr, {}, nullptr, -32768},
    {"bit 32768 does not fit 16 bits", IDC_ALARM_BIT, "32768", kIntegerBox, {}, nullptr, 0},
    {"bit 70000", IDC_ALARM_BIT, "70000", kIntegerBox, {}, nullptr, 0},
    {"bit -32769", IDC_ALARM_BIT, "-32769", kIntegerBox, {}, nullptr, 0},
    {"bit 20 digits", IDC_ALARM_BIT, "99999999999999999999", kIntegerBox, {}, nullptr, 0},
    {"bit negative", IDC_ALARM_BIT, "-1", nullptr, {}, nullptr, -1},
    {"bit -0", IDC_ALARM_BIT, "-0", nullptr, {}, nullptr, 0},
    {"bit +7", IDC_ALARM_BIT, "+7", nullptr, {}, nullptr, 7},
    {"bit 1.5 reads 1", IDC_ALARM_BIT, "1.5", nullptr, {}, nullptr, 1},
    {"bit 0x10 reads 0", IDC_ALARM_BIT, "0x10", nullptr, {}, nullptr, 0},
    {"bit past the 63 bytes read",
     IDC_ALARM_BIT,
     std::string(63, ' ') + "5",
     kIntegerBox,
     {},
     nullptr,
     0},
    {"bit within the 63 bytes read",
     IDC_ALARM_BIT,
     std::string(62, ' ') + "5",
     nullptr,
     {},
     nullptr,
     5},
    {"bit over 400 bytes", IDC_ALARM_BIT, "3" + std::string(450, '7'), kIntegerBox, {}, nullptr, 0},
    {"bit nan", IDC_ALARM_BIT, "nan", kIntegerBox, {}, nullptr, 0},
    {"bit full-width digit", IDC_ALARM_BIT, "１", kIntegerBox, {}, nullptr, 0},
    {"bit Japanese after a number", IDC_ALARM_BIT, "3ビット", nullptr, {}, nullptr, 3},
    {"bit 12abc", IDC_ALARM_BIT, "12abc", nullptr, {}, nullptr, 12},
};

// The text typed into the other fields, which must survive a refused OK.
const char* otherText(int field) {
    // The three texts differ from each other and from the correction 3, so a value that lands in
    // the wrong field shows.
    switch (field) {
        case IDC_UPPER_LIMIT:
            return "4";
        case IDC_LOWER_LIMIT:
            return "-4";
        default:
            return "2";
    }
}

class BadSettings : public EngineTest, public testing::WithParamInterface<InputRow> {
protected:
    static void type(CDialog& d, int id, const std::string& utf8) { replaceFieldText(d, id, utf8); }
};

// Types the row's text into one field and plain numbers into the other two, then presses OK. The
// dialog either closes with that press or refuses it; in the second case the field is corrected to
// 3 and OK pressed again. Both ways end in a closed dialog, so the values handed over are checked
// after the run for either.
TEST_P(BadSettings, NoCrashTheRightMessageOrValueAndNothingLost) {
    const InputRow& r = GetParam();
    const EngineTexts& t = engineTexts();
    std::vector<MessageBoxRecord> boxes;
    // Answers IDOK in place of a real box, so the click on OK returns without a second modal
    // window to close, and each message can be counted.
    setMessageBoxHandler([&](const MessageBoxRecord& box) {
        boxes.push_back(box);
        return IDOK;
    });
    const int fields[] = {IDC_UPPER_LIMIT, IDC_LOWER_LIMIT, IDC_ALARM_BIT};
    bool closedByFirstOk = false;

    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        // Set up before OnBnClickedLimitAlarm(), which opens the settings dialog and returns only
        // once it has closed.
        ModalDriver settings([&](QWidget* modal) {
            CDialog* s = dialogOf(modal);
            ASSERT_NE(s, nullptr);
            for (int f : fields)
                if (f != r.field) type(*s, f, otherText(f));
            type(*s, r.field, r.utf8);
            // Read back and not taken from r.utf8, because the field may hold another form of the
            // text, as with an emoji that CP932 lacks.
            const std::string typed = s->GetDlgItem(r.field)->GetWindowText();
            clickControl(*s, IDOK);
            // modal is only compared here, not used: once the dialog has closed, neither it nor s
            // may be touched, hence the early return.
            if (QApplication::activeModalWidget() != modal) {
                closedByFirstOk = true;
                return;
            }
            // Refused: the field keeps what was typed, selected, with the focus; the other
            // fields keep theirs. Correcting the one field is enough.
            auto* edit = qobject_cast<QLineEdit*>(controlWidget(*s, r.field));
            EXPECT_EQ(QApplication::focusWidget(), edit);
            EXPECT_EQ(s->GetDlgItem(r.field)->GetWindowText(), typed);
            EXPECT_EQ(edit->selectedText(), edit->text());
            for (int f : fields) {
                if (f != r.field) {
                    EXPECT_EQ(s->GetDlgItem(f)->GetWindowText(), otherText(f));
                }
            }
            type(*s, r.field, "3");
            clickControl(*s, IDOK);
            EXPECT_NE(QApplication::activeModalWidget(), modal) << "the corrected OK closes";
        });
        dlg.OnBnClickedLimitAlarm();
        // Without this, a settings dialog that never opened would skip the checks in the callback
        // unnoticed.
        EXPECT_TRUE(settings.ran());
        EXPECT_EQ(controlText(IDC_LOG), t.settingsDone);
    });

    if (r.box != nullptr) {
        EXPECT_FALSE(closedByFirstOk);
        ASSERT_EQ(boxes.size(), 1u) << "one message per refused OK";
        EXPECT_EQ(boxes[0].text, r.box);
        // 0xF0 keeps the icon bits of the message box type and drops the button bits.
        EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
    } else {
        EXPECT_TRUE(closedByFirstOk);
        EXPECT_TRUE(boxes.empty());
    }
    // What the dialog hands over: the typed row's value (or the correction 3), the others.
    const auto value = [&](int f) -> float {
        if (f == r.field && r.box != nullptr) return 3.0f;
        return std::stof(otherText(f));
    };
    // A refused row has an empty floatIs, which would throw if called, so it is compared with the
    // correction 3 like a plain field. Only a taken upper-limit text goes to the else branch. The
    // two checks below follow the same pattern.
    if (r.field != IDC_UPPER_LIMIT || r.box != nullptr) {
        EXPECT_EQ(dlg.m_fUpperLimit, value(IDC_UPPER_LIMIT));
    } else {
        EXPECT_TRUE(r.floatIs(dlg.m_fUpperLimit)) << dlg.m_fUpperLimit;
        EXPECT_EQ(dlg.m_strUpperLabel, r.label);
    }
    if (r.field != IDC_LOWER_LIMIT || r.box != nullptr) {
        EXPECT_EQ(dlg.m_fLowerLimit, value(IDC_LOWER_LIMIT));
    } else {
        EXPECT_TRUE(r.floatIs(dlg.m_fLowerLimit)) << dlg.m_fLowerLimit;
    }
    if (r.field != IDC_ALARM_BIT || r.box != nullptr) {
        EXPECT_EQ(dlg.m_nAlarmBit, static_cast<std::int16_t>(value(IDC_ALARM_BIT)));
    } else {
        EXPECT_EQ(dlg.m_nAlarmBit, r.bit);
        // The accepted bit also goes out to the driver as its last call; for -1 that is
        // "AioOutputDoBit(1,-1,0)".
        EXPECT_EQ(driver.calls().back(), "AioOutputDoBit(1," + std::to_string(r.bit) + ",0)");
    }
    EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
}

INSTANTIATE_TEST_SUITE_P(Table, BadSettings, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<InputRow>& info) {
                             std::string s;
                             // Test names may hold only letters, digits and underscores and must
                             // be unique. "bit 1.5 reads 1" becomes bit_1_5_reads_1 plus its
                             // index, which keeps apart names that turn out alike.
                             for (const char* c = info.param.what; *c; ++c)
                                 s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return s + "_" + std::to_string(info.index);
                         });

// Whatever limits the settings took, the inspection that follows arms, ticks and captures
// without a crash, and the log keeps its shape. On the simulated board.
TEST(BadSettingsOnTheBoard, ExtremeLimitsAndANegativeBitStillRun) {
    struct Row {
        const char* what;
        const char* upper;
        const char* lower;
        const char* bit;
        bool bitRefused;  // the board refuses the bit: error block, the old bit kept
    };
    // Each text is a number the dialog takes: -1 and 300 both fit 16 bits, so the refusal of the
    // last two rows comes from the board and not from the input check.
    const Row rows[] = {
        {"limits beyond the board's span", "1e30", "-1e30", "0", false},
        {"infinite limits", "inf", "-inf", "1", false},
        {"equal limits", "0", "0", "2", false},
        {"inverted limits", "-5", "5", "3", false},
        {"negative bit", "10", "-10", "-1", true},
        {"bit past the board's eight", "10", "-10", "300", true},
    };
    TempCwd cwd("quorvel-badsettings");
    // Shared by the test and the board, so advance() below moves the board's time.
    auto clock = std::make_shared<ManualClock>();
    SimulatedBoard board{SimulatedBoardOptions{
        .clock = clock,
        .poster = [](HWND h, UINT m, WPARAM w, LPARAM l) { ::PostMessage(h, m, w, l); },
        .signalSetting = "dc=2.5;pulse=9,period=1,width=0.03,start=0.5",
        .faultSetting = "",
    }};
    // Declared after board, so it is destroyed first and the driver is released while the board
    // still exists.
    ScopedAioDriver use(board);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setMessageBoxHandler([](const MessageBoxRecord&) { return IDOK; });
        CQuorvelDlg dlg;
        runDialog(dlg, [&] {
            // One hour in milliseconds, so the display timer does not fire by itself during the
            // run; OnTimer() is called by hand below.
            dlg.m_nTimerInterval = 3600 * 1000;
            dlg.OnBnClickedInitialize();
            ModalDriver settings([&](QWidget* modal) {
                CDialog* s = dialogOf(modal);
                ASSERT_NE(s, nullptr);
                s->GetDlgItem(IDC_UPPER_LIMIT)->SetWindowText(r.upper);
                s->GetDlgItem(IDC_LOWER_LIMIT)->SetWindowText(r.lower);
                s->GetDlgItem(IDC_ALARM_BIT)->SetWindowText(r.bit);
                clickControl(*s, IDOK);
            });
            dlg.OnBnClickedLimitAlarm();
            const std::string head = engineTexts().errorFunction1 + "AioOutputDoBit";
            // The left side is true only when the log begins with the error line, and that must be
            // so exactly for the rows the board refuses.
            EXPECT_EQ(dlg.m_strLog.rfind(head, 0) == 0, r.bitRefused)
                << utf8FromCp932(dlg.m_strLog);
            EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
            dlg.m_nAlarmBit = 0;  // so that inspection start reaches the board's trigger
            dlg.OnBnClickedInspect();
            EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
            for (int i = 0; i < 20; ++i) {
                // The order matters: time moves, the board finishes what became due, the messages
                // it posted are handled, and only then does the display tick. Handling messages
                // before the board is idle could miss some. Twenty steps of 100 ms make two
                // seconds of board time.
                clock->advance(std::chrono::milliseconds(100));
                board.waitForIdle();
                QCoreApplication::processEvents();
                dlg.OnTimer(CQuorvelDlg::kDisplayTimer);
                // Checked after each tick, so a drawing object left alive shows at the tick that
                // left it.
                EXPECT_EQ(GdiObjectsAlive(), 0);
                EXPECT_EQ(checkLogShape(dlg.m_strLog), "");
            }
            dlg.OnBnClickedStop();
        });
    }
}

}  // namespace
}  // namespace quorvel::test
