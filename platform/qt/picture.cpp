#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "platform/common/backend.h"
#include "platform/qt/dialog_font.h"
#include "platform/qt/qt_text.h"

// The offscreen picture's steps on Qt: its pixels seen as a QImage (no copy) for the text and
// the PNG; its pixels, fills and lines are common/'s (picture.cpp).
namespace quorvel::internal {
namespace {

QRgb rgbOf(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Text is drawn without smoothing: every pixel of a picture then has one of the few colours the
// program drew with, which keeps the picture crisp when printed and lets it be stored with a
// palette (a third of the pixels' bytes, and far quicker to compress).
QFont pictureFont(int pixelSize) {
    installFontSubstitutions();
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

QImage imageOf(const PicturePixels& picture) {
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                  picture.height, picture.width * static_cast<int>(sizeof(std::uint32_t)),
                  QImage::Format_RGB32);
}

}  // namespace

void drawPictureText(PicturePixels& picture, int left, int top, const std::string& cp932,
                     int pixelSize, COLORREF color) {
    QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * static_cast<int>(sizeof(std::uint32_t)), QImage::Format_RGB32);
    const QFont font = pictureFont(pixelSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(QColor(rgbOf(color)));
    painter.drawText(left, top + QFontMetrics(font).ascent(), qtFromCp932(cp932));
}

int pictureTextWidth(const std::string& cp932, int pixelSize) {
    return QFontMetrics(pictureFont(pixelSize)).horizontalAdvance(qtFromCp932(cp932));
}

std::optional<std::string> encodePicturePng(const PicturePixels& picture) {
    return pngOf(imageOf(picture));
}

}  // namespace quorvel::internal
