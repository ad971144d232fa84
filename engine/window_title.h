// The main window's title: the program's name, then what the operator must see at a glance (that
// the board is simulated, so its data never pass for a real input).
#pragma once

#include <string>

namespace quorvel {

struct WindowTitleParts {
    bool simulatedBoard = false;
};

// CP932: "DC電圧の異常検出（高速版）", then " - 模擬ボード" on the simulated board.
std::string windowTitle(const WindowTitleParts& parts);

}  // namespace quorvel
