// The offscreen picture's fills and lines, computed pixel by pixel so that both backends draw
// exactly the same pixels: the line's end points and its dotted pattern are part of what the
// program's pictures look like, and no toolkit's line drawing promises them. Only the layer sees
// this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace quorvel::internal {

// Rows of 32-bit pixels that the backend owns; `stride` is the distance between rows in pixels.
struct PixelCanvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    // Lines wider than this are drawn this wide: a square of pixels around each line pixel.
    static constexpr int kMaxLineWidth = 16;
    // Dotted lines run this many pixels on, as many off, from the first end.
    static constexpr int kDotRun = 3;

    CRect whole() const { return {0, 0, width, height}; }

    // The part of `rect` inside the picture.
    void fillRect(const CRect& rect, std::uint32_t color);
    // Both ends drawn; `lineWidth` is held to 1 .. kMaxLineWidth.
    void line(CPoint from, CPoint to, std::uint32_t color, int lineWidth, bool dotted);
    // Solid lines of one pixel through the points, clipped to `clip` (and the picture).
    void polyline(const std::vector<CPoint>& points, std::uint32_t color, const CRect& clip);

private:
    void put(std::int64_t x, std::int64_t y, std::uint32_t color, const CRect& clip);
    void drawLine(CPoint a, CPoint b, std::uint32_t color, int lineWidth, bool dotted,
                  const CRect& clip);
    void plot(std::int64_t x, std::int64_t y, std::uint32_t color, int lineWidth,
              const CRect& clip);
};

}  // namespace quorvel::internal
