// The main window's title: the program's name, then what the operator must see at a glance (that
// the board is simulated, so its data never pass for a real input; while the station re-arms by
// itself, the shift's count of limit-overs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

struct WindowTitleParts {
    bool brokerDown = false;  // a broker is set and its link is down or refused
    bool simulatedBoard = false;
    std::optional<std::uint64_t> limitOvers;  // none: no count shown
};

// CP932: "DC電圧の異常検出（高速版）", then " - ブローカー未接続" while the broker link is down,
// then " - 模擬ボード" on the simulated board, then
// " - N 件" when the limit-overs are counted.
std::string windowTitle(const WindowTitleParts& parts);

}  // namespace quorvel
