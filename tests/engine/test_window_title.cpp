// The main window's title.
#include <gtest/gtest.h>

#include "engine/window_title.h"
#include "platform/text_codec.h"

namespace quorvel {
namespace {

TEST(WindowTitle, NamesTheProgramAndSaysWhenTheBoardIsSimulated) {
    EXPECT_EQ(windowTitle({.simulatedBoard = false, .limitOvers = std::nullopt}),
              J("DC電圧の異常検出（高速版）"));
    EXPECT_EQ(windowTitle({.simulatedBoard = true, .limitOvers = std::nullopt}),
              J("DC電圧の異常検出（高速版） - 模擬ボード"));
}

TEST(WindowTitle, CountsTheLimitOversAfterTheBoardsNote) {
    EXPECT_EQ(windowTitle({.simulatedBoard = false, .limitOvers = 0}),
              J("DC電圧の異常検出（高速版） - 0 件"));
    EXPECT_EQ(windowTitle({.simulatedBoard = true, .limitOvers = 12}),
              J("DC電圧の異常検出（高速版） - 模擬ボード - 12 件"));
}

}  // namespace
}  // namespace quorvel
