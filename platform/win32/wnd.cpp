#include "platform/wnd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/common/backend.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

using namespace quorvel::internal;
namespace win32 = quorvel::win32;

// ---- dispatch ---------------------------------------------------------------------------------

namespace {

// A control's handle number as the native window again, for messages that carry one.
LPARAM nativeLParam(UINT message, LPARAM lParam) {
    if ((message == WM_COMMAND || message == WM_HSCROLL) && lParam != 0) {
        return reinterpret_cast<LPARAM>(
            nativeOf(static_cast<HWND>(static_cast<std::uint32_t>(lParam))));
    }
    return lParam;
}

// Every message of our native windows arrives here.
std::intptr_t receive(std::uint32_t handle, win32::NativeWindow native, unsigned message,
                      std::uintptr_t wParam, std::intptr_t lParam) {
    const HWND h = static_cast<HWND>(handle);
    WindowRecord* r = recordOf(h);
    if (!r || !r->object) {
        return win32::defaultProc(native, message, wParam, nativeLParam(message, lParam));
    }
    if (!r->native) setNativeWindow(h, native);
    if (message == WM_INITDIALOG && r->beforeInitDialog) {
        auto prepare = std::move(r->beforeInitDialog);
        r->beforeInitDialog = nullptr;
        prepare();
    }
    const LRESULT result = DispatchMessageTo(h, message, wParam, lParam);
    // The framework's icon handles are numbers; the system wants its own icon back. (A result
    // of the default processing is the system's already, and names none of ours.)
    if (message == WM_QUERYDRAGICON && result > 0 && result <= 0xFFFF) {
        if (auto* icon = nativeIconOf(static_cast<HICON>(static_cast<std::uint32_t>(result)))) {
            return reinterpret_cast<LRESULT>(icon);
        }
    }
    return result;
}

}  // namespace

void quorvel::internal::installMessageSink() { win32::setMessageSink(&receive); }

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return postToWindow(hWnd, message, wParam, lParam) ? TRUE : FALSE;
}

// ---- CWnd: what shows on the window system (the rest is common/wnd.cpp) -----------------------

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return 0;
    if (message == WM_ICONERASEBKGND) wParam = reinterpret_cast<WPARAM>(nativeDcOf(wParam));
    return win32::defaultProc(native, message, wParam, nativeLParam(message, lParam));
}

BOOL CWnd::CreateHiddenWindow() {
    if (isLive(m_hWnd)) return FALSE;
    const HWND h = registerWindow(this);
    win32::NativeWindow native = win32::createHiddenWindow(static_cast<std::uint32_t>(h));
    if (!native) {
        destroyWindow(h);
        return FALSE;
    }
    setNativeWindow(h, native);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return 0;
    if (!win32::setTimer(native, nIDEvent, std::max<UINT>(nElapse, 10))) return 0;
    if (quorvel::internal::WindowRecord* record = quorvel::internal::recordOf(m_hWnd)) {
        record->timers.insert(nIDEvent);
    }
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return FALSE;
    if (quorvel::internal::WindowRecord* record = quorvel::internal::recordOf(m_hWnd)) {
        record->timers.erase(nIDEvent);
    }
    return win32::killTimer(native, nIDEvent) ? TRUE : FALSE;
}

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    int width = 0;
    int height = 0;
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::clientSize(native, &width, &height);
    *rect = CRect{0, 0, width, height};
}

namespace {

// Whether CP932 text that ends on a character's boundary at `from` still does at its end.
bool endsOnBoundary(std::string_view cp932, std::size_t from) {
    std::size_t i = from;
    while (i < cp932.size()) {
        const auto lead = static_cast<unsigned char>(cp932[i]);
        i += ((lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0) ? 2 : 1;
    }
    return i == cp932.size();
}

// For the benchmark that splits a failing run's cost between the program and the system's edit
// (bench/wine_failing_split.sh): with QUORVEL_BENCH_LOG_UPDATE=off, a multi-line edit's new text
// is worked out as always but not given to the control. Not for use outside that benchmark.
bool logUpdateOff() {
    static const bool off = [] {
        const char* v = std::getenv("QUORVEL_BENCH_LOG_UPDATE");
        return v != nullptr && std::strcmp(v, "off") == 0;
    }();
    return off;
}

// The log grows by a few lines at a time and is written whole at each refresh: a text that only
// extends the one shown is appended, so a refresh costs what was added, not the whole log.
void setMultiLineText(WindowRecord& r, const std::string& text) {
    const std::string& shown = r.shownText;
    const bool extends = r.shownValid && r.shownOnBoundary && text.size() > shown.size() &&
                         text.compare(0, shown.size(), shown) == 0;
    bool appended = false;
    if (extends) {
        const std::wstring added =
            win32::wideFrom(win32::kCodePage932, std::string_view(text).substr(shown.size()));
        appended = logUpdateOff() || win32::appendText(r.native, r.shownLength, added);
        if (appended) r.shownLength += added.size();
    }
    if (!appended) {
        const std::wstring whole = win32::wideFrom(win32::kCodePage932, text);
        if (!logUpdateOff()) win32::setText(r.native, whole);
        r.shownLength = whole.size();
    }
    r.shownOnBoundary = appended ? endsOnBoundary(text, shown.size()) : endsOnBoundary(text, 0);
    r.shownText = text;
    r.shownValid = true;
}

}  // namespace

void CWnd::SetWindowText(const std::string& text) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || !r->native) return;
    if (r->control && r->control->kind == ControlKind::Edit && (r->control->style & kMultiLine)) {
        setMultiLineText(*r, text);
        return;
    }
    win32::setText(r->native, win32::wideFrom(win32::kCodePage932, text));
    // A label grows to a longer text, as it did to its template text.
    if (r->control && r->control->kind == ControlKind::Static &&
        !(r->control->style & kWhiteRect)) {
        win32::fitLabelToText(r->native);
    }
}

std::string CWnd::GetWindowText() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return {};
    return win32::bytesFrom(win32::kCodePage932, win32::text(native));
}

bool quorvel::internal::windowTextIs(HWND hWnd, const std::string& text) {
    win32::NativeWindow native = nativeOf(hWnd);
    if (!native) return text.empty();
    std::string shown = win32::bytesFrom(win32::kCodePage932, win32::text(native));
    if (const std::size_t nul = shown.find('\0'); nul != std::string::npos) shown.resize(nul);
    return shown == text;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return FALSE;
    // A disabled top-level window keeps its timers, posted messages and painting; only its input
    // stops, as the window system does it.
    return win32::enable(native, bEnable != FALSE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native && win32::isEnabled(native) ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native && win32::show(native, nCmdShow) ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    return native && win32::isIconic(native) ? TRUE : FALSE;
}

CWnd* CWnd::SetFocus() {
    CWnd* previous = GetFocus();
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::setFocus(native);
    return previous;
}

CWnd* CWnd::GetFocus() { return FromHandle(handleOfNative(win32::focus())); }

// The window system's edit is written whole; its multi-line write finds an append itself.
void quorvel::internal::writeTrackedText(HWND hWnd, const std::string& text, std::uint64_t) {
    if (CWnd* w = CWnd::FromHandle(hWnd)) w->SetWindowText(text);
}

void quorvel::internal::showWindowIcon(HWND hWnd, bool big) {
    WindowRecord* r = recordOf(hWnd);
    if (r && r->native) win32::setIcon(r->native, nativeIconOf(r->icons[big ? 1 : 0]), big);
}

void quorvel::internal::presentDrawing(HWND hWnd) {
    if (WindowRecord* r = recordOf(hWnd); r && r->surface) {
        win32::presentSurface(r->surface->image);
    }
}

// ---- free functions ---------------------------------------------------------------------------

int GetSystemMetrics(int index) { return win32::systemMetric(index); }
