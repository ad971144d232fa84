// The main window and the settings dialog on the window system: start-up state, the dialog
// manager's keys in the main window, and the settings dialog driven as an operator does it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/quorvel_app.h"
#include "engine/quorvel_dlg.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "tests/support/recording_driver.h"
#include "tests/windows/support/win32_gui.h"
#include "ui/resource.h"
#include "ui/templates.h"

namespace quorvel::test {
namespace {

// The tests write window text in code page 932 but compare the text they read with UTF-8 literals,
// so only strings given to SetWindowText pass through here.
std::string cp(const char* utf8) { return cp932FromUtf8(utf8); }

CQuorvelApp theApp;  // the program's own application object (its table maps the help command)

// gtest builds a new fixture for each test, so recorded driver calls and dialog values never carry
// over. The member order matters: `scoped` refers to `driver`, and `dlg` is destroyed first, while
// both still exist.
class MainWindow : public testing::Test {
protected:
    // The icon is looked up by number, so it has to be registered before the first dialog opens.
    // Derived fixtures inherit this function and gtest runs it once for each suite, so the
    // registration is repeated within one process.
    static void SetUpTestSuite() { registerResources(); }
    RecordingDriver driver;
    ScopedAioDriver scoped{driver};
    CQuorvelDlg dlg;
};

TEST_F(MainWindow, StartsWithTheDefaultsAndTheFocusOnInitialize) {
    runModal(dlg, [&] {
        EXPECT_EQ(text(dlg, IDC_DEVICE_NAME), "AIO000");
        EXPECT_EQ(text(dlg, IDC_LOG), "");
        // The template gives this control a text of its own, so the empty string shows that the
        // dialog's start-up value has replaced it.
        EXPECT_EQ(text(dlg, IDC_STATUS), "");
        EXPECT_EQ(text(dlg, IDC_UPPER_LABEL), "10.000V");
        EXPECT_EQ(text(dlg, IDC_LOWER_LABEL), "-10.000V");
        // Number 0 is no control here: it reads the caption of the window itself.
        EXPECT_EQ(text(dlg, 0), "DC電圧の異常検出（高速版）");
        EXPECT_EQ(focusedControl(dlg), IDC_INITIALIZE);
        EXPECT_NE(dlg.GetIcon(TRUE), kNoIcon);
    });
}

struct KeyCase {
    const char* description;
    int focus;
    unsigned key;
    // What runModal returns: IDOK or IDCANCEL when the key closes the window, kEndedByTest when
    // the window is still open after the body.
    long long result;
    // With 0, the row also proves that the key did not press the initialize button on its way to
    // closing the window.
    int initializeCalls;
};

class MainWindowKeys : public MainWindow, public testing::WithParamInterface<KeyCase> {};

TEST_P(MainWindowKeys, FollowTheDialogManager) {
    const KeyCase& c = GetParam();
    const long long result = runModal(dlg, [&] {
        focusControl(dlg, c.focus);
        pressKey(dlg, c.focus, c.key);
    });
    // Both checks stand after runModal, because some keys close the window and its return value
    // exists only then.
    EXPECT_EQ(result, c.result) << c.description;
    EXPECT_EQ(driver.callCount("AioInit"), c.initializeCalls) << c.description;
}

// Enter must do two things: press a button that has the focus, and otherwise end the window with
// IDOK. The log is a multi-line edit, but its template style does not claim the Enter key, so it
// behaves like the device field.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowKeys,
    testing::Values(KeyCase{"Space on the initialize button runs it", IDC_INITIALIZE, kVkSpace,
                            kEndedByTest, 1},
                    KeyCase{"Enter on the initialize button runs it", IDC_INITIALIZE, kVkReturn,
                            kEndedByTest, 1},
                    KeyCase{"Enter in the device field is OK", IDC_DEVICE_NAME, kVkReturn, IDOK, 0},
                    KeyCase{"Enter in the log is OK", IDC_LOG, kVkReturn, IDOK, 0},
                    KeyCase{"Escape in the log cancels", IDC_LOG, kVkEscape, IDCANCEL, 0},
                    KeyCase{"Escape on a button cancels", IDC_FREE_RUN, kVkEscape, IDCANCEL, 0}));

// Enter on a focused push button runs that button's command, however the focus got there: the
// dialog manager makes a button the default one only when Tab moves the focus to it.
struct FocusCase {
    const char* description;
    std::function<void(CQuorvelDlg&)> moveFocus;  // to the stop button, or leaves it at start
    int button;
    const char* call;  // the driver call the button's command makes
    // Moving the focus can run the command by itself: the mouse click on the stop button already
    // makes one AioStopAi call, so Enter must bring the count from 1 to 2. The other rows go from
    // 0 to 1.
    int callsBeforeEnter;
};

class EnterOnTheFocusedButton : public MainWindow, public testing::WithParamInterface<FocusCase> {};

TEST_P(EnterOnTheFocusedButton, RunsItsCommand) {
    const FocusCase& c = GetParam();
    const long long result = runModal(dlg, [&] {
        c.moveFocus(dlg);
        // Lets messages left by the focus change be handled before the focus and the call count
        // are read.
        pumpPending();
        EXPECT_EQ(focusedControl(dlg), c.button) << c.description;
        EXPECT_EQ(driver.callCount(c.call), c.callsBeforeEnter) << c.description;
        pressKey(dlg, c.button, kVkReturn);
        EXPECT_EQ(driver.callCount(c.call), c.callsBeforeEnter + 1) << c.description;
        EXPECT_TRUE(nativeIsDefaultButton(dlg, c.button)) << c.description;
        // Leaving for an edit field has to take the default mark off the button again. If it
        // stayed, Enter in the field would press that button instead of ending the window with
        // IDOK.
        focusControl(dlg, IDC_DEVICE_NAME);
        pumpPending();
        EXPECT_FALSE(nativeIsDefaultButton(dlg, c.button))
            << c.description << ": the main window has no default button of its own";
    });
    // Enter taken as IDOK would have closed the window and returned IDOK, so this value shows that
    // only the button's command ran.
    EXPECT_EQ(result, kEndedByTest) << c.description << ": the window stayed open";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnterOnTheFocusedButton,
    testing::Values(
        FocusCase{"the first focus at start-up", [](CQuorvelDlg&) {}, IDC_INITIALIZE, "AioInit", 0},
        FocusCase{"a mouse click", [](CQuorvelDlg& d) { mouseClick(d, IDC_STOP); }, IDC_STOP,
                  "AioStopAi", 1},
        FocusCase{"the program setting it",
                  [](CQuorvelDlg& d) { d.GetDlgItem(IDC_STOP)->SetFocus(); }, IDC_STOP, "AioStopAi",
                  0},
        FocusCase{"Tab", [](CQuorvelDlg& d) { focusControl(d, IDC_STOP); }, IDC_STOP, "AioStopAi",
                  0},
        FocusCase{"the settings dialog closing",
                  [](CQuorvelDlg& d) {
                      // Set up before the click, so that it is waiting when the settings dialog
                      // comes up.
                      WhenModal settings([](CDialog& config) { click(config, IDCANCEL); });
                      mouseClick(d, IDC_LIMIT_ALARM);
                      // Both conditions are needed: open() is also false before the dialog has
                      // started, and ran() can be true while the dialog is still closing.
                      EXPECT_TRUE(pumpUntil([&] { return settings.ran() && !settings.open(); }));
                      d.GetDlgItem(IDC_STOP)->SetFocus();  // the focus was back on 1003
                  },
                  IDC_STOP, "AioStopAi", 0}));

// Closing the settings gives the focus back to the button that opened them, and Enter there must
// open them a second time, which makes `opened` 2.
TEST_F(MainWindow, EnterAfterTheSettingsDialogClosedOpensItAgain) {
    int opened = 0;
    runModal(dlg, [&] {
        {
            // The inner block ends the first hook before the second one is set up, so each serves
            // one opening.
            WhenModal settings([&](CDialog& config) {
                ++opened;
                click(config, IDCANCEL);
            });
            mouseClick(dlg, IDC_LIMIT_ALARM);
            EXPECT_TRUE(pumpUntil([&] { return settings.ran() && !settings.open(); }));
        }
        pumpPending();
        EXPECT_EQ(focusedControl(dlg), IDC_LIMIT_ALARM);
        WhenModal again([&](CDialog& config) {
            ++opened;
            click(config, IDCANCEL);
        });
        pressKey(dlg, IDC_LIMIT_ALARM, kVkReturn);
        EXPECT_TRUE(pumpUntil([&] { return again.ran() && !again.open(); }));
    });
    EXPECT_EQ(opened, 2);
}

// The log is written whole at every refresh; the window system's control is given only what was
// added when the text extends the one shown, and still shows its first lines, as a whole text
// would. It holds more than the edit control's default limit of 32767 characters.
TEST_F(MainWindow, TheLogTakesWhatWasAddedAndShowsItsFirstLines) {
    runModal(dlg, [&] {
        CWnd* log = dlg.GetDlgItem(IDC_LOG);
        ASSERT_NE(log, nullptr);
        auto firstVisible = [&] { return firstVisibleLine(dlg, IDC_LOG); };
        std::string whole;
        for (int i = 0; i < 4000; ++i) {
            whole += cp("行 ") + std::to_string(i) + "\r\n";
            if (i % 500 == 0) log->SetWindowText(whole);
        }
        log->SetWindowText(whole);
        EXPECT_GT(whole.size(), 32767u);
        // The text read back is UTF-8, so it is converted before it is compared with the code page
        // 932 original.
        EXPECT_EQ(cp(text(dlg, IDC_LOG).c_str()), whole);
        EXPECT_EQ(firstVisible(), 0);

        log->SetWindowText(cp("別の行\r\n"));  // no extension: written whole
        EXPECT_EQ(text(dlg, IDC_LOG), "別の行\r\n");
        setText(dlg, IDC_LOG, "打った");  // the operator's typing is not the text shown
        // This extends the last text written, but not what the control shows after the typing.
        // Appending just the new line would leave the typed text in place, so the whole text has
        // to be written.
        log->SetWindowText(cp("別の行\r\n次\r\n"));
        EXPECT_EQ(text(dlg, IDC_LOG), "別の行\r\n次\r\n");
    });
}

// Enter in the field ends the window with IDOK, and the member is read after the window has gone,
// so the value must have been copied during OK.
TEST_F(MainWindow, OkReadsTheTypedDeviceNameBack) {
    const long long result = runModal(dlg, [&] {
        setText(dlg, IDC_DEVICE_NAME, "AIO001");
        focusControl(dlg, IDC_DEVICE_NAME);
        pressKey(dlg, IDC_DEVICE_NAME, kVkReturn);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_strDeviceName, "AIO001");
}

class Settings : public MainWindow {
protected:
    // Opens the settings dialog with the button, runs `inside` in it, and returns once it closed.
    void withSettings(const std::function<void(CDialog&)>& inside) {
        // Must be called from inside a runModal body, as the click needs the main window. The hook
        // is local, so each call serves one opening of the dialog.
        WhenModal settings(inside);
        postClick(dlg, IDC_LIMIT_ALARM);
        EXPECT_TRUE(pumpUntil([&] { return settings.ran() && !settings.open(); }));
    }
};

// The held pre-trigger of 50 gives both labels, 50 and 100 - 50. The main window must be enabled
// again once the dialog has closed.
TEST_F(Settings, OpensWithTheHeldValuesAndTheFocusOnOk) {
    runModal(dlg, [&] {
        withSettings([&](CDialog& config) {
            EXPECT_EQ(config.TemplateId(), IDD_CONFIG_DIALOG);
            EXPECT_EQ(text(config, IDC_UPPER_LIMIT), "10");
            EXPECT_EQ(text(config, IDC_LOWER_LIMIT), "-10");
            EXPECT_EQ(text(config, IDC_ALARM_BIT), "0");
            EXPECT_EQ(text(config, IDC_PRETRIGGER_LABEL), "50%");
            EXPECT_EQ(text(config, IDC_POSTTRIGGER_LABEL), "50%");
            EXPECT_EQ(focusedControl(config), IDOK);
            EXPECT_FALSE(dlg.IsWindowEnabled()) << "the main window is disabled meanwhile";
            pressKey(config, IDOK, kVkEscape);
        });
        EXPECT_TRUE(dlg.IsWindowEnabled());
        // The dialog was left with Escape, so this log line follows a cancel as well as an OK.
        EXPECT_EQ(text(dlg, IDC_LOG), "リミット・アラーム設定が正常終了しました。\r\n");
    });
}

TEST_F(Settings, TheSliderMovesTheLabelsAndOkTakesTheTypedLimitsOver) {
    runModal(dlg, [&] {
        withSettings([&](CDialog& config) {
            focusControl(config, IDC_PRETRIGGER_SLIDER);
            // Each key press moves the slider by one: 50 - 20 = 30, which leaves 100 - 30 = 70 for
            // the other label.
            for (int i = 0; i < 20; ++i) pressKey(config, IDC_PRETRIGGER_SLIDER, kVkLeft);
            EXPECT_EQ(text(config, IDC_PRETRIGGER_LABEL), "30%");
            EXPECT_EQ(text(config, IDC_POSTTRIGGER_LABEL), "70%");
            setText(config, IDC_UPPER_LIMIT, "2.5");
            // Letters after a readable number are ignored, so this is taken as -2.5 and the main
            // window shows -2.500V.
            setText(config, IDC_LOWER_LIMIT, "-2.5abc");
            focusControl(config, IDC_UPPER_LIMIT);
            pressKey(config, IDC_UPPER_LIMIT, kVkReturn);  // the default button, OK
        });
        EXPECT_EQ(text(dlg, IDC_UPPER_LABEL), "2.500V");
        EXPECT_EQ(text(dlg, IDC_LOWER_LABEL), "-2.500V");
        EXPECT_EQ(dlg.m_nPreTrigger, 30);
        EXPECT_EQ(driver.calls().back(), "AioOutputDoBit(-1,0,0)");
    });
}

TEST_F(Settings, AnUnreadableLimitKeepsTheDialogOpenWithTheFocusInTheField) {
    std::vector<std::string> boxes;
    // Answers the box at once, so no real one waits for an operator. The handler refers to the
    // local `boxes`, and the test program's listener removes it when the test ends.
    setMessageBoxHandler([&](const MessageBoxRecord& r) {
        boxes.push_back(r.text + " | " + r.caption);
        return IDOK;
    });
    runModal(dlg, [&] {
        withSettings([&](CDialog& config) {
            setText(config, IDC_LOWER_LIMIT, "abc");
            click(config, IDOK);
            EXPECT_EQ(focusedControl(config), IDC_LOWER_LIMIT);
            EXPECT_TRUE(modalRunning(config));
            click(config, IDCANCEL);
        });
    });
    // One entry only: OK complained once, and the cancel that followed did not check the field
    // again.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Please enter a number. | windows_ui_tests"}));
    // The dialog was cancelled, so the main window keeps the limit it held before.
    EXPECT_EQ(dlg.m_fLowerLimit, -10.0f);
}

TEST_F(Settings, F1InTheSettingsAsksForItsOwnHelpContext) {
    std::vector<DWORD> contexts;
    setHelpEngine([&](const std::string&, DWORD context) {
        contexts.push_back(context);
        return true;
    });
    runModal(dlg, [&] {
        pressKey(dlg, IDC_INITIALIZE, kVkF1);
        withSettings([&](CDialog& config) {
            pressKey(config, IDOK, kVkF1);
            click(config, IDCANCEL);
        });
    });
    // A context is 0x20000 plus the template number: 102 gives 0x20066 for the main window and 129
    // gives 0x20081 for the settings, in the order the keys were pressed.
    EXPECT_EQ(contexts,
              (std::vector<DWORD>{0x20000 + IDD_QUORVEL_DIALOG, 0x20000 + IDD_CONFIG_DIALOG}));
}

}  // namespace
}  // namespace quorvel::test
