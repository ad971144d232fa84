#include "platform/message_box.h"

#include "platform/app.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

namespace {
quorvel::MessageBoxHandler& handler() {
    static quorvel::MessageBoxHandler h;
    return h;
}
constexpr UINT kIconMask = 0x000000F0;
}  // namespace

void quorvel::setMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

int AfxMessageBox(const std::string& text, UINT nType) {
    namespace win32 = quorvel::win32;
    // The framework gives a plain OK box the exclamation icon.
    if ((nType & kIconMask) == 0) nType |= MB_ICONEXCLAMATION;
    const quorvel::MessageBoxRecord record{text, AfxGetAppName(), nType};
    if (handler()) return handler()(record);
    // Owned by the active window of ours (the dialog in front), else the main window; the
    // system's box runs its own loop, in which timers and posted messages go on.
    win32::NativeWindow owner = win32::activeWindow();
    if (!owner || quorvel::internal::handleOfNative(owner) == kNoWindow) {
        CWinApp* app = AfxGetApp();
        owner = app && app->m_pMainWnd ? quorvel::internal::nativeOf(app->m_pMainWnd->m_hWnd)
                                       : nullptr;
    }
    win32::messageBox(owner, win32::wideFrom(win32::kCodePage932, text),
                      win32::wideFrom(win32::kCodePage932, record.caption), nType);
    return IDOK;
}
