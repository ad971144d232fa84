// main() for the Win32 backend's test programs: the common controls as the program starts them,
// and after each test no dialog left over and no test hook left installed.
#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/message_box.h"
#include "platform/win32/window_table.h"

namespace {

class GuiHygiene : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        if (HWND left = quorvel::internal::newestDialog();
            left != kNoWindow && quorvel::internal::dialogRunning(left)) {
            ADD_FAILURE() << "a modal dialog outlived the test";
        }
        quorvel::setMessageBoxHandler({});
        quorvel::setHelpEngine({});
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    testing::UnitTest::GetInstance()->listeners().Append(new GuiHygiene);
    return RUN_ALL_TESTS();
}
