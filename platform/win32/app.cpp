#include "platform/app.h"

#include <chrono>
#include <functional>

#include "platform/common/backend.h"
#include "platform/dialog.h"
#include "platform/environment.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

namespace win32 = quorvel::win32;

std::string quorvel::computerName() {
    return win32::bytesFrom(win32::kCodePageUtf8, win32::computerName());
}

// The module's file name without folder and extension, as the window system names a module.
std::string quorvel::internal::moduleName() {
    std::wstring name = win32::modulePath();
    if (auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos)
        name.erase(0, slash + 1);
    if (auto dot = name.rfind(L'.'); dot != std::wstring::npos && dot > 0) name.erase(dot);
    if (name.empty()) name = L"app";
    return win32::bytesFrom(win32::kCodePage932, name);
}

namespace {

// The folder of the running program, with its separator.
std::wstring programFolder() {
    std::wstring path = win32::modulePath();
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

// The dialog of ours that holds the focus, else the active one.
const CDialog* quorvel::internal::dialogWithFocus() {
    win32::NativeWindow w = win32::focus();
    if (!w) w = win32::activeWindow();
    const HWND h = quorvel::internal::handleOfNative(w) != kNoWindow
                       ? static_cast<HWND>(win32::handleOfRoot(w))
                       : kNoWindow;
    CWnd* wnd = CWnd::FromHandle(h);
    return wnd && wnd->IsKindOf(&CDialog::classCDialog) ? static_cast<const CDialog*>(wnd)
                                                        : nullptr;
}

bool quorvel::internal::startSystemHelp(const CDialog* dialog, const std::string& file,
                                        DWORD context) {
    const std::wstring path = programFolder() + win32::wideFrom(win32::kCodePage932, file);
    return win32::winHelp(dialog ? quorvel::internal::nativeOf(dialog->m_hWnd) : nullptr, path,
                          context);
}

int AfxWinMain(int, char**) {
    CWinApp* winApp = AfxGetApp();
    if (!winApp) return 1;
    winApp->InitInstance();
    return 0;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (!picce) return FALSE;
    return win32::initCommonControls(picce->dwSize, picce->dwICC) ? TRUE : FALSE;
}

// The window system raises no signal for a failed write: a broken pipe or a full disk is an error
// code like any other.
void quorvel::ignoreWriteSignals() {}

// The system's own end requests (the end of the session, a console's control events) are taken
// as the main window's 終了, after the modal windows over it were closed as their cancel would.
// The close box and a plain WM_CLOSE on the main window stay what the dialog makes of them
// (its cancel); `taskkill` without /F closes every window that way.
namespace {

// How often an end request looks again whether the modal window it closed has gone, and how long
// it waits for that at most.
constexpr unsigned kModalCloseStep = 5;
constexpr std::chrono::milliseconds kModalCloseBound{1500};

std::function<void()> g_endHandler;
int g_pendingEnds = 0;  // requests taken before a handler was set, or not yet handed on
bool g_endHandedOn = false;

void handOn() {
    --g_pendingEnds;
    g_endHandedOn = true;
    const std::function<void()> handler = g_endHandler;
    handler();
}

// Window thread.
void takeEndRequest(win32::EndRequestKind kind) {
    if (kind != win32::EndRequestKind::Again) ++g_pendingEnds;
    if (kind == win32::EndRequestKind::SessionEnd) {
        // The loops below cannot return before this does: each is closed now, in order, by a
        // message queued in front of the main window's end.
        if (!g_endHandler) return;
        quorvel::internal::cancelEveryModalLoop();
        handOn();
        return;
    }
    using Clock = std::chrono::steady_clock;
    static Clock::time_point closingSince{};
    while (g_pendingEnds > 0 && g_endHandler) {
        // A modal window open over the main window is closed first, as its cancel would; the
        // request is taken again once its loop has returned. Should one not go within the
        // bound, the request is handed on all the same.
        if (closingSince == Clock::time_point{}) closingSince = Clock::now();
        if (Clock::now() - closingSince < kModalCloseBound &&
            quorvel::internal::cancelInnermostModalLoop()) {
            win32::takeEndRequestsAgainIn(kModalCloseStep);
            return;
        }
        closingSince = Clock::time_point{};
        handOn();
    }
}

// Whether the end handed on has ended the main window.
bool endDone() {
    if (!g_endHandedOn) return false;
    const CWinApp* app = AfxGetApp();
    return app == nullptr || app->m_pMainWnd == nullptr ||
           !quorvel::internal::dialogRunning(app->m_pMainWnd->m_hWnd);
}

}  // namespace

void quorvel::setEndRequestHandler(std::function<void()> handler) {
    g_endHandler = std::move(handler);
    if (!g_endHandler) return;
    g_endHandedOn = false;
    win32::startEndRequests(takeEndRequest, endDone);
    if (g_pendingEnds > 0) win32::takeEndRequestsAgainIn(0);
}
