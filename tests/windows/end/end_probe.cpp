#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "tests/windows/end/end_probe.h"

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/native.h"

namespace quorvel::test {
namespace {

HHOOK g_hook = nullptr;
std::function<void(const std::string&)> g_step;

std::wstring classOf(HWND w) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    return name;
}

LRESULT CALLBACK onTaken(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->hwnd && g_step) {
        if (msg->message == WM_COMMAND && classOf(msg->hwnd) == L"#32770") {
            g_step(LOWORD(msg->wParam) == IDOK ? "box OK" : "box other");
        } else if (msg->message == WM_CLOSE) {
            g_step("close " + std::to_string(GetWindowLongPtrW(msg->hwnd, GWLP_USERDATA)));
        }
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

std::vector<HWND> topLevelWindows(DWORD thread) {
    std::vector<HWND> windows;
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM out) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

HWND openBox(DWORD thread) {
    for (HWND w : topLevelWindows(thread)) {
        if (classOf(w) == L"#32770" && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

// Windows the end left open are closed (a box pressed, a dialog cancelled), so that a failing
// run ends instead of waiting for someone.
bool anyOpen(DWORD thread) {
    for (HWND w : topLevelWindows(thread)) {
        const std::wstring name = classOf(w);
        if ((name == L"#32770" || name == L"QuorvelDialog") && IsWindowVisible(w)) return true;
    }
    return false;
}

void closeIfLeft(DWORD thread, bool* left) {
    for (int i = 0; i < 1000 && anyOpen(thread); ++i) Sleep(5);
    for (HWND w : topLevelWindows(thread)) {
        const std::wstring name = classOf(w);
        if (!IsWindowVisible(w)) continue;
        if (name == L"#32770") {
            *left = true;
            PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (name == L"QuorvelDialog") {
            *left = true;
            PostMessageW(w, WM_CLOSE, 0, 0);
        }
    }
}

}  // namespace

QueueWatch::QueueWatch(std::function<void(const std::string&)> step) {
    g_step = std::move(step);
    g_hook = SetWindowsHookExW(WH_GETMESSAGE, onTaken, nullptr, GetCurrentThreadId());
}

QueueWatch::~QueueWatch() {
    if (g_hook) UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    g_step = nullptr;
}

struct SystemEnder::State {
    std::thread thread;
    bool sawBox = false;
    bool allowed = true;
    bool boxLeft = false;
    std::atomic<bool> finished{false};
};

SystemEnder::SystemEnder(SystemEnd how) : m_state(std::make_unique<State>()) {
    const DWORD windowThread = GetCurrentThreadId();
    m_state->thread = std::thread([how, windowThread, s = m_state.get()] {
        struct Finish {
            State* s;
            DWORD to;
            ~Finish() {
                s->finished = true;
                PostThreadMessageW(to, WM_NULL, 0, 0);  // wakes the wait below
            }
        } finish{s, windowThread};
        // A helper thread looking for a window, not a wait for the board.
        for (int i = 0; i < 2000 && !s->sawBox; ++i) {
            s->sawBox = openBox(windowThread) != nullptr;
            if (!s->sawBox) Sleep(5);
        }
        if (!s->sawBox) return;
        if (how == SystemEnd::ConsoleEvent) {
            quorvel::win32::requestEnd();
            closeIfLeft(windowThread, &s->boxLeft);
            return;
        }
        const std::vector<HWND> windows = topLevelWindows(windowThread);
        for (HWND w : windows) {
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                     5000, &answer) ||
                answer == FALSE) {
                s->allowed = false;
            }
        }
        for (HWND w : windows) {
            DWORD_PTR ignored = 0;
            if (IsWindow(w))
                SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                                    &ignored);

        }
    });
}

SystemEnder::~SystemEnder() { join(); }

void SystemEnder::join() {
    // Its messages to this thread's windows are answered meanwhile.
    quorvel::win32::pumpMessages([s = m_state.get()] { return s->finished.load(); }, 15000);
    if (m_state->thread.joinable()) m_state->thread.join();
}

bool SystemEnder::sawBox() const { return m_state->sawBox; }
bool SystemEnder::sessionAllowed() const { return m_state->allowed; }
bool SystemEnder::windowsLeftOpen() const { return m_state->boxLeft; }

}  // namespace quorvel::test
