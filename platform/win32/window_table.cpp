#include "platform/win32/window_table.h"

#include <mutex>

#include "platform/internal/attach.h"

namespace quorvel::internal {

namespace {

struct Table {
    std::mutex lock;  // taken for changes and by other threads; the UI thread reads without it
    std::map<std::uint32_t, std::unique_ptr<WindowRecord>> records;
    std::uint32_t next = 1;
};

Table& table() {
    static auto* t = new Table;  // never destroyed: a late post still finds it
    return *t;
}

void collect(WindowRecord* r, std::vector<std::unique_ptr<WindowRecord>>* out) {
    for (HWND child : r->children) {
        auto it = table().records.find(static_cast<std::uint32_t>(child));
        if (it == table().records.end()) continue;
        std::unique_ptr<WindowRecord> owned = std::move(it->second);
        table().records.erase(it);
        collect(owned.get(), out);
        out->push_back(std::move(owned));
    }
}

}  // namespace

HWND registerWindow(CWnd* object, HWND parent, int ctrlId, const ControlTemplate* control) {
    static const bool sinkInstalled = (installMessageSink(), true);
    (void)sinkInstalled;
    auto record = std::make_unique<WindowRecord>();
    WindowRecord* r = record.get();
    {
        std::lock_guard guard(table().lock);
        r->handle = static_cast<HWND>(table().next++);
        table().records.emplace(static_cast<std::uint32_t>(r->handle), std::move(record));
    }
    r->object = object;
    r->parent = parent;
    r->ctrlId = ctrlId;
    r->control = control;
    if (object) object->m_hWnd = r->handle;
    if (WindowRecord* p = recordOf(parent)) {
        p->children.push_back(r->handle);
        p->childById.emplace(ctrlId, r->handle);
    }
    return r->handle;
}

void setNativeWindow(HWND hWnd, win32::NativeWindow native) {
    std::lock_guard guard(table().lock);
    auto it = table().records.find(static_cast<std::uint32_t>(hWnd));
    if (it != table().records.end()) it->second->native = native;
}

void destroyWindow(HWND hWnd) {
    std::vector<std::unique_ptr<WindowRecord>> gone;
    {
        std::lock_guard guard(table().lock);
        auto it = table().records.find(static_cast<std::uint32_t>(hWnd));
        if (it == table().records.end()) return;
        std::unique_ptr<WindowRecord> owned = std::move(it->second);
        table().records.erase(it);
        collect(owned.get(), &gone);
        gone.push_back(std::move(owned));
    }
    WindowRecord* top = gone.back().get();
    if (WindowRecord* p = recordOf(top->parent)) std::erase(p->children, top->handle);
    for (auto& r : gone) {
        for (CWnd* attached : r->attached) attached->m_hWnd = kNoWindow;
        if (r->object && r->object->m_hWnd == r->handle) r->object->m_hWnd = kNoWindow;
    }
    // The native window goes with its children; the images after the windows that showed them.
    win32::destroyWindow(top->native);
    for (auto& r : gone) {
        if (r->surface && r->surface->image) win32::destroySurface(r->surface->image);
    }
}

WindowRecord* recordOf(HWND hWnd) {
    if (hWnd == kNoWindow) return nullptr;
    auto& records = table().records;
    auto it = records.find(static_cast<std::uint32_t>(hWnd));
    return it == records.end() ? nullptr : it->second.get();
}

win32::NativeWindow nativeOf(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    return r ? r->native : nullptr;
}

HWND handleOfNative(win32::NativeWindow native) {
    const HWND h = static_cast<HWND>(win32::handleOf(native));
    return isLive(h) ? h : kNoWindow;
}

bool isLive(HWND hWnd) { return recordOf(hWnd) != nullptr; }

HWND newestDialog() {
    auto& records = table().records;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->second->modalRunning) return it->second->handle;
    }
    return kNoWindow;
}

bool dialogRunning(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    return r && r->modalRunning;
}

bool postToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard guard(table().lock);
    auto it = table().records.find(static_cast<std::uint32_t>(hWnd));
    if (it == table().records.end() || !it->second->native) return false;
    return win32::postMessage(it->second->native, message, wParam, lParam);
}

bool attachControlObject(HWND hWnd, CWnd& object) {
    WindowRecord* r = recordOf(hWnd);
    if (!r) return false;
    object.Attach(hWnd);
    r->attached.push_back(&object);
    return true;
}

DrawSurface* drawSurfaceOf(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->native || !r->control) return nullptr;
    if (!r->surface) {
        win32::NativeSurface* image = win32::surfaceOf(r->native, 0xFFFFFF);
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
