// The image behind a window's client area. Device contexts draw into it; the window's widget
// shows it. Only the layer sees this header.
#pragma once

#include <QImage>
#include <functional>

struct DrawSurface {
    QImage image;                  // client-area size, Format_RGB32
    std::function<void()> present; // called when a context is released: show what was drawn
};
