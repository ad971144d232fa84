#include "platform/common/pixel_canvas.h"

#include <algorithm>
#include <cstdlib>

namespace quorvel::internal {

void PixelCanvas::fillRect(const CRect& rect, std::uint32_t color) {
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, width);
    const int bottom = std::min(rect.bottom, height);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        std::fill(row + left, row + std::max(right, left), color);
    }
}

void PixelCanvas::line(CPoint from, CPoint to, std::uint32_t color, int lineWidth, bool dotted) {
    drawLine(from, to, color, std::clamp(lineWidth, 1, kMaxLineWidth), dotted, whole());
}

void PixelCanvas::polyline(const std::vector<CPoint>& points, std::uint32_t color,
                           const CRect& clip) {
    const CRect c{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, width),
                  std::min(clip.bottom, height)};
    if (c.left >= c.right || c.top >= c.bottom) return;
    if (points.size() == 1) put(points[0].x, points[0].y, color, c);
    for (std::size_t i = 1; i < points.size(); ++i) {
        drawLine(points[i - 1], points[i], color, 1, false, c);
    }
}

void PixelCanvas::put(std::int64_t x, std::int64_t y, std::uint32_t color, const CRect& clip) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    pixels[y * stride + x] = color;
}

// Bresenham, both ends drawn; pixels outside `clip` (itself inside the picture) are skipped.
// An end point farther out than the picture's own size is first pulled in to that distance,
// so no line takes more steps than a few times the picture's size (such a line keeps its
// ends' sides but not its exact slope: the program's lines never reach that far).
void PixelCanvas::drawLine(CPoint a, CPoint b, std::uint32_t color, int lineWidth, bool dotted,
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

void PixelCanvas::plot(std::int64_t x, std::int64_t y, std::uint32_t color, int lineWidth,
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

}  // namespace quorvel::internal
