// The application object on the window system: the common controls through the system's own
// InitCommonControlsEx (the rules every backend shares: tests/platform/test_app_object.cpp).
#include <gtest/gtest.h>

#include "platform/app.h"

namespace {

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

}  // namespace
