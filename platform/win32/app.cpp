#include "platform/app.h"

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

// The window system ends a program by closing its windows (WM_CLOSE), which the dialog handles
// itself: no signal to turn into a request here.
void quorvel::setEndRequestHandler(std::function<void()> /*handler*/) {}
