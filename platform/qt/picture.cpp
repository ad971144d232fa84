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

#include "platform/common/pixel_canvas.h"
#include "platform/qt/dialog_font.h"
#include "platform/qt/qt_text.h"

namespace quorvel {
namespace {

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
    const QImage palette =
        image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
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

    internal::PixelCanvas canvas() {
        if (image.isNull()) return {};
        return {reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb))};
    }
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
