#include "platform/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/common/pixel_canvas.h"
#include "platform/win32/native.h"

namespace quorvel {
namespace {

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
// by the shared canvas, text is drawn by the system's GDI, and the PNG comes from the system's
// encoder.
struct Picture::Impl {
    int width = 1;
    int height = 1;
    std::vector<std::uint32_t> pixels;

    internal::PixelCanvas canvas() {
        return {pixels.data(), width, height, static_cast<std::ptrdiff_t>(width)};
    }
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
    m_impl->canvas().fillRect(rect, rgbOf(color));
}

void Picture::line(CPoint from, CPoint to, COLORREF color, int width, Stroke stroke) {
    m_impl->canvas().line(from, to, rgbOf(color), width, stroke == Stroke::Dotted);
}

void Picture::polyline(const std::vector<CPoint>& points, COLORREF color, const CRect& clip) {
    m_impl->canvas().polyline(points, rgbOf(color), clip);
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
