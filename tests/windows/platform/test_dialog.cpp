// Dialogs of the Win32 backend: the window system builds them from the in-memory template in
// dialog units, its own controls take the input, and its dialog manager routes the keys.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/controls.h"
#include "platform/ddx.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/message_wait.h"
#include "platform/text_codec.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"
#include "tests/windows/support/win32_gui.h"

namespace win32 = quorvel::win32;
using quorvel::internal::nativeOf;
using namespace quorvel::test;

namespace {

// The ids start at 1000, clear of IDOK and IDCANCEL, which the same template uses. Controls that
// share -1 instead cannot be told apart by id, so the tests never look them up.
enum : int {
    kButton = 1000,
    kField = 1001,
    kLog = 1002,
    kCheck = 1003,
    kRising = 1004,
    kFalling = 1005,
    kSlider = 1006,
    kLabel = 1007,
};

// The order of the controls is part of what the tests check: it is the tab order, and the group
// style on the static "エッジ" opens the group the two radio buttons after it fall into. Moving an
// entry or changing its kTabStop changes the expected walk. The font is a parameter because the
// size of a dialog unit follows from it.
DialogTemplate testTemplate(const char* font, int points) {
    using K = ControlKind;
    // 321 is the template's own number, which the F1 test meets again in the help context. 200 by
    // 160 is the client area in dialog units, without caption and frame.
    return DialogTemplate{
        321,
        "試験ダイアログ",
        200,
        160,
        font,
        points,
        kPopup | kVisible | kModalFrame | kCaption | kSysMenu,
        {
            {K::DefPushButton, IDOK, "OK", 10, 140, 50, 14, kTabStop},
            {K::PushButton, IDCANCEL, "キャンセル", 70, 140, 50, 14, kTabStop},
            {K::PushButton, kButton, "実行", 130, 140, 50, 14, kTabStop},
            {K::Static, -1, "名前", 10, 10, 30, 8, 0},
            {K::Edit, kField, "", 50, 8, 60, 14, kBorder | kAutoHScroll | kTabStop},
            {K::GroupBox, -1, "枠", 5, 30, 190, 100, 0},
            {K::Edit, kLog, "", 10, 40, 120, 40,
             kMultiLine | kVScroll | kBorder | kAutoHScroll | kTabStop},
            {K::AutoCheckBox, kCheck, "出力する", 10, 85, 60, 10, kTabStop},
            {K::Static, -1, "エッジ", 10, 100, 20, 8, kGroup},
            {K::AutoRadioButton, kRising, "立ち上がり", 40, 100, 50, 10, 0},
            {K::AutoRadioButton, kFalling, "立ち下がり", 100, 100, 50, 10, 0},
            {K::Trackbar, kSlider, "", 10, 112, 90, 15, kNoTicks | kTabStop},
            {K::Static, kLabel, "50%", 110, 115, 20, 8, 0},
        },
    };
}

// Records the commands and scrolls it gets; OK and cancel end the dialog as the framework does.
class TestDialog : public CDialog {
public:
    explicit TestDialog(const DialogTemplate& t, CWnd* parent = nullptr) : CDialog(t, parent) {}
    // Kept in order of arrival. Some tests compare the whole list, so a handler that records
    // something new also changes their expected events.
    std::vector<std::string> events;
    // The opening exchange puts this text into kField, and an exchange in the other direction
    // overwrites it with what the field holds.
    std::string m_strField = "abc";
    float m_fValue = 1.5F;
    // Off by default, because the number shares kField with the text: "abc" would fail the numeric
    // exchange as soon as OK reads the fields back.
    bool m_bWithValue = false;

    void OnButton() { events.push_back("button"); }
    // The position is read from the control while the notification is being handled, so the
    // recorded text shows whether the slider had already moved. A bar that is null or no slider is
    // recorded as -1.
    void OnHScroll(UINT code, UINT, CWnd* bar) {
        auto* slider = dynamic_cast<CSliderCtrl*>(bar);
        events.push_back("hscroll " + std::to_string(code) + " pos " +
                         std::to_string(slider ? slider->GetPos() : -1));
        CDialog::OnHScroll(code, 0, bar);
    }
    // Runs in both directions. When reading, the text comes first, so m_strField is already
    // updated if the number then fails. When writing with both bindings on, the number is written
    // last and is what the field shows.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, kField, m_strField);
        if (m_bWithValue) DDX_Text(pDX, kField, m_fValue);
    }
    DECLARE_MESSAGE_MAP()
};

// Only kButton has a click handler here. OK and cancel go to CDialog and leave no event, and
// neither do the check box and the radio buttons.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(kButton, &TestDialog::OnButton)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

struct FontCase {
    const char* font;
    int points;
};

class TemplateGeometry : public testing::TestWithParam<FontCase> {};

// The window system lays the template out itself; our conversion of dialog units must agree with
// it, since the engine draws into rectangles it computes.
TEST_P(TemplateGeometry, ControlsStandWhereTheDialogUnitsPutThem) {
    const DialogTemplate t = testTemplate(GetParam().font, GetParam().points);
    TestDialog dlg(t);
    runModal(dlg, [&] {
        const DialogBaseUnits units = dialogBaseUnits(t.fontName, t.pointSize);
        // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of
        // the base height. At least 4 and 8 pixels therefore mean at least one pixel for each
        // unit.
        EXPECT_GT(units.cx, 3);
        EXPECT_GT(units.cy, 7);
        CRect client;
        dlg.GetClientRect(&client);
        // With the origin at 0, 0 the converted rectangle is simply the template's size. It is
        // compared with the client area, since caption and frame come on top of it.
        const CRect expected = dialogUnitsToPixels(units, 0, 0, t.cx, t.cy);
        EXPECT_EQ(client.Width(), expected.Width());
        EXPECT_EQ(client.Height(), expected.Height());
        for (const ControlTemplate& ct : t.controls) {
            // The unnamed statics and the group box share -1, so a lookup could not tell which of
            // them it had found.
            if (ct.id == -1) continue;
            CWnd* c = dlg.GetDlgItem(ct.id);
            ASSERT_NE(c, nullptr) << ct.id;
            int l, tp, r, b;
            win32::rectInParent(nativeOf(c->m_hWnd), &l, &tp, &r, &b);
            const CRect px = dialogUnitsToPixels(units, ct.x, ct.y, ct.cx, ct.cy);
            EXPECT_EQ(l, px.left) << ct.id;
            EXPECT_EQ(tp, px.top) << ct.id;
            EXPECT_EQ(b, px.bottom) << ct.id;
            // A label may be wider than its template box, as it grows with its text, so its right
            // edge is left out. The other three edges must still agree.
            if (ct.kind != ControlKind::Static) {
                EXPECT_EQ(r, px.right) << ct.id;
            }
            EXPECT_EQ(c->GetDlgCtrlID(), ct.id);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Fonts, TemplateGeometry,
                         testing::Values(FontCase{"MS UI Gothic", 9}, FontCase{"MS Shell Dlg", 8}));

TEST(Dialog, ControlsAreTheWindowSystemsOwnWithTheTemplatesTexts) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    TestDialog dlg(t);
    runModal(dlg, [&] {
        const struct {
            int id;
            const wchar_t* cls;
        } rows[] = {{IDOK, L"Button"},   {kField, L"Edit"},    {kLog, L"Edit"},
                    {kCheck, L"Button"}, {kRising, L"Button"}, {kSlider, L"msctls_trackbar32"},
                    {kLabel, L"Static"}};
        for (const auto& row : rows) {
            // Window class names do not depend on case, and the system may report "Button" or
            // "BUTTON". Both sides are lowered before they are compared.
            std::wstring cls = win32::className(nativeOf(dlg.GetDlgItem(row.id)->m_hWnd));
            for (auto& ch : cls) ch = static_cast<wchar_t>(towlower(ch));
            std::wstring want = row.cls;
            for (auto& ch : want) ch = static_cast<wchar_t>(towlower(ch));
            EXPECT_EQ(cls, want) << row.id;
        }
        EXPECT_EQ(text(dlg, IDCANCEL), "キャンセル");
        EXPECT_EQ(text(dlg, 0), "試験ダイアログ");
        // GetWindowText gives the CP932 bytes, while the test helper text() gives UTF-8. That is
        // why the same title is expected through J() here and as a plain literal above.
        EXPECT_EQ(dlg.GetWindowText(), J("試験ダイアログ"));
        // The first tab stop has the focus, the field shows the bound value.
        EXPECT_EQ(focusedControl(dlg), IDOK);
        EXPECT_EQ(text(dlg, kField), "abc");
    });
}

struct KeyCase {
    const char* description;
    int focus;  // control that has the focus
    unsigned key;
    long long result;  // DoModal's result; kEndedByTest when the dialog stays open
    std::vector<std::string> events;
};

class DialogKeys : public testing::TestWithParam<KeyCase> {};

// The dialog manager's own keys: Enter clicks the focused push button, else the default one;
// Escape cancels, from a multi-line edit too; Enter in a multi-line edit is the default button.
TEST_P(DialogKeys, AreTheDialogManagers) {
    // The result shows whether the key closed the dialog and how; the events show whether it
    // clicked kButton. OK and cancel record nothing, so their rows expect an empty list.
    const KeyCase& c = GetParam();
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    TestDialog dlg(t);
    const long long result = runModal(dlg, [&] {
        focusControl(dlg, c.focus);
        pressKey(dlg, c.focus, c.key);
    });
    EXPECT_EQ(result, c.result) << c.description;
    EXPECT_EQ(dlg.events, c.events) << c.description;
}

// A multi-line edit keeps Enter for itself only with the want-return style. The template gives
// kLog no such style, so Enter goes on to the default button.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogKeys,
    testing::Values(
        KeyCase{"Enter on a push button clicks it", kButton, kVkReturn, kEndedByTest, {"button"}},
        KeyCase{"Enter in a field is the default button (OK)", kField, kVkReturn, IDOK, {}},
        KeyCase{"Enter in the multi-line edit is OK too", kLog, kVkReturn, IDOK, {}},
        KeyCase{"Escape in a field cancels", kField, kVkEscape, IDCANCEL, {}},
        KeyCase{"Escape in the multi-line edit cancels", kLog, kVkEscape, IDCANCEL, {}},
        KeyCase{"Tab only moves the focus", kField, kVkTab, kEndedByTest, {}}));

TEST(Dialog, TabWalksTheTabStopsInTemplateOrder) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    TestDialog dlg(t);
    runModal(dlg, [&] {
        std::vector<int> order;
        // The template has seven tab stops and the focus starts on OK, so seven presses visit the
        // other six and return to the start. Each key goes to whichever control has the focus by
        // then.
        for (int i = 0; i < 7; ++i) {
            pressKey(dlg, focusedControl(dlg), kVkTab);
            order.push_back(focusedControl(dlg));
        }
        // Statics, the group box and the radio buttons (no tab stops) are skipped; the walk
        // comes round to OK again.
        EXPECT_EQ(order,
                  (std::vector<int>{IDCANCEL, kButton, kField, kLog, kCheck, kSlider, IDOK}));
    });
}

TEST(Dialog, CloseBoxAndAltF4CancelThroughTheDefaultProcessing) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    for (const unsigned message : {static_cast<unsigned>(WM_CLOSE), 0x0112u /* WM_SYSCOMMAND */}) {
        TestDialog dlg(t);
        const long long result = runModal(dlg, [&] {
            // SC_CLOSE is what the close box and Alt+F4 send.
            win32::postMessage(nativeOf(dlg.m_hWnd), message, message == WM_CLOSE ? 0 : 0xF060, 0);
            // The message is only posted, so the dialog's loop has to run before it takes effect.
            // The wait ends when the dialog has closed, or after 5 seconds at the latest.
            pumpUntil([&] { return !quorvel::internal::dialogRunning(dlg.m_hWnd); }, 5000);
        });
        EXPECT_EQ(result, IDCANCEL) << message;
    }
}

TEST(Dialog, F1AsksTheHelpEngineForTheFocusedDialogsContext) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    std::vector<std::pair<std::string, DWORD>> asked;
    // Returning false reports that the help could not be opened, which leads to the message box
    // expected below.
    quorvel::setHelpEngine([&](const std::string& file, DWORD context) {
        asked.emplace_back(file, context);
        return false;
    });
    std::vector<std::string> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r.text + " | " + r.caption);
        return IDOK;
    });
    TestDialog dlg(t);
    runModal(dlg, [&] { pressKey(dlg, kField, kVkF1); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "windows_platform_tests.HLP");
    // The framework's help context for a dialog is 0x20000 plus the template's number: 131072 +
    // 321 = 131393.
    EXPECT_EQ(asked[0].second, 0x20000u + 321u);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Failed to launch help. | windows_platform_tests"}));
}

TEST(Dialog, WithoutAHelpFileF1SaysTheHelpCouldNotBeLaunched) {
    // No help engine hook: the system's help path, and no help file beside the program.
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    std::vector<std::string> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    TestDialog dlg(t);
    runModal(dlg, [&] { pressKey(dlg, IDOK, kVkF1); });
    EXPECT_EQ(boxes, (std::vector<std::string>{"Failed to launch help."}));
}

TEST(Dialog, RadioButtonsOfOneGroupExcludeEachOtherOnAClickButNotOnSetCheck) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    TestDialog dlg(t);
    runModal(dlg, [&] {
        CButton rising, falling;
        // The CButton objects only borrow the handles of controls that belong to the dialog. They
        // are detached again before they go out of scope.
        rising.Attach(dlg.GetDlgItem(kRising)->m_hWnd);
        falling.Attach(dlg.GetDlgItem(kFalling)->m_hWnd);
        rising.SetCheck(BST_CHECKED);
        falling.SetCheck(BST_CHECKED);
        EXPECT_EQ(rising.GetCheck(), BST_CHECKED);  // setting a state touches no other button
        EXPECT_EQ(falling.GetCheck(), BST_CHECKED);
        // Both buttons are checked at this point, so the click shows its effect on the other one:
        // an automatic radio button clears the rest of its group. SetCheck bypasses that logic.
        click(dlg, kRising);
        EXPECT_EQ(rising.GetCheck(), BST_CHECKED);
        EXPECT_EQ(falling.GetCheck(), BST_UNCHECKED);
        click(dlg, kCheck);
        CButton check;
        check.Attach(dlg.GetDlgItem(kCheck)->m_hWnd);
        EXPECT_EQ(check.GetCheck(), BST_CHECKED);
        rising.Detach();
        falling.Detach();
        check.Detach();
    });
}

TEST(Dialog, TheSliderNotifiesMovesButNotItsOwnSetters) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    TestDialog dlg(t);
    runModal(dlg, [&] {
        auto* slider = dynamic_cast<CSliderCtrl*>(dlg.GetDlgItem(kSlider));
        ASSERT_NE(slider, nullptr);
        slider->SetRange(0, 100, FALSE);
        slider->SetPos(30);
        // Delivers whatever the setters might have queued, so that the empty event list below
        // really means no notification was sent.
        pumpPending();
        EXPECT_EQ(slider->GetRangeMin(), 0);
        EXPECT_EQ(slider->GetRangeMax(), 100);
        EXPECT_EQ(slider->GetPos(), 30);
        EXPECT_TRUE(dlg.events.empty());
        slider->SetFocus();
        // The right arrow moves by one line, from 30 to 31. Only the first event is compared
        // afterwards, since a key press can bring further notifications, such as the end of the
        // movement.
        pressKey(dlg, kSlider, kVkRight);
        EXPECT_EQ(slider->GetPos(), 31);
        ASSERT_FALSE(dlg.events.empty());
        // Every notification reaches the owner with the slider as its scroll bar, after the
        // position moved.
        EXPECT_EQ(dlg.events.front(), "hscroll " + std::to_string(SB_LINERIGHT) + " pos 31");
    });
}

TEST(Dialog, AFailedExchangeShowsTheBoxAndSelectsTheField) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    std::vector<std::string> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r.text + " | " + r.caption + " | " + std::to_string(r.type));
        return IDOK;
    });
    TestDialog dlg(t);
    // Must be set before the dialog opens, so that both bindings already take part in the opening
    // exchange.
    dlg.m_bWithValue = true;
    runModal(dlg, [&] {
        setText(dlg, kField, "数値でない");
        EXPECT_EQ(dlg.UpdateData(TRUE), FALSE);
        EXPECT_EQ(focusedControl(dlg), kField);
        // Starting from -1 makes the check fail if the selection is never filled in.
        int start = -1, end = -1;
        win32::selection(nativeOf(dlg.GetDlgItem(kField)->m_hWnd), &start, &end);
        EXPECT_EQ(start, 0);
        // The whole text is selected, counted in characters: 数値でない has 5, though it takes 10 bytes
        // in CP932.
        EXPECT_EQ(end, 5);
        EXPECT_EQ(dlg.m_strField, J("数値でない"));  // read before the failing binding
    });
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Please enter a number. | windows_platform_tests | 48"}));
}

TEST(Dialog, TheOwnerIsDisabledWhileItsTimersAndPostedMessagesGoOn) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    struct Owner : TestDialog {
        using TestDialog::TestDialog;
        int ticks = 0;
        int posted = 0;
        // Counts and then passes every message on, so the dialog behaves as it would without the
        // counters.
        LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
            if (message == WM_TIMER && w == 7) ++ticks;
            if (message == WM_USER + 5) ++posted;
            return TestDialog::WindowProc(message, w, l);
        }
    } owner(t);
    runModal(owner, [&] {
        owner.SetTimer(7, 10, nullptr);
        TestDialog inner(t, &owner);
        // Has to exist before DoModal, which does not return until the inner dialog ends. The body
        // runs inside that modal loop, and its EndDialog is what lets DoModal return IDOK.
        WhenModal innerRun([&](CDialog&) {
            EXPECT_FALSE(owner.IsWindowEnabled());
            // The timer may have ticked before the inner dialog opened. Counting three more ticks
            // from here proves that it goes on while the owner is disabled.
            const int before = owner.ticks;
            // Posting only queues the message, so the thread can be joined before any message is
            // handled. The owner receives it during the pumping below.
            std::thread poster([&] { EXPECT_TRUE(PostMessage(owner.m_hWnd, WM_USER + 5, 0, 0)); });
            poster.join();
            EXPECT_TRUE(pumpUntil([&] { return owner.ticks >= before + 3 && owner.posted == 1; }));
            inner.EndDialog(IDOK);
        });
        EXPECT_EQ(inner.DoModal(), IDOK);
        EXPECT_TRUE(owner.IsWindowEnabled());
        EXPECT_TRUE(owner.KillTimer(7));
        EXPECT_FALSE(owner.KillTimer(7));  // stopping a timer that does not run
    });
}

// A wait for work elsewhere goes on with the messages, and gives up once the main window ends.
TEST(Dialog, AWaitForWorkElsewhereRunsTheMessagesAndEndsWithTheMainWindow) {
    using namespace std::chrono_literals;
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    struct Owner : TestDialog {
        using TestDialog::TestDialog;
        std::atomic<bool> workDone{false};
        LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
            if (message == WM_USER + 6) workDone = true;  // the work ends only through a message
            // Ends the main window from within a wait, as an exit chosen by the user would.
            if (message == WM_TIMER && w == 8) EndDialog(IDCANCEL);
            return TestDialog::WindowProc(message, w, l);
        }
    } owner(t);
    CWinApp made("wait");  // the binary's own application object if it has one, else this one
    CWinApp& app = *AfxGetApp();
    // Restored after the run, because the owner is local to this test and the application object
    // outlives it.
    CWnd* const mainBefore = app.m_pMainWnd;
    app.m_pMainWnd = &owner;
    // Sleeps for one slice at most and then looks again, so the wait regains control regularly and
    // can handle messages between two polls.
    const auto pollDone = [&](std::chrono::milliseconds slice) {
        if (owner.workDone) return true;
        std::this_thread::sleep_for(slice);
        return owner.workDone.load();
    };
    // Both results start as the opposite of what is expected, so the test fails if the body never
    // runs.
    bool first = false;
    bool second = true;
    std::chrono::steady_clock::duration waited{};
    runModal(owner, [&] {
        std::thread poster([&] { PostMessage(owner.m_hWnd, WM_USER + 6, 0, 0); });
        poster.join();
        first = quorvel::waitWithMessages(pollDone, 10s);
        // Nothing sets the flag again, so the second wait can end only through its time limit or
        // the end of the main window.
        owner.workDone = false;
        owner.SetTimer(8, 20, nullptr);  // the exit, during the next wait
        const auto begin = std::chrono::steady_clock::now();
        // The limit of 30 s is far above the 10 s allowed below, which separates giving up with
        // the window, after about 20 ms, from merely running out of time.
        second = quorvel::waitWithMessages(pollDone, 30s);
        waited = std::chrono::steady_clock::now() - begin;
        owner.KillTimer(8);
    });
    app.m_pMainWnd = mainBefore;
    EXPECT_TRUE(first) << "the posted message was handled during the wait";
    EXPECT_FALSE(second);
    EXPECT_LT(waited, 10s) << "the wait went on after the main window had ended";
}

TEST(Dialog, PostsToADialogThatIsGoneFailAndTheHandleIsNeverReused) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    // Outlives the dialog on purpose, so the old handle can be tried after its window is gone.
    HWND first = kNoWindow;
    {
        TestDialog dlg(t);
        runModal(dlg, [&] { first = dlg.m_hWnd; });
        EXPECT_EQ(dlg.m_hWnd, kNoWindow);
    }
    // Starts as TRUE, so only a post that really reports failure passes the check.
    std::atomic<BOOL> posted{TRUE};
    std::thread other([&] { posted = PostMessage(first, WM_USER + 1, 0, 0); });
    other.join();
    EXPECT_EQ(posted.load(), FALSE);
    TestDialog again(t);
    runModal(again, [&] { EXPECT_NE(again.m_hWnd, first); });
}

TEST(Dialog, TextsTravelAsCp932) {
    const DialogTemplate t = testTemplate("MS UI Gothic", 9);
    TestDialog dlg(t);
    runModal(dlg, [&] {
        CWnd* log = dlg.GetDlgItem(kLog);
        // For ～ and －, code page 932 and other Shift_JIS tables differ in the Unicode characters
        // they assign. A conversion through the wrong table would show up here.
        const std::string lines = J("一行目～\r\n二行目－\r\n");
        log->SetWindowText(lines);
        EXPECT_EQ(log->GetWindowText(), lines);
        EXPECT_EQ(text(dlg, kLog), "一行目～\r\n二行目－\r\n");
        // A label grows to a text longer than its template box, as far as the dialog reaches.
        CWnd* label = dlg.GetDlgItem(kLabel);
        label->SetWindowText(J("とても長いラベルの文字列"));
        int l, tp, r, b;
        win32::rectInParent(nativeOf(label->m_hWnd), &l, &tp, &r, &b);
        const DialogBaseUnits units = dialogBaseUnits(t.fontName, t.pointSize);
        // 20 by 8 is the size of kLabel's box in the template. The label starts at 110 of 200
        // units, so it has 90 units to grow into before it reaches the client edge checked below.
        EXPECT_GT(r - l, dialogUnitsToPixels(units, 0, 0, 20, 8).Width());
        CRect client;
        dlg.GetClientRect(&client);
        EXPECT_LE(r, client.right);
    });
}

}  // namespace
