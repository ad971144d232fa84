#include "platform/app.h"
#include "platform/common/backend.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

void quorvel::internal::showMessageBox(const std::string& text, const std::string& caption,
                                       UINT type) {
    // Owned by the active window of ours (the dialog in front), else the main window; the
    // system's box runs its own loop, in which timers and posted messages go on.
    win32::NativeWindow owner = win32::activeWindow();
    if (!owner || handleOfNative(owner) == kNoWindow) {
        CWinApp* app = AfxGetApp();
        owner = app && app->m_pMainWnd ? nativeOf(app->m_pMainWnd->m_hWnd) : nullptr;
    }
    // Closed for the program's end as by its only button.
    const int token = 0;
    quorvel::internal::enterModalLoop(&token, nullptr, [] { win32::pressMessageBoxButton(); });
    win32::messageBox(owner, win32::wideFrom(win32::kCodePage932, text),
                      win32::wideFrom(win32::kCodePage932, caption), type);
    quorvel::internal::leaveModalLoop(&token);
}
