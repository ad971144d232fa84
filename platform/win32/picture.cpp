#include "platform/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/win32/native.h"

namespace quorvel {
namespace {

// Lines wider than this are drawn this wide: a square of pixels around each line pixel.
constexpr int kMaxLineWidth = 16;
constexpr int kDotRun = 3;

std::uint32_t rgbOf(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           static_cast<std::uint32_t>(GetBValue(c));
}

std::wstring wideOf(const std::string& cp932) {
    return win32::wideFrom(win32::kCodePage932, cp932);
}

}  // namespace

// The pixels are the picture's own (0x00RRGGBB, rows top down); lines and fills are computed
// here, text is drawn by the system's GDI, and the PNG comes from the system's encoder.
struct Picture::Impl {
    int width = 1;
    int height = 1;
    std::vector<std::uint32_t> pixels;

    void put(std::int64_t x, std::int64_t y, std::uint32_t color, const CRect& clip) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)] = color;
    }

    // Bresenham, both ends drawn; pixels outside `clip` (itself inside the picture) are skipped.
    // An end point farther out than the picture's own size is first pulled in to that distance,
    // so no line takes more steps than a few times the picture's size.
    void drawLine(CPoint a, CPoint b, std::uint32_t color, int lineWidth, bool dotted,
                  const CRect& clip) {
        const std::int64_t w = width, h = height;
        auto pull = [](std::int64_t v, std::int64_t size) {
            return std::clamp<std::int64_t>(v, -size - kMaxLineWidth, 2 * size + kMaxLineWidth);
        };
        std::int64_t x0 = pull(a.x, w), y0 = pull(a.y, h);
        const std::int64_t x1 = pull(b.x, w), y1 = pull(b.y, h);
        const std::int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
        const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        std::int64_t err = dx + dy;
        for (std::int64_t t = 0;; ++t) {
            if (!dotted || (t / kDotRun) % 2 == 0) plot(x0, y0, color, lineWidth, clip);
            if (x0 == x1 && y0 == y1) break;
            const std::int64_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

    void plot(std::int64_t x, std::int64_t y, std::uint32_t color, int lineWidth,
              const CRect& clip) {
        if (lineWidth <= 1) {
            put(x, y, color, clip);
            return;
        }
        const std::int64_t before = (lineWidth - 1) / 2;
        for (std::int64_t yy = y - before; yy < y - before + lineWidth; ++yy) {
            for (std::int64_t xx = x - before; xx < x - before + lineWidth; ++xx) {
                put(xx, yy, color, clip);
            }
        }
    }

    CRect whole() const { return {0, 0, width, height}; }
};

Picture::Picture(int width, int height, COLORREF background) : m_impl(std::make_unique<Impl>()) {
    m_impl->width = std::clamp(width, 1, 16384);
    m_impl->height = std::clamp(height, 1, 16384);
    m_impl->pixels.assign(
        static_cast<std::size_t>(m_impl->width) * static_cast<std::size_t>(m_impl->height),
        rgbOf(background));
}

Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;
Picture::~Picture() = default;

int Picture::width() const { return m_impl->width; }
int Picture::height() const { return m_impl->height; }

void Picture::fillRect(const CRect& rect, COLORREF color) {
    const CRect all = m_impl->whole();
    const int left = std::max(rect.left, all.left);
    const int top = std::max(rect.top, all.top);
    const int right = std::min(rect.right, all.right);
    const int bottom = std::min(rect.bottom, all.bottom);
    const std::uint32_t pixel = rgbOf(color);
    for (int y = top; y < bottom; ++y) {
        auto row = m_impl->pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_impl->width;
        std::fill(row + std::max(left, 0), row + std::max(right, left), pixel);
    }
}

void Picture::line(CPoint from, CPoint to, COLORREF color, int width, Stroke stroke) {
    m_impl->drawLine(from, to, rgbOf(color), std::clamp(width, 1, kMaxLineWidth),
                     stroke == Stroke::Dotted, m_impl->whole());
}

void Picture::polyline(const std::vector<CPoint>& points, COLORREF color, const CRect& clip) {
    const CRect all = m_impl->whole();
    const CRect c{std::max(clip.left, all.left), std::max(clip.top, all.top),
                  std::min(clip.right, all.right), std::min(clip.bottom, all.bottom)};
    if (c.left >= c.right || c.top >= c.bottom) return;
    const std::uint32_t pixel = rgbOf(color);
    if (points.size() == 1) m_impl->put(points[0].x, points[0].y, pixel, c);
    for (std::size_t i = 1; i < points.size(); ++i) {
        m_impl->drawLine(points[i - 1], points[i], pixel, 1, false, c);
    }
}

void Picture::text(int x, int y, const std::string& cp932, int pixelSize, COLORREF color,
                   Align align) {
    const std::wstring text = wideOf(cp932);
    const int w = win32::textWidth(text, pixelSize);
    int left = x;
    if (align == Align::Right) left = x - w;
    if (align == Align::Center) left = x - w / 2;
    win32::drawTextInto(m_impl->pixels, m_impl->width, m_impl->height, left, y, text, pixelSize,
                        color);
}

int Picture::textWidth(const std::string& cp932, int pixelSize) const {
    return win32::textWidth(wideOf(cp932), pixelSize);
}

std::optional<COLORREF> Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
    const std::uint32_t p =
        m_impl->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_impl->width) +
                       static_cast<std::size_t>(x)];
    return RGB(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
               static_cast<int>(p & 0xFF));
}

std::optional<std::string> Picture::png() const {
    std::string bytes = win32::encodePng(m_impl->pixels, m_impl->width, m_impl->height);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace quorvel
