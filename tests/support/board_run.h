// The main dialog on the simulated board with a manual clock, in a private current folder (where
// the capture file lands), for the whole-run tests of every backend.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/clock.h"
#include "device/simulated_board.h"
#include "engine/quorvel_dlg.h"
#include "tests/support/recording_driver.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {

class BoardRunTest : public testing::Test {
protected:
    std::string text(int id) const { return dlg.GetDlgItem(id)->GetWindowText(); }
    void advance(Clock::Duration step) {
        clock->advance(step);
        board.waitForIdle();
    }

    TempCwd cwd{"quorvel-board"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // 2.5 V, and from 0.5 s on a 30 ms step to 11 V every 3 s.
    SimulatedBoard board{SimulatedBoardOptions{
        .clock = clock,
        .poster = [](HWND h, UINT m, WPARAM w, LPARAM l) { ::PostMessage(h, m, w, l); },
        .signalSetting = "dc=2.5;pulse=8.5,period=3,width=0.03,start=0.5",
        .faultSetting = "",
    }};
    ScopedAioDriver scoped{board};
    CQuorvelDlg dlg;
};

}  // namespace quorvel::test
