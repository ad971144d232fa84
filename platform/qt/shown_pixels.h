// What a drawing changed on the screen, pixel for pixel. A trace that swings the plot's whole
// height marks the whole plot as drawn at every tick, though a periodic signal read at the same
// phase draws the very pixels that are shown already: only the box that differs from the pixels
// last shown needs to reach the screen, and nothing when none differs. Only the layer sees this
// header.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <cstring>

#include "platform/qt/draw_surface.h"

namespace quorvel::internal {

// The smallest box within `area` where `now` differs from `before`; empty when no pixel does.
// Both images are of one size and 32 bits a pixel; `area` lies inside them.
inline QRect differingBox(const QImage& now, const QImage& before, const QRect& area) {
    const auto bytes = static_cast<std::size_t>(area.width()) * sizeof(std::uint32_t);
    auto row = [&](const QImage& image, int y) {
        return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + area.left();
    };
    auto differs = [&](int y) { return std::memcmp(row(now, y), row(before, y), bytes) != 0; };
    int top = area.top();
    while (top <= area.bottom() && !differs(top)) ++top;
    if (top > area.bottom()) return {};
    int bottom = area.bottom();
    while (!differs(bottom)) --bottom;
    int left = area.width();
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint32_t* a = row(now, y);
        const std::uint32_t* b = row(before, y);
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = x;
        x = area.width() - 1;
        while (x > right && a[x] == b[x]) --x;
        right = x;
    }
    return QRect(QPoint(area.left() + left, top), QPoint(area.left() + right, bottom));
}

// The pixels of a surface as it was last presented. `narrow` is called as a drawing is
// presented: it cuts what the surface says changed down to what differs from those pixels, and
// takes the new ones in.
class ShownPixels {
public:
    void narrow(DrawSurface& s) {
        const QImage& image = s.image;
        if (image.depth() != 32) {
            shown_ = QImage();
            return;
        }
        if (s.allChanged || shown_.size() != image.size() || shown_.format() != image.format()) {
            shown_ = image.copy();  // a copy of its own: a shared one would cost the next drawing a copy
            return;
        }
        const QRect area = s.changed & image.rect();
        if (area.isEmpty()) return;
        const QRect box = differingBox(image, shown_, area);
        s.changed = box;
        const auto bytes = static_cast<std::size_t>(box.width()) * sizeof(std::uint32_t);
        for (int y = box.top(); y <= box.bottom() && !box.isEmpty(); ++y) {
            std::memcpy(shown_.scanLine(y) + box.left() * 4, image.constScanLine(y) + box.left() * 4,
                        bytes);
        }
    }

private:
    QImage shown_;
};

}  // namespace quorvel::internal
