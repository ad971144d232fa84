// The application object and the message box's rules, which every backend shares: this source is
// built into the platform tests of each backend (QUORVEL_TEST_PROGRAM names the test program).
#include <gtest/gtest.h>

#include <vector>

#include "platform/app.h"
#include "platform/icon.h"
#include "platform/message_box.h"

namespace {

// The test program's application object; like the program's, its table maps the help command.
class TestApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()
TestApp theTestApp;

TEST(Application, IsTheOneGlobalObjectNamedAfterTheExecutable) {
    EXPECT_EQ(AfxGetApp(), &theTestApp);
    EXPECT_EQ(theTestApp.AppName(), QUORVEL_TEST_PROGRAM);
    EXPECT_EQ(AfxGetAppName(), QUORVEL_TEST_PROGRAM);
    EXPECT_EQ(CWinApp("Named").AppName(), "Named");
}

TEST(Application, RegistryKeyIsKeptOnly) {
    CWinApp& app = *AfxGetApp();
    app.SetRegistryKey("Local AppWizard-Generated Applications");
    EXPECT_EQ(app.RegistryKey(), "Local AppWizard-Generated Applications");
}

TEST(Application, IconsLoadByNumber) {
    RegisterIconResource(
        IconResource{77, {{'x', RGB(255, 0, 0), false}, {'.', 0, true}}, {"x.", ".x"}});
    EXPECT_NE(theTestApp.LoadIcon(77), kNoIcon);
    EXPECT_EQ(theTestApp.LoadIcon(78), kNoIcon);
}

TEST(MessageBox, HandlerSeesTextCaptionAndTheDefaultIcon) {
    std::vector<quorvel::MessageBoxRecord> boxes;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        boxes.push_back(r);
        return IDOK;
    });
    EXPECT_EQ(AfxMessageBox("Please enter an integer."), IDOK);
    EXPECT_EQ(AfxMessageBox("stop", MB_ICONSTOP), IDOK);
    quorvel::setMessageBoxHandler(nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer.");
    EXPECT_EQ(boxes[0].caption, QUORVEL_TEST_PROGRAM);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION) << "a plain OK box gets the exclamation";
    EXPECT_EQ(boxes[1].type, MB_ICONSTOP);
}

}  // namespace
