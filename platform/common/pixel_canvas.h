// Fills and lines computed pixel by pixel: the one line drawer of the layer, used by the device
// contexts of both backends and by the offscreen picture, so that every build draws exactly the
// same pixels. A line's pixels, its end point and its dotted pattern are part of what the
// program's trace looks like, and no toolkit's line drawing promises them. Only the layer sees
// this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win_types.h"

namespace quorvel::internal {

// Rows of 32-bit pixels that the backend owns; `stride` is the distance between rows in pixels.
// A pixel is 0xFFRRGGBB (the top byte is what the backend's image keeps there: Qt's RGB32 wants
// 0xFF, the window system's 32-bit bitmaps ignore it).
struct PixelCanvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    // Lines wider than this are drawn this wide: a square of pixels around each line pixel.
    static constexpr int kMaxLineWidth = 64;
    // Dotted lines run this many pixels on, as many off, from the line's first point.
    static constexpr int kDotRun = 3;

    struct Stroke {
        std::uint32_t color = 0;
        // Held to 1 .. kMaxLineWidth; a width of w covers x - (w - 1) / 2 .. x + w / 2.
        int width = 1;
        bool dotted = false;
        // The colour of a dotted line's gaps; none leaves them as they were.
        std::optional<std::uint32_t> gaps;
        // Whether the end point is drawn too (as the picture's lines are); a device context's
        // lines stop before it.
        bool withEnd = false;
        // Where a pixel exactly half way between two rows (or columns) goes: onward, away from
        // the first point (the program's rule, on every backend), or to the lower coordinate
        // (what the window system's own LineTo does; its tests hold the two side by side).
        enum class Ties { Onward, Lower } ties = Ties::Onward;
    };

    CRect whole() const { return {0, 0, width, height}; }

    // The part of `rect` inside the picture.
    void fillRect(const CRect& rect, std::uint32_t color);
    // The line from `from` towards `to`. Along the major axis, pixel t (0 <= t < major, or
    // <= major with the end) lies at minor offset floor((2 t minor + major) / (2 major)): the
    // exact line rounded half up, counted from `from` (with Ties::Lower, a half towards the
    // lower coordinate instead). Pixels outside `clip` (itself held to
    // the picture) are skipped exactly: a clipped line keeps its slope and its dots' phase, and
    // the range inside is solved for first, so a line far outside costs nothing and any 32-bit
    // end points are safe.
    void line(CPoint from, CPoint to, const Stroke& stroke, const CRect& clip);
    void line(CPoint from, CPoint to, const Stroke& stroke) { line(from, to, stroke, whole()); }
    // Connected solid lines of one pixel through the points, each with both ends, clipped to
    // `clip` (and the picture); a single point is drawn as a pixel.
    void polyline(const std::vector<CPoint>& points, std::uint32_t color, const CRect& clip);

    // The pixels a line of this width from `from` to `to` may write: its box widened by the pen,
    // held to the picture (empty when it misses it).
    CRect reach(CPoint from, CPoint to, int lineWidth) const;

private:
    CRect clipped(const CRect& clip) const;
};

}  // namespace quorvel::internal
