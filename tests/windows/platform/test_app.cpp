// The application object on the window system: its name, the common controls through the
// system's own InitCommonControlsEx, and the framework's message box.
#include <gtest/gtest.h>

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
    EXPECT_EQ(theTestApp.AppName(), "windows_platform_tests");
    EXPECT_EQ(AfxGetAppName(), "windows_platform_tests");
    EXPECT_EQ(CWinApp("Named").AppName(), "Named");
}

struct CommonControlsCase {
    const char* description;
    bool present;
    DWORD size;
    DWORD classes;
    BOOL expected;
};
class CommonControls : public testing::TestWithParam<CommonControlsCase> {};
// The system's own check: a record of the right size.
TEST_P(CommonControls, TakeOnlyAWellFormedRecord) {
    const auto& c = GetParam();
    const INITCOMMONCONTROLSEX record{c.size, c.classes};
    EXPECT_EQ(InitCommonControlsEx(c.present ? &record : nullptr), c.expected) << c.description;
}
INSTANTIATE_TEST_SUITE_P(
    Table, CommonControls,
    testing::Values(CommonControlsCase{"Windows 95 classes", true, 8, ICC_WIN95_CLASSES, TRUE},
                    CommonControlsCase{"one known class", true, 8, 0x4000, TRUE},
                    CommonControlsCase{"no record", false, 8, ICC_WIN95_CLASSES, FALSE},
                    CommonControlsCase{"size too large", true, 12, ICC_WIN95_CLASSES, FALSE},
                    CommonControlsCase{"size zero", true, 0, ICC_WIN95_CLASSES, FALSE}));

TEST(Application, IconsLoadByNumber) {
    RegisterIconResource(IconResource{77, {{'x', RGB(255, 0, 0), false}, {'.', 0, true}}, {"x.", ".x"}});
    EXPECT_NE(theTestApp.LoadIcon(77), kNoIcon);
    EXPECT_EQ(theTestApp.LoadIcon(78), kNoIcon);
}

TEST(MessageBox, CarriesTheApplicationsNameAndAPlainBoxGetsTheExclamationIcon) {
    std::vector<quorvel::MessageBoxRecord> shown;
    quorvel::setMessageBoxHandler([&](const quorvel::MessageBoxRecord& r) {
        shown.push_back(r);
        return IDOK;
    });
    EXPECT_EQ(AfxMessageBox("Please enter an integer."), IDOK);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "windows_platform_tests");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace
