#include "platform/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/internal/dialog_font.h"
#include "platform/internal/qt_text.h"

namespace quorvel {
namespace {

// Lines wider than this are drawn this wide: a square of pixels around each line pixel.
constexpr int kMaxLineWidth = 16;
constexpr int kDotRun = 3;

QRgb rgbOf(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Text is drawn without smoothing: every pixel of a picture then has one of the few colours the
// program drew with, which keeps the picture crisp when printed and lets it be stored with a
// palette (a third of the pixels' bytes, and far quicker to compress).
QFont pictureFont(int pixelSize) {
    internal::installFontSubstitutions();
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setPixelSize(std::clamp(pixelSize, 1, 512));
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The image as PNG bytes. A picture of few colours is stored with a palette: a third of the
// pixels' bytes, which Qt's writer compresses several times faster than full colour (about 1 ms
// against 10 for 800 x 300). The conversion is exact up to 256 colours; beyond, full colour.
std::optional<std::string> pngOf(const QImage& image) {
    const QImage palette = image.convertToFormat(QImage::Format_Indexed8,
                                                 Qt::ThresholdDither | Qt::AvoidDither);
    const bool exact = !palette.isNull() && palette.colorCount() < 256;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, "png");
    writer.setQuality(80);  // a light zlib level: the size hardly grows, the time halves
    if (!writer.write(exact ? palette : image)) return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

struct Picture::Impl {
    QImage image;

    void put(std::int64_t x, std::int64_t y, QRgb color, const CRect& clip) {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)))[x] = color;
    }

    // Bresenham, both ends drawn; pixels outside `clip` (itself inside the image) are skipped.
    // An end point farther out than the picture's own size is first pulled in to that distance,
    // so no line takes more steps than a few times the picture's size (such a line keeps its
    // ends' sides but not its exact slope: the program's lines never reach that far).
    void drawLine(CPoint a, CPoint b, QRgb color, int width, bool dotted, const CRect& clip) {
        const std::int64_t w = image.width(), h = image.height();
        auto pull = [](std::int64_t v, std::int64_t size) {
            return std::clamp<std::int64_t>(v, -size - kMaxLineWidth, 2 * size + kMaxLineWidth);
        };
        std::int64_t x0 = pull(a.x, w), y0 = pull(a.y, h);
        const std::int64_t x1 = pull(b.x, w), y1 = pull(b.y, h);
        const std::int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
        const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        std::int64_t err = dx + dy;
        for (std::int64_t t = 0;; ++t) {
            if (!dotted || (t / kDotRun) % 2 == 0) {
                plot(x0, y0, color, width, clip);
            }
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

    void plot(std::int64_t x, std::int64_t y, QRgb color, int width, const CRect& clip) {
        if (width <= 1) {
            put(x, y, color, clip);
            return;
        }
        const std::int64_t before = (width - 1) / 2;
        for (std::int64_t yy = y - before; yy < y - before + width; ++yy) {
            for (std::int64_t xx = x - before; xx < x - before + width; ++xx) {
                put(xx, yy, color, clip);
            }
        }
    }

    CRect whole() const { return {0, 0, image.width(), image.height()}; }
};

Picture::Picture(int width, int height, COLORREF background) : m_impl(std::make_unique<Impl>()) {
    m_impl->image =
        QImage(std::clamp(width, 1, 16384), std::clamp(height, 1, 16384), QImage::Format_RGB32);
    m_impl->image.fill(rgbOf(background));
}

Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;
Picture::~Picture() = default;

int Picture::width() const { return m_impl->image.width(); }
int Picture::height() const { return m_impl->image.height(); }

void Picture::fillRect(const CRect& rect, COLORREF color) {
    const CRect all = m_impl->whole();
    const int left = std::max(rect.left, all.left);
    const int top = std::max(rect.top, all.top);
    const int right = std::min(rect.right, all.right);
    const int bottom = std::min(rect.bottom, all.bottom);
    const QRgb pixel = rgbOf(color);
    for (int y = top; y < bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(m_impl->image.scanLine(y));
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
    const QRgb pixel = rgbOf(color);
    if (points.size() == 1) m_impl->put(points[0].x, points[0].y, pixel, c);
    for (std::size_t i = 1; i < points.size(); ++i) {
        m_impl->drawLine(points[i - 1], points[i], pixel, 1, false, c);
    }
}

void Picture::text(int x, int y, const std::string& cp932, int pixelSize, COLORREF color,
                   Align align) {
    const QString text = internal::qtFromCp932(cp932);
    const QFont font = pictureFont(pixelSize);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text);
    int left = x;
    if (align == Align::Right) left = x - w;
    if (align == Align::Center) left = x - w / 2;
    QPainter painter(&m_impl->image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(QColor(rgbOf(color)));
    painter.drawText(left, y + metrics.ascent(), text);
}

int Picture::textWidth(const std::string& cp932, int pixelSize) const {
    return QFontMetrics(pictureFont(pixelSize)).horizontalAdvance(internal::qtFromCp932(cp932));
}

std::optional<COLORREF> Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return std::nullopt;
    const QRgb p = m_impl->image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

std::optional<std::string> Picture::png() const {
    if (m_impl->image.isNull()) return std::nullopt;  // its memory could not be had
    return pngOf(m_impl->image);
}

}  // namespace quorvel
