#include "platform/dc.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/common/gdi_objects.h"
#include "platform/qt/draw_surface.h"
#include "platform/qt/icon_image.h"
#include "platform/qt/window_table.h"
#include "platform/wnd.h"

// The graphics objects' bookkeeping (live pens and contexts, the stock pen) is common/'s.

using namespace quorvel::internal;

namespace {

__extension__ using Int128 = __int128;

Int128 floorDiv(Int128 a, Int128 b) {  // b > 0
    Int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
Int128 ceilDiv(Int128 a, Int128 b) {  // b > 0
    Int128 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// A 1-pixel PS_DOT line: runs of kDotRun pixels on, kDotRun off, counted along the line from its
// start point, so each LineTo begins with an "on" run.
constexpr std::int64_t kDotRun = 3;
// Wider pens are drawn as a square of this many pixels at most around each line pixel.
constexpr int kMaxPenWidth = 64;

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

class PixelWriter {
public:
    PixelWriter(QImage& image, std::uint32_t pixel, int penWidth)
        : bits_(image.bits()),
          stride_(image.bytesPerLine()),
          width_(image.width()),
          height_(image.height()),
          pixel_(pixel),
          pen_(std::clamp(penWidth, 1, kMaxPenWidth)) {}

    // How far a line pixel may lie outside the image and still touch it with its square.
    int before() const { return pen_ / 2; }
    int after() const { return (pen_ - 1) / 2; }
    int width() const { return width_; }
    int height() const { return height_; }

    void plot(std::int64_t x, std::int64_t y) {
        if (pen_ == 1) {
            put(static_cast<int>(x), static_cast<int>(y));
            return;
        }
        std::int64_t x0 = std::max<std::int64_t>(x - after(), 0);
        std::int64_t x1 = std::min<std::int64_t>(x + before(), width_ - 1);
        std::int64_t y0 = std::max<std::int64_t>(y - after(), 0);
        std::int64_t y1 = std::min<std::int64_t>(y + before(), height_ - 1);
        for (auto yy = y0; yy <= y1; ++yy) {
            for (auto xx = x0; xx <= x1; ++xx) put(static_cast<int>(xx), static_cast<int>(yy));
        }
    }

    bool thin() const { return pen_ == 1; }
    qsizetype stride() const { return stride_; }
    std::uint32_t pixel() const { return pixel_; }
    std::uint32_t* at(std::int64_t x, std::int64_t y) const {
        return reinterpret_cast<std::uint32_t*>(bits_ + static_cast<std::ptrdiff_t>(y) * stride_) +
               x;
    }

private:
    void put(int x, int y) { *at(x, y) = pixel_; }

    uchar* bits_;
    qsizetype stride_;
    int width_;
    int height_;
    std::uint32_t pixel_;
    int pen_;
};

// Bresenham from (x0, y0) towards (x1, y1), the end point excluded. Along the major axis, pixel t
// (0 <= t < major) lies at minor offset k(t) = floor((2 t minor + major) / (2 major)), i.e. the
// exact line rounded half up. The range of t inside the image is solved for first, so that a
// segment far outside costs nothing and every coordinate stays in range.
void drawLine(PixelWriter& out, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
              bool dotted) {
    const std::int64_t dx = x1 - x0;
    const std::int64_t dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t dMaj = xMajor ? dx : dy;
    const std::int64_t dMin = xMajor ? dy : dx;
    const std::int64_t major = dMaj < 0 ? -dMaj : dMaj;
    const std::int64_t minor = dMin < 0 ? -dMin : dMin;
    const std::int64_t stepMaj = dMaj < 0 ? -1 : 1;
    const std::int64_t stepMin = dMin < 0 ? -1 : 1;
    const std::int64_t maj0 = xMajor ? x0 : y0;
    const std::int64_t min0 = xMajor ? y0 : x0;

    // Allowed coordinates of a line pixel on each axis (wide pens reach a little further).
    const std::int64_t lo = -out.before();
    const std::int64_t majHi = (xMajor ? out.width() : out.height()) - 1 + out.after();
    const std::int64_t minHi = (xMajor ? out.height() : out.width()) - 1 + out.after();

    // Offsets along each axis, in steps of the line's own direction, that stay inside.
    auto offsets = [](std::int64_t start, std::int64_t step, std::int64_t cLo, std::int64_t cHi,
                      std::int64_t* oLo, std::int64_t* oHi) {
        *oLo = step > 0 ? cLo - start : start - cHi;
        *oHi = step > 0 ? cHi - start : start - cLo;
    };
    std::int64_t tLo = 0, tHi = major - 1, a = 0, b = 0;
    offsets(maj0, stepMaj, lo, majHi, &a, &b);
    tLo = std::max(tLo, a);
    tHi = std::min(tHi, b);
    std::int64_t kLo = 0, kHi = 0;
    offsets(min0, stepMin, lo, minHi, &kLo, &kHi);
    const Int128 twoMajor = Int128{2} * major;
    if (minor == 0) {
        if (kLo > 0 || kHi < 0) return;
    } else {
        const Int128 twoMinor = Int128{2} * minor;
        Int128 first = ceilDiv(twoMajor * kLo - major, twoMinor);
        Int128 last = floorDiv(twoMajor * (Int128{kHi} + 1) - major - 1, twoMinor);
        if (first > tLo) tLo = first > tHi ? tHi + 1 : static_cast<std::int64_t>(first);
        if (last < tHi) tHi = last < tLo ? tLo - 1 : static_cast<std::int64_t>(last);
    }
    if (tLo > tHi) return;

    const Int128 numerator = Int128{2} * tLo * minor + major;
    std::int64_t k = static_cast<std::int64_t>(numerator / twoMajor);
    std::int64_t err = static_cast<std::int64_t>(numerator % twoMajor);
    std::int64_t maj = maj0 + stepMaj * tLo;
    std::int64_t mn = min0 + stepMin * k;
    const std::int64_t twoMaj = 2 * major;
    const std::int64_t twoMin = 2 * minor;
    if (out.thin()) {
        // One pixel per step: walk a pointer through the image instead of recomputing addresses.
        const std::ptrdiff_t row =
            out.stride() / static_cast<std::ptrdiff_t>(sizeof(std::uint32_t));
        const std::ptrdiff_t pMaj = xMajor ? stepMaj : stepMaj * row;
        const std::ptrdiff_t pMin = xMajor ? stepMin * row : stepMin;
        std::uint32_t* p = xMajor ? out.at(maj, mn) : out.at(mn, maj);
        const std::uint32_t pixel = out.pixel();
        for (std::int64_t t = tLo; t <= tHi; ++t) {
            if (!dotted || (t / kDotRun) % 2 == 0) *p = pixel;
            if (t == tHi) break;  // never step the pointer out of the image
            p += pMaj;
            err += twoMin;
            if (err >= twoMaj) {
                err -= twoMaj;
                p += pMin;
            }
        }
        return;
    }
    for (std::int64_t t = tLo; t <= tHi; ++t) {
        if (!dotted || (t / kDotRun) % 2 == 0) {
            if (xMajor) {
                out.plot(maj, mn);
            } else {
                out.plot(mn, maj);
            }
        }
        maj += stepMaj;
        err += twoMin;
        if (err >= twoMaj) {
            err -= twoMaj;
            mn += stepMin;
        }
    }
}

// Notes a part of the surface's image that a drawing wrote.
void touched(DrawSurface* surface, const QRect& area) {
    surface->changed |= area;
    surface->drawn |= area;
}

}  // namespace

// ---- CPen -------------------------------------------------------------------------------------

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }

CPen::~CPen() {
    DeleteObject();
    // A context must not keep drawing with a pen that no longer exists: give it the stock pen.
    releasePenFromContexts(this);
}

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
    m_created = false;
    penDeleted();
    return TRUE;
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
    QImage& image = m_surface->image;
    if (image.isNull()) return TRUE;
    // Like the window system's pens: a dotted style exists only at 1 pixel; wider is solid.
    const int width = m_pen->width() <= 1 ? 1 : m_pen->width();
    PixelWriter out(image, pixelOf(m_pen->color()), width);
    // The segment's box, widened by the pen, clipped to the image (in 64 bits: the ends may lie
    // anywhere in the 32-bit range).
    const std::int64_t x0 = std::max<std::int64_t>(std::min(from.x, x) - out.after(), 0);
    const std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{std::max(from.x, x)} + out.before(), image.width() - 1);
    const std::int64_t y0 = std::max<std::int64_t>(std::min(from.y, y) - out.after(), 0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{std::max(from.y, y)} + out.before(),
                                                   image.height() - 1);
    if (x0 <= x1 && y0 <= y1) {
        touched(m_surface, QRect(QPoint(static_cast<int>(x0), static_cast<int>(y0)),
                      QPoint(static_cast<int>(x1), static_cast<int>(y1))));
    }
    drawLine(out, from.x, from.y, x, y, m_pen->style() == PS_DOT && width == 1);
    return TRUE;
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
