// The dialog manager's keys: Enter, Escape, Space, Tab order, Alt+F4 and the close box, replayed
// into real controls of a running modal dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "platform/dialog.h"
#include "tests/support/gui_modal.h"

namespace {

using quorvel::test::controlWidget;
using quorvel::test::ModalDriver;
using quorvel::test::pressKey;

// Template order is what the Tab test relies on: the disabled button, the static and the button
// without a tab stop sit between the real stops. With defaultIsB false no control is a
// DefPushButton, not even OK, so Enter in an edit has no default button to click; with true, 1002
// becomes the default and nothing else changes.
DialogTemplate keysTemplate(bool defaultIsB) {
    return DialogTemplate{
        150,
        "キー",
        200,
        150,
        "MS UI Gothic",
        9,
        kPopup | kCaption | kSysMenu | kModalFrame,
        {
            {ControlKind::PushButton, 1000, "A", 10, 10, 50, 14, kTabStop},
            {ControlKind::Edit, 1001, "", 10, 30, 80, 14, kTabStop | kBorder | kAutoHScroll},
            {ControlKind::Static, -1, "label", 100, 30, 40, 8, 0},
            {defaultIsB ? ControlKind::DefPushButton : ControlKind::PushButton, 1002, "B", 10, 50,
             50, 14, kTabStop},
            {ControlKind::PushButton, 1005, "disabled", 70, 50, 50, 14, kTabStop | kDisabled},
            {ControlKind::Edit, 1003, "", 10, 70, 150, 40,
             kTabStop | kMultiLine | kVScroll | kBorder | kAutoHScroll},
            {ControlKind::PushButton, 1004, "no tab stop", 70, 10, 50, 14, 0},
            {ControlKind::PushButton, IDOK, "OK", 10, 120, 40, 14, kTabStop},
            {ControlKind::PushButton, IDCANCEL, "Cancel", 60, 120, 40, 14, kTabStop},
        }};
}

// Records which handlers ran, in order, so a test can tell a click on a button from the OK or
// cancel path even when the dialog ends with the same result.
class KeysDlg : public CDialog {
public:
    explicit KeysDlg(const DialogTemplate& t) : CDialog(t) {}
    std::vector<std::string> events;
    // Recorded before the base handler runs, as in OnCancel, and the base call is still needed: it
    // is what ends the dialog with IDOK.
    void OnOK() override {
        events.push_back("OK");
        CDialog::OnOK();
    }
    void OnCancel() override {
        events.push_back("Cancel");
        CDialog::OnCancel();
    }
    // Records but does not end the dialog, and neither does OnB. After such a click the dialog is
    // still running and something else has to close it.
    void OnA() { events.push_back("A"); }
    void OnB() { events.push_back("B"); }
    DECLARE_MESSAGE_MAP()
};
// IDOK and IDCANCEL need no entries, as the virtual overrides above receive them. Buttons 1004 and
// 1005 have none either, so a click on them would leave no trace in events.
BEGIN_MESSAGE_MAP(KeysDlg, CDialog)
ON_BN_CLICKED(1000, &KeysDlg::OnA)
ON_BN_CLICKED(1002, &KeysDlg::OnB)
END_MESSAGE_MAP()

struct KeyCase {
    const char* description;
    bool defaultIsB;
    int focus;  // control that has the focus
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> events;  // Escape closes a dialog that stays open
    // What DoModal returns: IDOK when the key took the OK path, IDCANCEL when the key or the
    // closing Escape cancelled.
    long long result;
};

// The plain TESTs below share this name without using the fixture; gtest lists the parameterized
// cases apart from them, under the prefix Table/DialogKeys.
class DialogKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeys, ActAsTheWindowSystemsDialogManager) {
    const KeyCase& c = GetParam();
    const DialogTemplate t = keysTemplate(c.defaultIsB);
    KeysDlg dlg(t);
    // Has to be set up before DoModal, which blocks until the dialog ends; the callback runs
    // inside that call. It captures locals by reference, so they must outlive DoModal.
    ModalDriver driver([&](QWidget* modal) {
        QWidget* target = controlWidget(dlg, c.focus);
        target->setFocus();
        pressKey(target, c.key, c.modifiers);
        // A key that only clicked A or B leaves the dialog open, and without this Escape DoModal
        // would not return. Enter on A thus gives "A" then "Cancel". Enter that sends OK has
        // already closed the dialog, so no Escape follows and events holds just "OK".
        if (modal->isVisible()) pressKey(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.events, c.events);
}

// The click on A, then the cancel caused by the driver's closing Escape.
const std::vector<std::string> kAThenCancel = {"A", "Cancel"};
// Cases are named by position, case0 being the first row, because gtest names cannot hold the
// spaces in the descriptions. Inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogKeys,
    testing::Values(
        KeyCase{"Enter on a focused push button clicks it",
                false,
                1000,
                Qt::Key_Return,
                {},
                kAThenCancel,
                IDCANCEL},
        KeyCase{"keypad Enter too", false, 1000, Qt::Key_Enter, Qt::KeypadModifier, kAThenCancel,
                IDCANCEL},
        KeyCase{"Enter on the focused button beats the default button",
                true,
                1000,
                Qt::Key_Return,
                {},
                kAThenCancel,
                IDCANCEL},
        KeyCase{"Enter in a single-line edit without default button sends OK",
                false,
                1001,
                Qt::Key_Return,
                {},
                {"OK"},
                IDOK},
        KeyCase{
            "Enter in the multi-line edit sends OK", false, 1003, Qt::Key_Return, {}, {"OK"}, IDOK},
        KeyCase{"Enter in an edit clicks the default push button",
                true,
                1001,
                Qt::Key_Return,
                {},
                {"B", "Cancel"},
                IDCANCEL},
        KeyCase{"Enter in the multi-line edit clicks the default push button",
                true,
                1003,
                Qt::Key_Return,
                {},
                {"B", "Cancel"},
                IDCANCEL},
        KeyCase{"Enter on the focused OK button", false, IDOK, Qt::Key_Return, {}, {"OK"}, IDOK},
        KeyCase{"Escape in the multi-line edit cancels",
                false,
                1003,
                Qt::Key_Escape,
                {},
                {"Cancel"},
                IDCANCEL},
        KeyCase{
            "Escape on a button cancels", false, 1000, Qt::Key_Escape, {}, {"Cancel"}, IDCANCEL},
        KeyCase{"Space on a focused button clicks it",
                false,
                1000,
                Qt::Key_Space,
                {},
                kAThenCancel,
                IDCANCEL},
        KeyCase{"Alt+F4 takes the cancel path",
                false,
                1001,
                Qt::Key_F4,
                Qt::AltModifier,
                {"Cancel"},
                IDCANCEL}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DialogKeys, TabFollowsTheTemplatesTabStopsBothWays) {
    const DialogTemplate t = keysTemplate(false);
    KeysDlg dlg(t);
    std::vector<int> forward, backward;
    ModalDriver driver([&](QWidget*) {
        // Gives 0 when nothing has the focus, so a lost focus shows up as a wrong id in the
        // comparison.
        auto focusId = [] {
            CWnd* f = CWnd::GetFocus();
            return f ? f->GetDlgCtrlID() : 0;
        };
        forward.push_back(focusId());  // OnInitDialog returned TRUE: the first tab stop
        // Five presses go from 1000 to IDCANCEL and the sixth wraps to 1000, so forward holds
        // seven ids with the starting one.
        for (int i = 0; i < 6; ++i) {
            pressKey(QApplication::focusWidget(), Qt::Key_Tab);
            forward.push_back(focusId());
        }
        // Starts from 1000, where the forward run ended, so the first step back already has to
        // wrap to IDCANCEL.
        for (int i = 0; i < 3; ++i) {
            // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
            pressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward.push_back(focusId());
        }
        // Nothing pressed so far closes the dialog, so the callback ends it itself.
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    // The static, the disabled button and the button without a tab stop are skipped; Tab in the
    // multi-line edit moves on instead of inserting a tab.
    EXPECT_EQ(forward, (std::vector<int>{1000, 1001, 1002, 1003, IDOK, IDCANCEL, 1000}));
    EXPECT_EQ(backward, (std::vector<int>{IDCANCEL, IDOK, 1003}));
}

// Two groups: the buttons and the edit, then a radio group that begins at its caption and has
// no tab stops. An arrow key on a button moves round its own group only.
TEST(DialogKeys, ArrowKeysOnAButtonStayInItsGroup) {
    // The kGroup style on the static ends the first group just before it, leaving IDOK, IDCANCEL,
    // 1010 and 1011. A wrap that ignored groups would go from IDOK back to 1013 instead of 1011.
    const DialogTemplate t{
        151,
        "グループ",
        200,
        100,
        "MS UI Gothic",
        9,
        kPopup | kCaption | kSysMenu | kModalFrame,
        {
            {ControlKind::PushButton, IDOK, "OK", 10, 10, 40, 14, kTabStop},
            {ControlKind::PushButton, IDCANCEL, "Cancel", 60, 10, 40, 14, kTabStop},
            {ControlKind::AutoCheckBox, 1010, "check", 10, 30, 60, 10, kTabStop},
            {ControlKind::Edit, 1011, "", 80, 30, 40, 14, kTabStop | kBorder | kAutoHScroll},
            {ControlKind::Static, -1, "edge", 10, 50, 30, 8, kGroup},
            {ControlKind::AutoRadioButton, 1012, "rising", 50, 50, 40, 10, 0},
            {ControlKind::AutoRadioButton, 1013, "falling", 100, 50, 40, 10, 0},
        }};
    struct Step {
        int from;
        int key;
        int to;
    };
    // Up and Left go back in template order, Down and Right go forward. No step starts in the
    // edit, as the rule tested is the one for buttons.
    const Step steps[] = {
        {IDOK, Qt::Key_Up, 1011},  // round to the group's last control, not to a radio button
        {IDOK, Qt::Key_Left, 1011},
        {IDOK, Qt::Key_Down, IDCANCEL},
        {IDCANCEL, Qt::Key_Right, 1010},
        {1010, Qt::Key_Down, 1011},
        {1010, Qt::Key_Up, IDCANCEL},
    };
    CDialog dlg(t);
    std::vector<int> reached;
    ModalDriver driver([&](QWidget*) {
        for (const Step& s : steps) {
            // Focus is set afresh for each step, so one wrong move does not upset the steps after
            // it.
            controlWidget(dlg, s.from)->setFocus();
            pressKey(QApplication::focusWidget(), s.key);
            CWnd* f = CWnd::GetFocus();
            // An id is stored even when the focus is lost, which keeps reached in line with steps.
            reached.push_back(f ? f->GetDlgCtrlID() : 0);
        }
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    std::vector<int> expected;
    for (const Step& s : steps) expected.push_back(s.to);
    EXPECT_EQ(reached, expected);
}

TEST(DialogKeys, TabIntoAnEditSelectsItsText) {
    const DialogTemplate t = keysTemplate(false);
    KeysDlg dlg(t);
    QString selected;
    ModalDriver driver([&](QWidget*) {
        // The text is set while the focus is still on 1000, the first tab stop, so the selection
        // read below must come from the Tab that enters the edit.
        dlg.GetDlgItem(1001)->SetWindowText("AIO000");
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        // The cast is unchecked and relies on 1001 being a single-line edit. The selection is
        // copied out before the dialog ends.
        selected = static_cast<QLineEdit*>(controlWidget(dlg, 1001))->selectedText();
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(selected, "AIO000");
}

TEST(DialogClose, CloseBoxAndPostedCloseTakeTheCancelPath) {
    const DialogTemplate t = keysTemplate(false);
    for (bool posted : {false, true}) {
        // A new dialog for each way of closing, so events starts empty and the second pass cannot
        // see the first one's "Cancel".
        KeysDlg dlg(t);
        ModalDriver driver([&](QWidget* modal) {
            if (posted) {
                // Checks that the message was accepted; the dialog's own loop, still running in
                // DoModal, then has to act on it.
                EXPECT_TRUE(dlg.PostMessage(WM_CLOSE));
            } else {
                quorvel::test::closeWindow(modal);
            }
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Exactly one entry: closing without OnCancel, or running it twice, would fail here even
        // though the result is IDCANCEL.
        EXPECT_EQ(dlg.events, std::vector<std::string>{"Cancel"});
    }
}

}  // namespace
