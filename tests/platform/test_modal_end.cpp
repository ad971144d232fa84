// The program's end with modal windows open: the innermost is closed first, as its cancel would
// (a dialog by its cancel path, a message box by its only button), one at a time, each once;
// the main window's own loop is left to its 終了.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/common/backend.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "tests/support/gui_modal.h"

namespace {

using quorvel::internal::cancelInnermostModalLoop;

const DialogTemplate kSettingsLike{
    129,
    "settings",
    120,
    60,
    "MS UI Gothic",
    9,
    kPopup | kCaption | kSysMenu | kModalFrame,
    {{ControlKind::DefPushButton, IDOK, "OK", 10, 40, 40, 14, kTabStop},
     {ControlKind::PushButton, IDCANCEL, "キャンセル", 60, 40, 40, 14, kTabStop}}};

class SettingsLikeDlg : public CDialog {
public:
    SettingsLikeDlg() : CDialog(kSettingsLike) {}
    std::vector<std::string>* steps = nullptr;
    void OnOK() override {
        steps->push_back("OK");
        CDialog::OnOK();
    }
    void OnCancel() override {
        steps->push_back("cancel");
        CDialog::OnCancel();
    }
};

TEST(EndWithModalWindows, TheInnermostGoesFirstAsItsCancelWould) {
    std::vector<std::string> steps;
    SettingsLikeDlg dialog;
    dialog.steps = &steps;
    quorvel::test::ModalDriver onDialog([&](QWidget*) {
        quorvel::test::ModalDriver onBox([&](QWidget*) {
            steps.push_back(cancelInnermostModalLoop() ? "box asked" : "nothing to ask");
            // Asked again before its loop has returned: still open, not pressed twice.
            steps.push_back(cancelInnermostModalLoop() ? "box still going" : "gone");
        });
        steps.push_back("box returned " + std::to_string(AfxMessageBox("Please enter a number.")));
        steps.push_back(cancelInnermostModalLoop() ? "dialog asked" : "nothing to ask");
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(cancelInnermostModalLoop()) << "no modal window is left";
    const std::vector<std::string> expected = {"box asked", "box still going",
                                               "box returned " + std::to_string(IDOK), "cancel",
                                               "dialog asked"};
    EXPECT_EQ(steps, expected);
}

TEST(EndWithModalWindows, TheMainWindowsLoopIsLeftToItsExit) {
    std::vector<std::string> steps;
    SettingsLikeDlg main;
    main.steps = &steps;
    CWinApp* app = AfxGetApp();
    ASSERT_NE(app, nullptr);
    CWnd* const before = app->m_pMainWnd;
    app->m_pMainWnd = &main;
    bool asked = true;
    quorvel::test::ModalDriver onMain([&](QWidget*) {
        asked = cancelInnermostModalLoop();
        main.EndDialog(IDOK);
    });
    EXPECT_EQ(main.DoModal(), IDOK);
    app->m_pMainWnd = before;
    EXPECT_FALSE(asked) << "the main window is no modal window to close first";
    EXPECT_TRUE(steps.empty());
}

}  // namespace
