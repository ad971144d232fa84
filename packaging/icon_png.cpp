// Writes the application's icon resource as a PNG file, for the desktop entry:
//
//   quorvel_icon_png OUT.png [SCALE]
//
// Each icon pixel becomes a SCALE × SCALE square (nearest neighbour, default 1); transparent
// palette entries get alpha 0. A build-time tool, not part of the program: it may use Qt's image
// classes directly.
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/templates.h"

namespace {

// The palette colour of one icon character; transparent (and unknown) characters give alpha 0.
QRgb pixelOf(const IconResource& icon, char key) {
    for (const IconPaletteEntry& p : icon.palette) {
        if (p.key != key) continue;
        if (p.transparent) break;
        return qRgba(GetRValue(p.color), GetGValue(p.color), GetBValue(p.color), 255);
    }
    return qRgba(0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: quorvel_icon_png OUT.png [SCALE]\n");
        return 2;
    }
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    const IconResource& icon = quorvel::appIcon();
    const int rows = static_cast<int>(icon.rows.size());
    const int cols = rows > 0 ? static_cast<int>(icon.rows.front().size()) : 0;
    if (scale < 1 || scale > 64 || rows == 0 || cols == 0) {
        std::fprintf(stderr, "bad scale or empty icon\n");
        return 2;
    }

    QImage image(cols, rows, QImage::Format_ARGB32);
    for (int y = 0; y < rows; ++y) {
        const std::string& row = icon.rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < cols; ++x) {
            const char key = static_cast<std::size_t>(x) < row.size()
                                 ? row[static_cast<std::size_t>(x)]
                                 : '\0';  // a short row: the rest is transparent
            image.setPixel(x, y, pixelOf(icon, key));
        }
    }
    // Scaling by a whole factor without smoothing repeats each pixel.
    const QImage scaled =
        image.scaled(cols * scale, rows * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!scaled.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
