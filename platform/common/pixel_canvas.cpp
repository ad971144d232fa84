#include "platform/common/pixel_canvas.h"

#include <algorithm>

namespace quorvel::internal {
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

// How far a line pixel may lie before or after the clip on an axis and still touch it with its
// square: the square of width w covers x - after .. x + before.
struct Square {
    std::int64_t before;
    std::int64_t after;
    explicit Square(int width) : before(width / 2), after((width - 1) / 2) {}
};

}  // namespace

CRect PixelCanvas::clipped(const CRect& clip) const {
    return {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, width),
            std::min(clip.bottom, height)};
}

void PixelCanvas::fillRect(const CRect& rect, std::uint32_t color) {
    const CRect r = clipped(rect);
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        std::fill(row + r.left, row + std::max(r.right, r.left), color);
    }
}

CRect PixelCanvas::reach(CPoint from, CPoint to, int lineWidth) const {
    const Square pen(std::clamp(lineWidth, 1, kMaxLineWidth));
    // In 64 bits: the ends may lie anywhere in the 32-bit range.
    const std::int64_t x0 = std::max<std::int64_t>(std::min(from.x, to.x) - pen.after, 0);
    const std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{std::max(from.x, to.x)} + pen.before + 1, width);
    const std::int64_t y0 = std::max<std::int64_t>(std::min(from.y, to.y) - pen.after, 0);
    const std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{std::max(from.y, to.y)} + pen.before + 1, height);
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

void PixelCanvas::line(CPoint from, CPoint to, const Stroke& stroke, const CRect& clipRect) {
    const CRect clip = clipped(clipRect);
    if (clip.left >= clip.right || clip.top >= clip.bottom || !pixels) return;
    const int lineWidth = std::clamp(stroke.width, 1, kMaxLineWidth);
    const Square pen(lineWidth);

    const std::int64_t x0 = from.x, y0 = from.y;
    const std::int64_t dx = std::int64_t{to.x} - x0;
    const std::int64_t dy = std::int64_t{to.y} - y0;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t dMaj = xMajor ? dx : dy;
    const std::int64_t dMin = xMajor ? dy : dx;
    const std::int64_t major = dMaj < 0 ? -dMaj : dMaj;
    const std::int64_t minor = dMin < 0 ? -dMin : dMin;
    const std::int64_t steps = stroke.withEnd ? major + 1 : major;  // pixels t = 0 .. steps - 1
    if (steps == 0) return;
    const std::int64_t stepMaj = dMaj < 0 ? -1 : 1;
    const std::int64_t stepMin = dMin < 0 ? -1 : 1;
    const std::int64_t maj0 = xMajor ? x0 : y0;
    const std::int64_t min0 = xMajor ? y0 : x0;

    // Allowed coordinates of a line pixel on each axis (wide pens reach a little further).
    const std::int64_t majLo = (xMajor ? clip.left : clip.top) - pen.before;
    const std::int64_t majHi = (xMajor ? clip.right : clip.bottom) - 1 + pen.after;
    const std::int64_t minLo = (xMajor ? clip.top : clip.left) - pen.before;
    const std::int64_t minHi = (xMajor ? clip.bottom : clip.right) - 1 + pen.after;

    // Offsets along each axis, in steps of the line's own direction, that stay inside.
    auto offsets = [](std::int64_t start, std::int64_t step, std::int64_t cLo, std::int64_t cHi,
                      std::int64_t* oLo, std::int64_t* oHi) {
        *oLo = step > 0 ? cLo - start : start - cHi;
        *oHi = step > 0 ? cHi - start : start - cLo;
    };
    std::int64_t tLo = 0, tHi = steps - 1, a = 0, b = 0;
    offsets(maj0, stepMaj, majLo, majHi, &a, &b);
    tLo = std::max(tLo, a);
    tHi = std::min(tHi, b);
    std::int64_t kLo = 0, kHi = 0;
    offsets(min0, stepMin, minLo, minHi, &kLo, &kHi);
    // A single point (major 0) counts as a line of one step. Pixel t lies at minor offset
    // floor((2 t minor + span - down) / (2 span)): down = 1 rounds an exact half back towards
    // the first point, which is the lower coordinate when the minor axis goes up.
    const std::int64_t span = major == 0 ? 1 : major;
    const std::int64_t down = stroke.ties == Stroke::Ties::Lower && stepMin > 0 ? 1 : 0;
    const Int128 twoMajor = Int128{2} * span;
    if (minor == 0) {
        if (kLo > 0 || kHi < 0) return;
    } else {
        const Int128 twoMinor = Int128{2} * minor;
        Int128 first = ceilDiv(twoMajor * kLo - span + down, twoMinor);
        Int128 last = floorDiv(twoMajor * (Int128{kHi} + 1) - span + down - 1, twoMinor);
        if (first > tLo) tLo = first > tHi ? tHi + 1 : static_cast<std::int64_t>(first);
        if (last < tHi) tHi = last < tLo ? tLo - 1 : static_cast<std::int64_t>(last);
    }
    if (tLo > tHi) return;

    const Int128 numerator = Int128{2} * tLo * minor + span - down;
    std::int64_t k = static_cast<std::int64_t>(numerator / twoMajor);
    std::int64_t err = static_cast<std::int64_t>(numerator % twoMajor);
    std::int64_t maj = maj0 + stepMaj * tLo;
    std::int64_t mn = min0 + stepMin * k;
    const std::int64_t twoMaj = 2 * span;
    const std::int64_t twoMin = 2 * minor;
    // What pixel t gets: the line's colour, the gaps' colour, or nothing.
    const std::uint32_t* gaps = stroke.gaps ? &*stroke.gaps : nullptr;
    auto colourAt = [&](std::int64_t t) -> const std::uint32_t* {
        if (!stroke.dotted || (t / kDotRun) % 2 == 0) return &stroke.color;
        return gaps;
    };
    if (lineWidth == 1) {
        // One pixel per step, every one inside the clip: walk a pointer through the rows instead
        // of recomputing addresses.
        const std::ptrdiff_t pMaj = xMajor ? stepMaj : stepMaj * stride;
        const std::ptrdiff_t pMin = xMajor ? stepMin * stride : stepMin;
        std::uint32_t* p = xMajor ? pixels + mn * stride + maj : pixels + maj * stride + mn;
        for (std::int64_t t = tLo; t <= tHi; ++t) {
            if (const std::uint32_t* c = colourAt(t)) *p = *c;
            if (t == tHi) break;  // never step the pointer out of the rows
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
        if (const std::uint32_t* c = colourAt(t)) {
            const std::int64_t x = xMajor ? maj : mn;
            const std::int64_t y = xMajor ? mn : maj;
            const std::int64_t left = std::max<std::int64_t>(x - pen.after, clip.left);
            const std::int64_t right = std::min<std::int64_t>(x + pen.before, clip.right - 1);
            const std::int64_t top = std::max<std::int64_t>(y - pen.after, clip.top);
            const std::int64_t bottom = std::min<std::int64_t>(y + pen.before, clip.bottom - 1);
            for (std::int64_t yy = top; yy <= bottom; ++yy) {
                std::uint32_t* row = pixels + yy * stride;
                for (std::int64_t xx = left; xx <= right; ++xx) row[xx] = *c;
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

void PixelCanvas::polyline(const std::vector<CPoint>& points, std::uint32_t color,
                           const CRect& clip) {
    const Stroke stroke{color, 1, false, std::nullopt, true};
    if (points.size() == 1) line(points[0], points[0], stroke, clip);
    for (std::size_t i = 1; i < points.size(); ++i) line(points[i - 1], points[i], stroke, clip);
}

}  // namespace quorvel::internal
