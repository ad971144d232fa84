// A band of a window's pixels sent straight to the X server as one image request. Only the layer
// sees this header.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <vector>

class QWindow;

namespace quorvel::internal {

// The toolkit's own flush sends a changed band through its copy of the window on the server:
// the band into that copy, a clip, a copy onto the window, the clip undone. A plot that changes a
// few rows ten times a second sends them in one request instead. It does so only on X11, and only
// to a window that takes the image's pixels as they are (24-bit true colour, 32 bits a pixel,
// least significant byte first); otherwise `put` sends nothing and says so.
class X11Band {
public:
    X11Band() = default;
    X11Band(const X11Band&) = delete;
    X11Band& operator=(const X11Band&) = delete;
    ~X11Band();

    // Sends `source` of `image` (Format_RGB32) to `window`'s client area at `target`, and flushes
    // the connection; false when it cannot.
    bool put(QWindow* window, const QImage& image, const QRect& source, QPoint target);

private:
    bool prepare(std::uint32_t windowId);
    void release();

    // The connection and the server's largest request (bytes), asked once with the window.
    void* connection_ = nullptr;
    std::size_t requestLimit_ = 0;
    std::uint32_t window_ = 0;  // the X window the checks and the context were made for
    std::uint32_t context_ = 0;
    std::uint8_t depth_ = 0;
    bool usable_ = false;
    std::vector<std::uint32_t> rows_;  // a band narrower than the image, row after row
};

}  // namespace quorvel::internal
