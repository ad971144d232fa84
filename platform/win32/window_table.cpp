/*
 * Keeps the records that tie a handle number to a CWnd object, its native window and its image. A
 * record enters the table without a native window, setNativeWindow fills that in, and
 * destroyWindow takes the record out before anything native goes. Storing the native window and
 * posting to it hold the table's lock; the plain lookups take none here, so they belong to the
 * user-interface thread.
 */
#include "platform/win32/window_table.h"

#include <mutex>

namespace quorvel::internal {

namespace {

HandleTable<WindowRecord>& table() {
    static auto* t = new HandleTable<WindowRecord>;  // never destroyed: a late post still finds it
    return *t;
}

}  // namespace

HWND registerWindow(CWnd* object, HWND parent, int ctrlId, const ControlTemplate* control) {
    // The static's initializer runs once, so the sink is in place before the first record exists.
    static const bool sinkInstalled = (installMessageSink(), true);
    (void)sinkInstalled;
    auto record = std::make_unique<WindowRecord>();
    record->object = object;
    record->parent = parent;
    record->ctrlId = ctrlId;
    record->control = control;
    WindowRecord* r = table().add(std::move(record));
    linkWindow(*r);
    return r->handle;
}

void setNativeWindow(HWND hWnd, win32::NativeWindow native) {
    std::lock_guard guard(table().mutex());
    if (WindowRecord* r = table().find(hWnd)) r->native = native;
}

void destroyWindow(HWND hWnd) {
    // Once out of the table, the records are no longer found by messages sent during the native
    // destruction, which get default processing; `gone` keeps them alive until their images are
    // released.
    std::vector<std::unique_ptr<WindowRecord>> gone = table().remove(hWnd);
    if (gone.empty()) return;
    WindowRecord* top = gone.back().get();
    unlinkFromParent(*top);
    for (auto& r : gone) detachObjects(*r);
    // The native window goes with its children; the images after the windows that showed them.
    win32::destroyWindow(top->native);
    for (auto& r : gone) {
        if (r->surface && r->surface->image) win32::destroySurface(r->surface->image);
    }
}

WindowRecord* recordOf(HWND hWnd) { return table().find(hWnd); }

WindowLinks* linksOf(HWND hWnd) { return recordOf(hWnd); }

win32::NativeWindow nativeOf(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    return r ? r->native : nullptr;
}

HWND handleOfNative(win32::NativeWindow native) {
    const HWND h = static_cast<HWND>(win32::handleOf(native));
    // A number without a record, such as a removed window's, gives kNoWindow.
    return isLive(h) ? h : kNoWindow;
}

bool isLive(HWND hWnd) { return recordOf(hWnd) != nullptr; }

HWND newestDialog() {
    const auto& records = table().records();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        // With dialog B opened over A, B is returned until its run ends, then A.
        if (*it && (*it)->modalRunning) return (*it)->handle;
    }
    return kNoWindow;
}

bool dialogRunning(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    return r && r->modalRunning;
}

bool postToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard guard(table().mutex());
    WindowRecord* r = table().find(hWnd);
    // Until setNativeWindow has run, a post fails instead of waiting.
    if (!r || !r->native) return false;
    return win32::postMessage(r->native, message, wParam, lParam);
}

DrawSurface* drawSurfaceOf(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->native || !r->control) return nullptr;
    if (!r->surface) {
        win32::NativeSurface* image = win32::surfaceOf(r->native, 0xFFFFFF);
        // Nothing is stored on failure, so the next call tries again.
        if (!image) return nullptr;
        r->surface = std::make_unique<DrawSurface>();
        r->surface->image = image;
        r->surface->dc = win32::surfaceDc(image);
    }
    return r->surface.get();
}

bool imagePixels(HWND hWnd, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->surface) return false;
    return win32::surfacePixels(r->surface->image, pixels, width, height);
}

}  // namespace quorvel::internal

quorvel::win32::NativeWindow quorvel::win32::nativeWindowOf(std::uint32_t handle) {
    return internal::nativeOf(static_cast<HWND>(handle));
}
