// A CAIO.DLL of our own for the tests: the simulated board (steady clock, QUORVEL_SIGNAL and
// QUORVEL_FAULTS from the environment) behind the 18 exported functions, with the signatures the
// program's loader expects of the board maker's library. The end message goes to the system's
// window given to AioSetAiEvent, posted from the board's own thread.
#include <cstdint>
#include <mutex>
#include <vector>

#include "device/aio_functions.h"
#include "device/simulated_board.h"
#include "platform/win32/native.h"

namespace {

// Windows given to AioSetAiEvent; the board holds a number for each (its index + 1), since it
// speaks the framework's handle numbers.
std::mutex g_windowsLock;
std::vector<void*> g_windows;

HWND numberFor(void* window) {
    if (!window) return kNoWindow;
    std::lock_guard guard(g_windowsLock);
    for (std::size_t i = 0; i < g_windows.size(); ++i) {
        if (g_windows[i] == window) return static_cast<HWND>(static_cast<std::uint32_t>(i + 1));
    }
    g_windows.push_back(window);
    return static_cast<HWND>(static_cast<std::uint32_t>(g_windows.size()));
}

void postToWindow(HWND number, UINT message, WPARAM wParam, LPARAM lParam) {
    void* window = nullptr;
    {
        std::lock_guard guard(g_windowsLock);
        const auto i = static_cast<std::size_t>(number);
        if (i == 0 || i > g_windows.size()) return;
        window = g_windows[i - 1];
    }
    quorvel::win32::postMessage(window, message, wParam, lParam);
}

quorvel::SimulatedBoard& board() {
    // Never destroyed: the process may end with the board still sampling, and its thread must not
    // be joined while the system unloads the library.
    static auto* b = new quorvel::SimulatedBoard(quorvel::SimulatedBoardOptions{
        .clock = std::make_shared<quorvel::SteadyClock>(),
        .poster = &postToWindow,
        .signalSetting = std::nullopt,
        .faultSetting = std::nullopt,
    });
    return *b;
}

}  // namespace

// Every function straight through to the board, except AioSetAiEvent, which takes the system's
// window and is written out below. The row of that function is told apart by a probe: only it has
// a QUORVEL_CAIO_DLL_SPECIAL_ macro, which turns the selector's second argument into "skip".
#define QUORVEL_CAIO_DLL_SPECIAL_SetAiEvent ~, QUORVEL_CAIO_DLL_SKIP,
#define QUORVEL_CAIO_DLL_SECOND(a, b, ...) b
#define QUORVEL_CAIO_DLL_SECOND_(...) QUORVEL_CAIO_DLL_SECOND(__VA_ARGS__)
#define QUORVEL_CAIO_DLL_SELECT(Name) \
    QUORVEL_CAIO_DLL_SECOND_(QUORVEL_CAIO_DLL_SPECIAL_##Name, QUORVEL_CAIO_DLL_PLAIN, ~)
#define QUORVEL_CAIO_DLL_SKIP(...)
#define QUORVEL_CAIO_DLL_PLAIN(result, Name, method, params, args) \
    extern "C" __declspec(dllexport) result Aio##Name params { return board().method args; }
#define QUORVEL_CAIO_DLL_EXPORT(result, Name, method, params, args) \
    QUORVEL_CAIO_DLL_SELECT(Name)(result, Name, method, params, args)
QUORVEL_AIO_FUNCTIONS(QUORVEL_CAIO_DLL_EXPORT)

extern "C" __declspec(dllexport) std::int32_t
    AioSetAiEvent(std::int16_t id, void* hWnd, std::int32_t eventMask) {
    return board().setAiEvent(id, numberFor(hWnd), eventMask);
}
