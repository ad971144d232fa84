#include "platform/wnd.h"

#include <algorithm>

#include "platform/app.h"
#include "platform/dc.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

using namespace quorvel::internal;
namespace win32 = quorvel::win32;

// ---- run-time classes and message tables ------------------------------------------------------

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", nullptr};
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &classCCmdTarget; }

bool CCmdTarget::IsKindOf(const CRuntimeClass* cls) const {
    for (const CRuntimeClass* c = GetRuntimeClass(); c; c = c->m_pBaseClass) {
        if (c == cls) return true;
    }
    return false;
}

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}
const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchFromTable(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->handler; ++e) {
            if (e->message != message) continue;
            if (message == WM_COMMAND && (e->id != LOWORD(wParam) || e->code != HIWORD(wParam))) {
                continue;
            }
            LRESULT r = e->handler(this, wParam, lParam);
            if (result) *result = r;
            return true;
        }
    }
    return false;
}

const CRuntimeClass CWnd::classCWnd = {"CWnd", &CCmdTarget::classCCmdTarget};
const CRuntimeClass* CWnd::GetRuntimeClass() const { return &classCWnd; }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd* quorvel::msgmap::scrollBarFromLParam(LPARAM lParam) {
    return CWnd::FromHandle(static_cast<HWND>(static_cast<std::uint32_t>(lParam)));
}

// ---- dispatch ---------------------------------------------------------------------------------

namespace {

LRESULT guardedWindowProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return wnd->WindowProc(message, wParam, lParam);
    } catch (const CFileException& e) {
        // The framework's report of a file error that a handler let through.
        AfxMessageBox(e.ErrorMessage(), MB_OK | MB_ICONSTOP);
        return 0;
    }
}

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
    return DispatchMessageTo(h, message, wParam, lParam);
}

}  // namespace

void quorvel::internal::installMessageSink() { win32::setMessageSink(&receive); }

LRESULT DispatchMessageTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandle(hWnd);
    if (!wnd) return 0;
    return guardedWindowProc(wnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return postToWindow(hWnd, message, wParam, lParam) ? TRUE : FALSE;
}

// ---- CWnd -------------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    m_dc.reset();
    if (WindowRecord* r = recordOf(m_hWnd)) {
        if (r->object == this) {
            destroyWindow(m_hWnd);
        } else {
            std::erase(r->attached, this);
        }
    }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    WindowRecord* r = recordOf(hWnd);
    return r ? r->object : nullptr;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (WindowRecord* r = recordOf(h)) std::erase(r->attached, this);
    m_hWnd = kNoWindow;
    return h;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers may send messages to their own window; each level restores the message that
    // Default() refers to.
    struct Restore {
        CurrentMessage& slot;
        CurrentMessage saved;
        ~Restore() { slot = saved; }
    } restore{m_current, m_current};
    m_current = {message, wParam, lParam};

    LRESULT result = 0;
    if (DispatchFromTable(message, wParam, lParam, &result)) return result;
    // A command that no window table takes goes to the application object (the help command).
    if (message == WM_COMMAND) {
        if (CWinApp* app = AfxGetApp();
            app && app->DispatchFromTable(message, wParam, lParam, &result)) {
            return result;
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return 0;
    if (message == WM_ICONERASEBKGND) wParam = reinterpret_cast<WPARAM>(nativeDcOf(wParam));
    return win32::defaultProc(native, message, wParam, nativeLParam(message, lParam));
}

LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() {
    return static_cast<HCURSOR>(static_cast<std::uint32_t>(Default()));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (CWnd* own = FromHandle(m_hWnd)) return guardedWindowProc(own, message, wParam, lParam);
    return guardedWindowProc(this, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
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

BOOL CWnd::DestroyWindow() {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || r->object != this) return FALSE;
    m_dc.reset();
    destroyWindow(m_hWnd);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return 0;
    return win32::setTimer(native, nIDEvent, std::max<UINT>(nElapse, 10)) ? nIDEvent : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return FALSE;
    return win32::killTimer(native, nIDEvent) ? TRUE : FALSE;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r) return nullptr;
    const auto it = r->childById.find(nID);
    WindowRecord* child = it == r->childById.end() ? nullptr : recordOf(it->second);
    return child ? child->object : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    WindowRecord* r = recordOf(m_hWnd);
    return r ? r->ctrlId : 0;
}

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    int width = 0;
    int height = 0;
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::clientSize(native, &width, &height);
    *rect = CRect{0, 0, width, height};
}

void CWnd::SetWindowText(const std::string& text) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || !r->native) return;
    win32::setText(r->native, win32::wideFrom(win32::kCodePage932, text));
    // A label grows to a longer text, as it did to its template text.
    if (r->control && r->control->kind == ControlKind::Static && !(r->control->style & kWhiteRect)) {
        win32::fitLabelToText(r->native);
    }
}

std::string CWnd::GetWindowText() const {
    win32::NativeWindow native = nativeOf(m_hWnd);
    if (!native) return {};
    return win32::bytesFrom(win32::kCodePage932, win32::text(native));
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

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r) return kNoIcon;
    HICON& slot = r->icons[bBigIcon ? 1 : 0];
    HICON previous = slot;
    slot = hIcon;
    if (r->native) win32::setIcon(r->native, nativeIconOf(hIcon), bBigIcon != FALSE);
    return previous;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    WindowRecord* r = recordOf(m_hWnd);
    return r ? r->icons[bBigIcon ? 1 : 0] : kNoIcon;
}

CDC* CWnd::GetDC() {
    DrawSurface* surface = drawSurfaceOf(m_hWnd);
    if (!surface) return nullptr;
    if (!m_dc) m_dc = std::make_unique<CDC>(surface);
    return m_dc.get();
}

int CWnd::ReleaseDC(CDC* pDC) {
    if (!pDC || pDC != m_dc.get()) return 0;
    m_dc.reset();
    if (WindowRecord* r = recordOf(m_hWnd); r && r->surface) {
        win32::presentSurface(r->surface->image);
    }
    return 1;
}

// ---- free functions ---------------------------------------------------------------------------

int GetSystemMetrics(int index) { return win32::systemMetric(index); }

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long n = number;
    long long d = denominator;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const long long product = n * numerator;
    // Rounds half away from zero, negative products included.
    const long long r = product >= 0 ? (product + d / 2) / d : (product - d / 2) / d;
    if (r > 2147483647LL || r < -2147483647LL) return -1;
    return static_cast<int>(r);
}
