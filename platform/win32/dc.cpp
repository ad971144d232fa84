#include "platform/dc.h"

#include <map>

#include "platform/common/backend.h"
#include "platform/common/gdi_objects.h"
#include "platform/common/pixel_canvas.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"
#include "platform/wnd.h"

// The pens, the current position and the lines are common/'s (dc.cpp, pixel_canvas.cpp): a line
// is written into the window's image by the shared drawer, so that both builds draw the same
// pixels. Here are the contexts on a window's image or a paint, fills and icons through GDI.

namespace win32 = quorvel::win32;
using namespace quorvel::internal;

namespace {

// The surfaces of the live contexts, for the native context behind a context handed around as a
// message parameter. Not locked: graphics objects belong to the user-interface thread.
std::map<const CDC*, DrawSurface*>& surfacesOfContexts() {
    static auto* surfaces = new std::map<const CDC*, DrawSurface*>;
    return *surfaces;
}

win32::NativeDc dcOf(const DrawSurface* surface) { return surface ? surface->dc : nullptr; }

}  // namespace

win32::NativeDc quorvel::internal::nativeDcOf(WPARAM hdc) {
    const auto* dc = reinterpret_cast<const CDC*>(hdc);
    auto it = surfacesOfContexts().find(dc);
    return it == surfacesOfContexts().end() ? nullptr : dcOf(it->second);
}

// ---- the shared lines' steps ------------------------------------------------------------------

bool quorvel::internal::linePixels(DrawSurface* surface, PixelCanvas* canvas) {
    std::uint32_t* bits = nullptr;
    int width = 0, height = 0;
    if (!surface || !win32::surfaceRows(surface->image, &bits, &width, &height)) return false;
    *canvas = {bits, width, height, static_cast<std::ptrdiff_t>(width)};
    return true;
}

void quorvel::internal::linesDrew(DrawSurface*, const CRect&) {}  // the image is shown whole

// ---- CDC --------------------------------------------------------------------------------------

CDC::CDC(DrawSurface* surface) : m_surface(surface), m_pen(&stockBlackPen()), m_pos{} {
    contextCreated(this);
    surfacesOfContexts()[this] = m_surface;
}

CDC::~CDC() {
    contextDestroyed(this);
    surfacesOfContexts().erase(this);
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
    win32::fillRect(dcOf(m_surface), rect.left, rect.top, rect.right, rect.bottom, color);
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
    win32::endPaint(m_surface->paint);
    m_surface->dc = nullptr;
    delete m_surface;
    m_surface = nullptr;
}
