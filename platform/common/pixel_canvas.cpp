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

// A line seen along its major axis: pixel t (0 <= t < steps) lies at major coordinate
// maj0 + stepMaj t and minor coordinate min0 + stepMin k(t), with
// k(t) = floor((2 t minor + span - down) / (2 span)). `down` = 1 rounds an exact half back
// towards the first point, which is the lower coordinate when the minor axis goes up.
struct LineSteps {
    bool xMajor;
    std::int64_t steps, span, minor, down;
    std::int64_t maj0, min0, stepMaj, stepMin;

    // Numerator of k(t): k(t) is its quotient by 2 span, the walk's error term its remainder.
    Int128 numerator(std::int64_t t) const { return Int128{2} * t * minor + span - down; }
};

LineSteps stepsOf(CPoint from, CPoint to, bool withEnd, bool tiesLower) {
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    LineSteps l{};
    l.xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t dMaj = l.xMajor ? dx : dy;
    const std::int64_t dMin = l.xMajor ? dy : dx;
    const std::int64_t major = dMaj < 0 ? -dMaj : dMaj;
    l.minor = dMin < 0 ? -dMin : dMin;
    l.steps = withEnd ? major + 1 : major;
    l.span = major == 0 ? 1 : major;  // a single point counts as a line of one step
    l.stepMaj = dMaj < 0 ? -1 : 1;
    l.stepMin = dMin < 0 ? -1 : 1;
    l.down = tiesLower && l.stepMin > 0 ? 1 : 0;
    l.maj0 = l.xMajor ? from.x : from.y;
    l.min0 = l.xMajor ? from.y : from.x;
    return l;
}

// The first and last step whose pixel touches the clip (first > last: none), solved exactly
// rather than walked to, so that a line far outside costs nothing.
struct StepRange {
    std::int64_t first;
    std::int64_t last;
};

StepRange visibleSteps(const LineSteps& l, const CRect& clip, const Square& pen) {
    // Allowed coordinates of a line pixel on each axis (wide pens reach a little further), as
    // offsets from the first point in the line's own directions.
    auto offsets = [](std::int64_t start, std::int64_t step, std::int64_t lo, std::int64_t hi) {
        return step > 0 ? StepRange{lo - start, hi - start} : StepRange{start - hi, start - lo};
    };
    const StepRange maj = offsets(l.maj0, l.stepMaj, (l.xMajor ? clip.left : clip.top) - pen.before,
                                  (l.xMajor ? clip.right : clip.bottom) - 1 + pen.after);
    const StepRange mn = offsets(l.min0, l.stepMin, (l.xMajor ? clip.top : clip.left) - pen.before,
                                 (l.xMajor ? clip.bottom : clip.right) - 1 + pen.after);
    StepRange r{std::max<std::int64_t>(0, maj.first), std::min(l.steps - 1, maj.last)};
    if (l.minor == 0) {
        if (mn.first > 0 || mn.last < 0) return {0, -1};
        return r;
    }
    // k(t) >= mn.first from t = first on, k(t) <= mn.last up to t = last.
    const Int128 twoSpan = Int128{2} * l.span;
    const Int128 twoMinor = Int128{2} * l.minor;
    const Int128 first = ceilDiv(twoSpan * mn.first - l.span + l.down, twoMinor);
    const Int128 last = floorDiv(twoSpan * (Int128{mn.last} + 1) - l.span + l.down - 1, twoMinor);
    if (first > r.first) r.first = first > r.last ? r.last + 1 : static_cast<std::int64_t>(first);
    if (last < r.last) r.last = last < r.first ? r.first - 1 : static_cast<std::int64_t>(last);
    return r;
}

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
    const LineSteps l = stepsOf(from, to, stroke.withEnd, stroke.ties == Stroke::Ties::Lower);
    const StepRange visible = visibleSteps(l, clip, pen);
    if (visible.first > visible.last) return;

    // The walk from the first visible step: major and minor coordinates and the error term.
    const Int128 twoSpan = Int128{2} * l.span;
    const Int128 numerator = l.numerator(visible.first);
    std::int64_t maj = l.maj0 + l.stepMaj * visible.first;
    std::int64_t mn = l.min0 + l.stepMin * static_cast<std::int64_t>(numerator / twoSpan);
    std::int64_t err = static_cast<std::int64_t>(numerator % twoSpan);
    const std::int64_t errStep = 2 * l.minor;
    const std::int64_t errWrap = 2 * l.span;
    // What pixel t gets: the line's colour, the gaps' colour, or nothing.
    const std::uint32_t* gaps = stroke.gaps ? &*stroke.gaps : nullptr;
    auto colourAt = [&](std::int64_t t) -> const std::uint32_t* {
        if (!stroke.dotted || (t / kDotRun) % 2 == 0) return &stroke.color;
        return gaps;
    };

    if (lineWidth == 1) {
        // One pixel per step, every one inside the clip: walk a pointer through the rows instead
        // of recomputing addresses.
        const std::ptrdiff_t pMaj = l.xMajor ? l.stepMaj : l.stepMaj * stride;
        const std::ptrdiff_t pMin = l.xMajor ? l.stepMin * stride : l.stepMin;
        std::uint32_t* p = l.xMajor ? pixels + mn * stride + maj : pixels + maj * stride + mn;
        for (std::int64_t t = visible.first; t <= visible.last; ++t) {
            if (const std::uint32_t* c = colourAt(t)) *p = *c;
            if (t == visible.last) break;  // never step the pointer out of the rows
            p += pMaj;
            err += errStep;
            if (err >= errWrap) {
                err -= errWrap;
                p += pMin;
            }
        }
        return;
    }
    for (std::int64_t t = visible.first; t <= visible.last; ++t) {
        if (const std::uint32_t* c = colourAt(t)) {
            const std::int64_t x = l.xMajor ? maj : mn;
            const std::int64_t y = l.xMajor ? mn : maj;
            fillRect({static_cast<int>(std::max<std::int64_t>(x - pen.after, clip.left)),
                      static_cast<int>(std::max<std::int64_t>(y - pen.after, clip.top)),
                      static_cast<int>(std::min<std::int64_t>(x + pen.before + 1, clip.right)),
                      static_cast<int>(std::min<std::int64_t>(y + pen.before + 1, clip.bottom))},
                     *c);
        }
        maj += l.stepMaj;
        err += errStep;
        if (err >= errWrap) {
            err -= errWrap;
            mn += l.stepMin;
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
