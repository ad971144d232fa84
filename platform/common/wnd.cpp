// The framework's window objects as every backend has them: run-time classes, message tables and
// their dispatch, and what a window object keeps in the window table. What shows a window is the
// backend's (wnd.cpp beside each backend's window table).
#include "platform/wnd.h"

#include <optional>

#include "platform/app.h"
#include "platform/common/backend.h"
#include "platform/common/window_table.h"
#include "platform/dc.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "probe/probe.h"

using namespace quorvel::internal;

// ---- run-time classes and message tables ------------------------------------------------------

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", nullptr};
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &classCCmdTarget; }

// Climbs from the object's own class to the root, whose base is nullptr. Classes are compared by
// address, so two with the same name still differ.
bool CCmdTarget::IsKindOf(const CRuntimeClass* cls) const {
    for (const CRuntimeClass* c = GetRuntimeClass(); c; c = c->m_pBaseClass) {
        if (c == cls) return true;
    }
    return false;
}

// The root of every table chain that reaches it: the entry without a handler ends the entries, and
// the null base ends the walk in DispatchFromTable.
const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}
const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the object's own table first and then each base's, and the first match wins, so a
// derived entry hides a base one. `result` is left alone when nothing matches.
bool CCmdTarget::DispatchFromTable(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->handler; ++e) {
            if (e->message != message) continue;
            // A command must also match in control number and notification code: wParam 0x00010002
            // fits only an entry with id 2 and code 1. For other messages the entry's id and code
            // are not looked at.
            if (message == WM_COMMAND && (e->id != LOWORD(wParam) || e->code != HIWORD(wParam))) {
                continue;
            }
            LRESULT r = e->handler(this, wParam, lParam);
            if (result) *result = r;
            // Handled even if the handler returned 0; the caller gets that value through `result`.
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

// Both sent and dispatched messages come through here. Only file exceptions stop at this point;
// others go on to the caller.
LRESULT guardedWindowProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return wnd->WindowProc(message, wParam, lParam);
    } catch (const CFileException& e) {
        // The framework's report of a file error that a handler let through.
        AfxMessageBox(e.ErrorMessage(), MB_OK | MB_ICONSTOP);
        return 0;
    }
}

}  // namespace

// A message whose window has gone by now is dropped with 0.
LRESULT DispatchMessageTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandle(hWnd);
    if (!wnd) return 0;
    return guardedWindowProc(wnd, message, wParam, lParam);
}

// ---- CWnd -------------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // The device context goes first, as it draws on the window's surface.
    m_dc.reset();
    if (WindowLinks* r = linksOf(m_hWnd)) {
        // The window's own object takes the window with it; an attached control object just leaves
        // the list, and the window stays.
        if (r->object == this) {
            destroyWindow(m_hWnd);
        } else {
            std::erase(r->attached, this);
        }
    }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    WindowLinks* r = linksOf(hWnd);
    return r ? r->object : nullptr;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (WindowLinks* r = linksOf(h)) std::erase(r->attached, this);
    m_hWnd = kNoWindow;
    return h;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers may send messages to their own window; each level restores the message that
    // Default() refers to.
    struct Restore {
        CurrentMessage& slot;
        CurrentMessage saved;
        // Runs on an exception as well, so a handler that throws leaves the outer message in
        // place.
        ~Restore() { slot = saved; }
    } restore{m_current, m_current};
    m_current = {message, wParam, lParam};
#ifdef QUORVEL_PROBE
    // Optional, so that the scope opens for commands alone yet lasts until this function returns.
    std::optional<quorvel::probe::Scope> probe;
    if (message == WM_COMMAND) probe.emplace(quorvel::probe::Kind::Command);
#endif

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

// Uses the message as it arrived, whatever a handler did with its own copies of the parameters.
LRESULT CWnd::Default() {
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() {
    return static_cast<HCURSOR>(static_cast<std::uint32_t>(Default()));
}

// Runs the handler at once, before returning. The window's own object gets the message even when
// an attached object sends it; without a live window this object handles it itself.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (CWnd* own = FromHandle(m_hWnd)) return guardedWindowProc(own, message, wParam, lParam);
    return guardedWindowProc(this, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The "::" picks the free function; without it this method would call itself.
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::DestroyWindow() {
    WindowLinks* r = linksOf(m_hWnd);
    // An attached object can't destroy the window it shares.
    if (!r || r->object != this) return FALSE;
    m_dc.reset();
    destroyWindow(m_hWnd);
    return TRUE;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    WindowLinks* r = linksOf(m_hWnd);
    if (!r) return nullptr;
    const auto it = r->childById.find(nID);
    // A second lookup, since the stored number may name a window that is no longer live.
    WindowLinks* child = it == r->childById.end() ? nullptr : linksOf(it->second);
    return child ? child->object : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    WindowLinks* r = linksOf(m_hWnd);
    return r ? r->ctrlId : 0;
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    WindowLinks* r = linksOf(m_hWnd);
    return r ? r->icons[bBigIcon ? 1 : 0] : kNoIcon;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    WindowLinks* r = linksOf(m_hWnd);
    if (!r) return kNoIcon;
    HICON& slot = r->icons[bBigIcon ? 1 : 0];
    HICON previous = slot;
    // Stored before the backend is told, since that call passes the window and the size but not
    // the icon.
    slot = hIcon;
    showWindowIcon(m_hWnd, bBigIcon != FALSE);
    return previous;
}

CDC* CWnd::GetDC() {
    DrawSurface* surface = drawSurfaceOf(m_hWnd);
    if (!surface) return nullptr;
    // One context per object: a second GetDC before the release returns the same pointer, and a
    // single ReleaseDC ends it for both.
    if (!m_dc) m_dc = std::make_unique<CDC>(surface);
    return m_dc.get();
}

int CWnd::ReleaseDC(CDC* pDC) {
    // Takes only the pointer that GetDC gave out and that is still held, so a second release
    // returns 0 and presents nothing.
    if (!pDC || pDC != m_dc.get()) return 0;
    m_dc.reset();
    presentDrawing(m_hWnd);
    return 1;
}

// ---- free functions ---------------------------------------------------------------------------

int MulDiv(int number, int numerator, int denominator) {
    // -1 also stands for a result out of range, and it can be a true quotient, so callers can't
    // tell these apart by the value.
    if (denominator == 0) return -1;
    // Widened before the sign change, as the lowest int has no positive counterpart in 32 bits.
    long long n = number;
    long long d = denominator;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // At most 2^62 in size, so neither this nor the added half overflows. For 5 * 3 / 2 the
    // product 15 gives (15 + 1) / 2 = 8, and -15 gives (-15 - 1) / 2 = -8.
    const long long product = n * numerator;
    // Rounds half away from zero, negative products included.
    const long long r = product >= 0 ? (product + d / 2) / d : (product - d / 2) / d;
    // The range is symmetric: -2147483648 would fit an int but gives -1 as well.
    if (r > 2147483647LL || r < -2147483647LL) return -1;
    return static_cast<int>(r);
}
