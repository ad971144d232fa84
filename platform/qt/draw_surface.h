// The image behind a window's client area. Device contexts draw into it; the window's widget
// shows it. Only the layer sees this header.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>

struct DrawSurface {
    QImage image;                  // client-area size, Format_RGB32
    std::function<void()> present; // called when a context is released: show what was drawn

    // What the contexts changed since the widget last took `changed`, in image coordinates, so
    // that a widget can repaint only that. Until a widget has taken it once, or when the image
    // was written some other way, everything counts as changed.
    bool allChanged = true;
    QRect changed;
    // Where a pixel may differ from the colour of the last fill of the whole image.
    QRect drawn;
    std::optional<std::uint32_t> background;

    // The part to show anew, and from now on nothing.
    QRect takeChanged() {
        const QRect r = allChanged ? image.rect() : (changed & image.rect());
        allChanged = false;
        changed = QRect();
        return r;
    }
};
