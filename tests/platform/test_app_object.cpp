// The application object, the common controls' record and the message box's rules, which every
// backend shares: this source is built into the platform tests of each backend
// (QUORVEL_TEST_PROGRAM names the test program).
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

struct CommonControlsCase {
    const char* description;
    bool present;
    DWORD size;
    DWORD classes;
    BOOL expected;
};
class CommonControls : public testing::TestWithParam<CommonControlsCase> {};
// A record of the right size; on the window system it is the system's own check.
TEST_P(CommonControls, AcceptOnlyAWellFormedRecord) {
    const auto& c = GetParam();
    const INITCOMMONCONTROLSEX record{c.size, c.classes};
    EXPECT_EQ(InitCommonControlsEx(c.present ? &record : nullptr), c.expected) << c.description;
}
std::vector<CommonControlsCase> commonControlsCases() {
    std::vector<CommonControlsCase> rows{
        {"Windows 95 classes", true, 8, ICC_WIN95_CLASSES, TRUE},
        {"one known class", true, 8, 0x4000, TRUE},
        {"no record", false, 8, ICC_WIN95_CLASSES, FALSE},
        {"size too large", true, 12, ICC_WIN95_CLASSES, FALSE},
        {"size zero", true, 0, ICC_WIN95_CLASSES, FALSE},
    };
#ifndef _WIN32
    // Our stand-in's own rule; on the window system the check is the system's.
    rows.push_back({"unknown class bit", true, 8, 0x00010000, FALSE});
#endif
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Table, CommonControls, testing::ValuesIn(commonControlsCases()));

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
