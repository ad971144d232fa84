// The window table of the Win32 backend: what a framework window handle names. Only this backend
// and its tests include this header.
//
// A handle is a number that is never reused, mapped to the window's own CWnd object and its
// native window; the number is also stored in the native window, so that a native handle leads
// back. PostMessage, from any thread, looks the handle up and posts to the native window under the
// table's lock, and a window leaves the table under that lock before it is destroyed: a post
// either reaches the live window or fails, it never lands on a destroyed one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/common/window_table.h"
#include "platform/dialog_template.h"
#include "platform/win32/native.h"
#include "platform/wnd.h"

struct DrawSurface {
    quorvel::win32::NativeDc dc = nullptr;
    quorvel::win32::NativeSurface* image = nullptr;     // a window's image, kept with the window
    quorvel::win32::NativePaint* paint = nullptr;       // a paint context's, for one WM_PAINT
    quorvel::win32::NativeWindow windowDcOf = nullptr;  // a plain window context's window
};

namespace quorvel::internal {

struct WindowRecord : WindowLinks {
    win32::NativeWindow native = nullptr;
    std::unique_ptr<DrawSurface> surface;  // the window's image, made by its first GetDC
    // Run once when the dialog manager sends WM_INITDIALOG, before the framework sees it: the
    // controls exist then and get their handles.
    std::function<void()> beforeInitDialog;
    bool modalRunning = false;  // a dialog between its creation and EndDialog
    std::set<UINT_PTR> timers;  // the window's timers that run (SetTimer until KillTimer)
    // A multi-line edit: the text last written (CP932) and whether it ends on a character's
    // boundary, so that a text that only extends it is appended instead of written whole.
    std::string shownText;
    std::size_t shownLength = 0;  // UTF-16 units
    bool shownValid = false;
    bool shownOnBoundary = false;
};

// Routes the native windows' messages to DispatchMessageTo; done by the first registerWindow.
void installMessageSink();

HWND registerWindow(CWnd* object, HWND parent = kNoWindow, int ctrlId = 0,
                    const ControlTemplate* control = nullptr);
void setNativeWindow(HWND hWnd, win32::NativeWindow native);
// destroyWindow (common/window_table.h) destroys the native window and the images too.

// User-interface thread only. nullptr if the handle names no live window.
WindowRecord* recordOf(HWND hWnd);
win32::NativeWindow nativeOf(HWND hWnd);
HWND handleOfNative(win32::NativeWindow native);
// Any thread.
bool postToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The newest dialog whose modal run goes on (kNoWindow if none), and whether a dialog's does.
HWND newestDialog();
bool dialogRunning(HWND hWnd);

// The image behind a control's client area, made on first use (white); nullptr for a window
// without one.
DrawSurface* drawSurfaceOf(HWND hWnd);
// The image's pixels (0x00RRGGBB, rows top down); false if the window has no image yet.
bool imagePixels(HWND hWnd, std::vector<std::uint32_t>* pixels, int* width, int* height);
// The native context behind a device context handed around as a message parameter.
win32::NativeDc nativeDcOf(WPARAM hdc);
// The native icon behind an icon handle (nullptr if none).
win32::NativeObject nativeIconOf(HICON hIcon);

}  // namespace quorvel::internal
