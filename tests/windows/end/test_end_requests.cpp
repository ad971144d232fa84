// The system's own requests to end the program (the end of the session, a console's control
// event) with the settings dialog open and its "Please enter a number." box over it: the box is
// pressed, the dialog cancelled, then 終了 runs (AioExit) and the program returns 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/quorvel_app.h"
#include "engine/quorvel_dlg.h"
#include "platform/message_box.h"
#include "tests/support/recording_driver.h"
#include "tests/windows/end/end_probe.h"
#include "tests/windows/support/win32_gui.h"
#include "ui/resource.h"
#include "ui/templates.h"

namespace quorvel::test {
namespace {

CQuorvelApp theApp;  // the program's own application object, whose start sets the end handler

std::string handleText(const CWnd* w) {
    return std::to_string(static_cast<std::uint32_t>(w->m_hWnd));
}

struct EndCase {
    const char* name;
    SystemEnd how;
};

class SystemEndUnderModalWindows : public testing::TestWithParam<EndCase> {
protected:
    static void SetUpTestSuite() { registerResources(); }
    RecordingDriver driver;
    ScopedAioDriver scoped{driver};
};

TEST_P(SystemEndUnderModalWindows, ClosesTheBoxThenTheDialogThenEnds) {
    std::vector<std::string> steps;
    std::string mainHandle;
    std::string settingsHandle;
    std::string logAtExit;
    auto aioExits = [&] { return std::to_string(driver.callCount("AioExit")); };
    setMessageBoxWatcher([&](const MessageBoxRecord& r) {
        steps.push_back("box shown: " + r.text + " (AioExit " + aioExits() + ")");
    });
    QueueWatch watch([&](const std::string& step) {
        if (step == "close " + settingsHandle) {
            steps.push_back("settings closed (AioExit " + aioExits() + ")");
        } else if (step == "close " + mainHandle) {
            steps.push_back("main closed (AioExit " + aioExits() + ")");
        } else if (step == "box OK") {
            steps.push_back("box OK (AioExit " + aioExits() + ")");
        }
    });
    std::unique_ptr<SystemEnder> ender;
    WhenModal onMain([&](CDialog& main) {
        mainHandle = handleText(&main);
        WhenModal settings([&](CDialog& config) {
            settingsHandle = handleText(&config);
            ender = std::make_unique<SystemEnder>(GetParam().how);
            setText(config, IDC_LOWER_LIMIT, "abc");
            postClick(config, IDOK);  // the box comes up; the dialog stays
        });
        postClick(main, IDC_LIMIT_ALARM);
        EXPECT_TRUE(pumpUntil([&] { return settings.ran() && !settings.open(); }));
        logAtExit = text(main, IDC_LOG);
        // A failing end would leave the main window open: it is ended here instead.
        if (!pumpUntil([&] { return !modalRunning(main); }, 5000)) {
            ADD_FAILURE() << "the main window was not ended";
            main.EndDialog(kEndedByTest);
        }
    });
    // As the program starts and ends: its application's start, then the exit code.
    EXPECT_EQ(AfxWinMain(0, nullptr), 0);
    ASSERT_TRUE(ender);
    ender->join();
    EXPECT_TRUE(ender->sawBox());
    EXPECT_FALSE(ender->windowsLeftOpen()) << "the end left a window open";
    if (GetParam().how == SystemEnd::SessionEnd) EXPECT_TRUE(ender->sessionAllowed());
    setMessageBoxWatcher(nullptr);

    const std::vector<std::string> expected = {
        "box shown: Please enter a number. (AioExit 0)", "box OK (AioExit 0)",
        "settings closed (AioExit 0)", "main closed (AioExit 1)"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(driver.callCount("AioExit"), 1);
    // The settings dialog ended by its cancel: the limits kept, its closing line written.
    EXPECT_NE(logAtExit.find("リミット・アラーム設定が正常終了しました。"),
              std::string::npos)
        << logAtExit;
}

INSTANTIATE_TEST_SUITE_P(Ends, SystemEndUnderModalWindows,
                         testing::Values(EndCase{"SessionEnd", SystemEnd::SessionEnd},
                                         EndCase{"ConsoleEvent", SystemEnd::ConsoleEvent}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
