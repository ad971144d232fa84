// The 18 driver functions: each forwards to the active driver.
#include "device/aio.h"

#include <atomic>

#include "device/aio_driver.h"
#include "device/simulated_board.h"
#include "platform/post_message.h"

namespace quorvel {

namespace {

std::atomic<AioDriver*> g_installed{nullptr};

// The program's board: steady clock, settings from the environment, the end message through the
// window layer's thread-safe PostMessage. Made on first use.
SimulatedBoard& programBoard() {
    static SimulatedBoard board(SimulatedBoardOptions{
        .clock = std::make_shared<SteadyClock>(),
        .poster = [](HWND hWnd, UINT message, WPARAM wParam,
                     LPARAM lParam) { ::PostMessage(hWnd, message, wParam, lParam); },
        .signalSetting = std::nullopt,
        .faultSetting = std::nullopt,
    });
    return board;
}

}  // namespace

AioDriver* setActiveAioDriver(AioDriver* driver) {
    return g_installed.exchange(driver, std::memory_order_acq_rel);
}

AioDriver& activeAioDriver() {
    AioDriver* driver = g_installed.load(std::memory_order_acquire);
    return driver != nullptr ? *driver : programBoard();
}

}  // namespace quorvel

using quorvel::activeAioDriver;

extern "C" {

#define QUORVEL_AIO_FORWARD(result, Name, method, params, args, inputs) \
    result Aio##Name params { return activeAioDriver().method args; }
QUORVEL_AIO_FUNCTIONS(QUORVEL_AIO_FORWARD)
#undef QUORVEL_AIO_FORWARD

}  // extern "C"
