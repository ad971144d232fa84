// The offscreen picture on every backend: its pixels, fills and lines (the shared line drawer).
// Each backend supplies the text and the PNG (backend.h).
#include "platform/picture.h"

#include <algorithm>
#include <new>

#include "platform/common/backend.h"
#include "platform/common/pixel_canvas.h"

namespace quorvel {
namespace {

// COLORREF keeps red in its lowest byte and the pixel keeps blue there, so the channels change
// places: RGB(255, 128, 0) is 0x000080FF and becomes 0xFFFF8000.
std::uint32_t pixelOf(COLORREF c) {
    return 0xFF000000U | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           static_cast<std::uint32_t>(GetBValue(c));
}

// Larger sizes are held to this many pixels a side.
constexpr int kMaxSide = 16384;

}  // namespace

struct Picture::Impl {
    internal::PicturePixels image;

    // Built afresh for each call, because the view only borrows the pixels and must match the
    // image as it is now. Rows are packed, so the stride is the width.
    internal::PixelCanvas canvas() {
        return {image.pixels.data(), image.width, image.height,
                static_cast<std::ptrdiff_t>(image.width)};
    }
};

Picture::Picture(int width, int height, COLORREF background) : m_impl(std::make_unique<Impl>()) {
    const int w = std::clamp(width, 1, kMaxSide);
    const int h = std::clamp(height, 1, kMaxSide);
    try {
        // The pixels come before the sizes: if the allocation throws, no size is recorded that
        // lacks pixels behind it.
        m_impl->image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                    pixelOf(background));
        m_impl->image.width = w;
        m_impl->image.height = h;
    } catch (const std::bad_alloc&) {
        // No memory for the pixels: an empty picture that draws nothing and has no PNG.
    }
}

// Defaulted here, where Impl is a complete type. A moved-from picture has no Impl, and the methods
// don't check for that, so it may only be assigned to or destroyed.
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;
Picture::~Picture() = default;

int Picture::width() const { return m_impl->image.width; }
int Picture::height() const { return m_impl->image.height; }

void Picture::fillRect(const CRect& rect, COLORREF color) {
    m_impl->canvas().fillRect(rect, pixelOf(color));
}

void Picture::line(CPoint from, CPoint to, COLORREF color, int width, Stroke stroke) {
    internal::PixelCanvas::Stroke s;
    s.color = pixelOf(color);
    s.width = width;
    s.dotted = stroke == Stroke::Dotted;
    // No gap colour is set, so the gaps of a dotted line keep what was drawn beneath them.
    s.withEnd = true;
    m_impl->canvas().line(from, to, s);
}

void Picture::polyline(const std::vector<CPoint>& points, COLORREF color, const CRect& clip) {
    m_impl->canvas().polyline(points, pixelOf(color), clip);
}

void Picture::text(int x, int y, const std::string& cp932, int pixelSize, COLORREF color,
                   Align align) {
    if (m_impl->image.pixels.empty()) return;
    // x is the left edge, right edge or centre of the text by `align`. For a text 50 wide at x =
    // 100, `left` becomes 100, 50 or 75.
    const int w = internal::pictureTextWidth(cp932, pixelSize);
    int left = x;
    if (align == Align::Right) left = x - w;
    if (align == Align::Center) left = x - w / 2;
    internal::drawPictureText(m_impl->image, left, y, cp932, pixelSize, color);
}

int Picture::textWidth(const std::string& cp932, int pixelSize) const {
    return internal::pictureTextWidth(cp932, pixelSize);
}

std::optional<COLORREF> Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
    // Rows follow each other without padding, so the index is y * width + x; the return below
    // undoes pixelOf and drops the top byte.
    const std::uint32_t p =
        m_impl->image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) +
                             static_cast<std::size_t>(x)];
    return RGB(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
               static_cast<int>(p & 0xFF));
}

std::optional<std::string> Picture::png() const {
    if (m_impl->image.pixels.empty()) return std::nullopt;  // its memory could not be had
    return internal::encodePicturePng(m_impl->image);
}

}  // namespace quorvel
