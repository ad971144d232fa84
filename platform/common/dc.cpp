// What a device context and its pens do on every backend: the pens' bookkeeping, selection, the
// current position and the lines, drawn by the shared line drawer into the pixels the backend
// hands over. Fills, icons and the contexts' own making are each backend's (dc.cpp there).
#include "platform/dc.h"

#include "platform/common/backend.h"
#include "platform/common/gdi_objects.h"
#include "platform/common/pixel_canvas.h"

using namespace quorvel::internal;

namespace {

// A context's background colour and mode: the window system's defaults, white and opaque, which
// is what a dotted pen paints its gaps with.
constexpr COLORREF kBackgroundColor = RGB(255, 255, 255);

std::uint32_t pixelOf(COLORREF c) {
    return 0xFF000000U | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           static_cast<std::uint32_t>(GetBValue(c));
}

}  // namespace

// ---- CPen -------------------------------------------------------------------------------------

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }

CPen::~CPen() { DeleteObject(); }

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    if (m_created || !mayCreatePen(nPenStyle)) return FALSE;
    m_style = nPenStyle;
    m_width = nWidth;
    m_color = crColor;
    m_created = true;
    penCreated();
    return TRUE;
}

BOOL CPen::DeleteObject() {
    if (!m_created) return FALSE;
    // A context must not keep drawing with a pen that no longer exists (and the window system
    // does not delete a selected pen): the contexts that hold it get the stock pen first.
    releasePenFromContexts(this);
    m_created = false;
    penDeleted();
    return TRUE;
}

// ---- CDC: pens, position, lines ---------------------------------------------------------------

CPen* CDC::SelectObject(CPen* pPen) {
    if (!pPen || (!pPen->GetSafeHandle() && pPen != &stockBlackPen())) return nullptr;
    CPen* previous = m_pen;
    m_pen = pPen;
    return previous;
}

CPoint CDC::MoveTo(int x, int y) {
    CPoint previous = m_pos;
    m_pos = CPoint{x, y};
    return previous;
}

BOOL CDC::LineTo(int x, int y) {
    const CPoint from = m_pos;
    m_pos = CPoint{x, y};
    if (!m_surface) return FALSE;
    PixelCanvas canvas;
    if (!linePixels(m_surface, &canvas)) return TRUE;
    // Like the window system's pens: a dotted style exists only at 1 pixel; wider is solid. The
    // gaps take the background colour, as the default (opaque) background mode paints them.
    PixelCanvas::Stroke stroke;
    stroke.color = pixelOf(m_pen->color());
    stroke.width = m_pen->width() <= 1 ? 1 : m_pen->width();
    stroke.dotted = m_pen->style() == PS_DOT && stroke.width == 1;
    if (stroke.dotted) stroke.gaps = pixelOf(kBackgroundColor);
    const CRect area = canvas.reach(from, m_pos, stroke.width);
    if (area.left < area.right && area.top < area.bottom) linesDrew(m_surface, area);
    canvas.line(from, m_pos, stroke);
    return TRUE;
}
