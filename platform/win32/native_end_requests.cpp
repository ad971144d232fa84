// The system's own requests to end the program: the end of the session (log-off, shut-down) and,
// for a program with a console, the console's control events. Each is handed to the window thread.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/native.h"

namespace quorvel::win32 {
namespace {

constexpr wchar_t kEndClass[] = L"QuorvelEndRequests";
constexpr UINT kRequestMessage = WM_APP + 0x35;
constexpr UINT_PTR kStepTimer = 1;
// The system ends a console program this long after a close, log-off or shut-down event at the
// latest; the handler holds the process for a little less, so that the program's own end ends it.
constexpr DWORD kConsoleHold = 4500;
// How long the end of a session waits for the program's end before it lets the system go on.
constexpr int kSessionEndBound = 4500;

HWND g_window = nullptr;
EndRequestTaker g_take = nullptr;
EndRequestDone g_done = nullptr;

LRESULT CALLBACK endWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRequestMessage:
            if (g_take) g_take(EndRequestKind::Queued);
            return 0;
        case WM_TIMER:
            if (wParam == kStepTimer) {
                KillTimer(window, kStepTimer);
                if (g_take) g_take(EndRequestKind::Again);
            }
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // the program can end: it does so at WM_ENDSESSION
        case WM_ENDSESSION:
            // The session ends once every window has returned from this: the program's whole
            // end runs here, the modal windows below on the stack closed as by their cancel.
            if (wParam != FALSE && g_take && g_done) {
                g_take(EndRequestKind::SessionEnd);
                pumpMessages([] { return g_done(); }, kSessionEndBound);
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (g_window) PostMessageW(g_window, kRequestMessage, 0, 0);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (g_window) PostMessageW(g_window, kRequestMessage, 0, 0);
            // The system ends the process as soon as this returns: it is held until the
            // program's own end (exit code 0) ends this thread with it, within the system's limit.
            Sleep(kConsoleHold);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool startEndRequests(EndRequestTaker take, EndRequestDone done) {
    g_take = take;
    g_done = done;
    if (g_window) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = endWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kEndClass;
    RegisterClassExW(&wc);
    // A top-level window (hidden, never shown): the end of a session is told to those only.
    g_window = CreateWindowExW(0, kEndClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!g_window) return false;
    // Without a console no control event comes; the handler is harmless then.
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    return true;
}

void takeEndRequestsAgainIn(unsigned milliseconds) {
    if (g_window) SetTimer(g_window, kStepTimer, milliseconds, nullptr);
}

void requestEnd() {
    if (g_window) PostMessageW(g_window, kRequestMessage, 0, 0);
}

bool pressMessageBoxButton() {
    // The system's boxes are the only windows of the dialog manager's own class on this thread
    // (ours have a class of their own); the one in front is the enabled one.
    HWND box = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (lstrcmpW(name, L"#32770") == 0 && IsWindowEnabled(window)) {
                *reinterpret_cast<HWND*>(found) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return false;
    const int id = GetDlgItem(box, IDOK) ? IDOK : IDCANCEL;
    return PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(box, id))) != FALSE;
}

}  // namespace quorvel::win32
