#include "platform/dc.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/common/gdi_objects.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"
#include "platform/wnd.h"

// The graphics objects' bookkeeping (live pens and contexts, the stock pen) is common/'s; the
// lists below are the native objects behind them, not locked either.

namespace win32 = quorvel::win32;
using namespace quorvel::internal;

namespace {

std::map<const CPen*, win32::NativeObject>& nativePens() {
    static auto* pens = new std::map<const CPen*, win32::NativeObject>;
    return *pens;
}
std::map<const CDC*, DrawSurface*>& surfacesOfContexts() {
    static auto* surfaces = new std::map<const CDC*, DrawSurface*>;
    return *surfaces;
}
win32::NativeObject nativePenOf(const CPen* pen) {
    if (pen == &stockBlackPen()) return win32::stockBlackPen();
    auto it = nativePens().find(pen);
    return it == nativePens().end() ? nullptr : it->second;
}

win32::NativeDc dcOf(const DrawSurface* surface) { return surface ? surface->dc : nullptr; }

}  // namespace

win32::NativeDc quorvel::internal::nativeDcOf(WPARAM hdc) {
    const auto* dc = reinterpret_cast<const CDC*>(hdc);
    auto it = surfacesOfContexts().find(dc);
    return it == surfacesOfContexts().end() ? nullptr : dcOf(it->second);
}

// ---- CPen -------------------------------------------------------------------------------------

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }

CPen::~CPen() { DeleteObject(); }

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    if (m_created || !mayCreatePen(nPenStyle)) return FALSE;
    win32::NativeObject pen = win32::createPen(nPenStyle, nWidth, crColor);
    if (!pen) return FALSE;
    nativePens()[this] = pen;
    m_style = nPenStyle;
    m_width = nWidth;
    m_color = crColor;
    m_created = true;
    penCreated();
    return TRUE;
}

BOOL CPen::DeleteObject() {
    if (!m_created) return FALSE;
    // A context must not keep drawing with a pen that no longer exists (and the system does not
    // delete a selected pen): the contexts that hold it get the stock pen first.
    releasePenFromContexts(this);
    auto it = nativePens().find(this);
    if (it != nativePens().end()) {
        win32::deleteObject(it->second);
        nativePens().erase(it);
    }
    m_created = false;
    penDeleted();
    return TRUE;
}

// ---- CDC --------------------------------------------------------------------------------------

CDC::CDC(DrawSurface* surface) : m_surface(surface), m_pen(&stockBlackPen()), m_pos{} {
    win32::selectObject(dcOf(m_surface), win32::stockBlackPen());
    contextCreated(this);
    surfacesOfContexts()[this] = m_surface;
}

CDC::~CDC() {
    // The context gives its pen back, so that the pen can go whenever its owner deletes it.
    win32::selectObject(dcOf(m_surface), win32::stockBlackPen());
    contextDestroyed(this);
    surfacesOfContexts().erase(this);
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
    win32::fillRect(dcOf(m_surface), rect.left, rect.top, rect.right, rect.bottom, color);
}

CPen* CDC::SelectObject(CPen* pPen) {
    if (!pPen) return nullptr;
    win32::NativeObject native = nativePenOf(pPen);
    if (!native) return nullptr;
    CPen* previous = m_pen;
    m_pen = pPen;
    win32::selectObject(dcOf(m_surface), native);
    return previous;
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint previous = m_pos;
    m_pos = CPoint{x, y};
    win32::moveTo(dcOf(m_surface), x, y);
    return previous;
}

BOOL CDC::LineTo(int x, int y) {
    m_pos = CPoint{x, y};
    if (!dcOf(m_surface)) return FALSE;
    win32::lineTo(dcOf(m_surface), x, y);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    return win32::drawIcon(dcOf(m_surface), x, y, quorvel::internal::nativeIconOf(hIcon)) ? TRUE
                                                                                          : FALSE;
}

// ---- CPaintDC ---------------------------------------------------------------------------------

namespace {

DrawSurface* beginPaint(CWnd* pWnd) {
    win32::NativeWindow native = pWnd ? quorvel::internal::nativeOf(pWnd->GetSafeHwnd()) : nullptr;
    if (!native) return nullptr;
    auto* surface = new DrawSurface;
    surface->paint = win32::beginPaint(native);
    surface->dc = win32::paintDc(surface->paint);
    return surface;
}

}  // namespace

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(beginPaint(pWnd)), m_pWnd(pWnd) {}

CPaintDC::~CPaintDC() {
    if (!m_surface) return;
    win32::selectObject(m_surface->dc, win32::stockBlackPen());
    win32::endPaint(m_surface->paint);
    m_surface->dc = nullptr;
    delete m_surface;
    m_surface = nullptr;
}
