// The main window's title.
#include <gtest/gtest.h>

#include "engine/window_title.h"
#include "platform/text_codec.h"

namespace quorvel {
namespace {

// The title is one fixed Japanese text, and a simulated board only adds a suffix after it.
TEST(WindowTitle, NamesTheProgramAndSaysWhenTheBoardIsSimulated) {
    EXPECT_EQ(windowTitle({.simulatedBoard = false}), J("DC電圧の異常検出（高速版）"));
    EXPECT_EQ(windowTitle({.simulatedBoard = true}), J("DC電圧の異常検出（高速版） - 模擬ボード"));
}

}  // namespace
}  // namespace quorvel
