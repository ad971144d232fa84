#include "platform/dc.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/gdi_objects.h"
#include "platform/common/pixel_canvas.h"
#include "platform/qt/draw_surface.h"
#include "platform/qt/icon_image.h"
#include "platform/qt/window_table.h"
#include "platform/wnd.h"

// The pens, the current position and the lines are common/'s (dc.cpp, pixel_canvas.cpp); here are
// the contexts on a window's image, fills and icons.

using namespace quorvel::internal;

namespace {

std::uint32_t pixelOf(COLORREF c) {
    return 0xFF000000U | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           static_cast<std::uint32_t>(GetBValue(c));
}

bool hasDirectPixels(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return true;
        default:
            return false;
    }
}

// Notes a part of the surface's image that a drawing wrote.
void touched(DrawSurface* surface, const QRect& area) {
    surface->changed |= area;
    surface->drawn |= area;
}

}  // namespace

// ---- the shared lines' steps ------------------------------------------------------------------

bool quorvel::internal::linePixels(DrawSurface* surface, PixelCanvas* canvas) {
    if (!surface || surface->image.isNull()) return false;
    QImage& image = surface->image;
    *canvas = {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
               image.bytesPerLine() / static_cast<qsizetype>(sizeof(std::uint32_t))};
    return true;
}

void quorvel::internal::linesDrew(DrawSurface* surface, const CRect& area) {
    touched(surface, QRect(QPoint(area.left, area.top), QPoint(area.right - 1, area.bottom - 1)));
}

// ---- CDC --------------------------------------------------------------------------------------

CDC::CDC(DrawSurface* surface) : m_surface(surface), m_pen(&stockBlackPen()), m_pos{} {
    if (m_surface && !m_surface->image.isNull() && !hasDirectPixels(m_surface->image)) {
        m_surface->image.convertTo(QImage::Format_RGB32);
    }
    contextCreated(this);
}

CDC::~CDC() { contextDestroyed(this); }

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
    if (!m_surface || m_surface->image.isNull()) return;
    QImage& image = m_surface->image;
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, image.width());
    const int bottom = std::min(rect.bottom, image.height());
    if (left >= right || top >= bottom) return;
    const std::uint32_t pixel = pixelOf(color);
    if (left == 0 && top == 0 && right == image.width() && bottom == image.height()) {
        // Only what was drawn since the last fill of the same colour changes.
        if (m_surface->background == pixel) {
            m_surface->changed |= m_surface->drawn;
        } else {
            m_surface->allChanged = true;
        }
        m_surface->drawn = QRect();
        m_surface->background = pixel;
        image.fill(pixel);  // the usual case, a whole plot area: Qt's fill is vectorized
        return;
    }
    touched(m_surface, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto rowAt = [&](int y) {
        return reinterpret_cast<std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * stride);
    };
    std::uint32_t* first = rowAt(top) + left;
    std::fill(first, first + (right - left), pixel);
    const auto bytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
    for (int y = top + 1; y < bottom; ++y) std::memcpy(rowAt(y) + left, first, bytes);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    // Drawn at the system icon size, as the window system draws an icon.
    const QImage* icon = quorvel::internal::iconImageAtSystemSize(hIcon);
    if (!icon || icon->isNull() || !m_surface) return FALSE;
    QImage& image = m_surface->image;
    // Clip in 64 bits first: the painter's int rectangles would overflow near INT_MIN/INT_MAX.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{x} + icon->width(), image.width());
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{y} + icon->height(), image.height());
    if (left >= right || top >= bottom) return TRUE;
    touched(m_surface, QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                  QPoint(static_cast<int>(right - 1), static_cast<int>(bottom - 1))));
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(static_cast<int>(left), static_cast<int>(top)), *icon,
                      QRect(static_cast<int>(left - x), static_cast<int>(top - y),
                            static_cast<int>(right - left), static_cast<int>(bottom - top)));
    return TRUE;
}

// ---- CPaintDC ---------------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* pWnd)
    : CDC(pWnd ? quorvel::internal::drawSurfaceOf(pWnd->GetSafeHwnd()) : nullptr), m_pWnd(pWnd) {}

CPaintDC::~CPaintDC() {
    // Ending the paint shows what the handler drew, as releasing a context does.
    if (m_pWnd && m_surface && m_surface->present) m_surface->present();
}
