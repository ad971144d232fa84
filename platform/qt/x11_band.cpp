/*
 * Sends a rectangle of an image to an X11 window as a single put-image request, or returns false
 * so that the caller can paint another way. `put` checks the image, the rectangle and the limits
 * of the request; `prepare` tests the window's pixel format and makes a graphics context, once for
 * as long as the window stays the same; `release` gives the context back before another window is
 * taken up. Built without XCB, the members are stubs and `put` always returns false.
 */
#include "platform/qt/x11_band.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <cstring>

#if defined(QUORVEL_HAVE_XCB) && QT_CONFIG(xcb)
// QT_CONFIG comes from Qt's headers, so this test has to follow their includes.
#define QUORVEL_X11_BAND 1
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace quorvel::internal {

#ifdef QUORVEL_X11_BAND

namespace {

xcb_connection_t* x11Connection() {
    if (qGuiApp == nullptr) return nullptr;
    // Null when Qt runs on another platform plugin, such as Wayland. A connection that has failed
    // is also treated as none.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr && xcb_connection_has_error(connection) == 0 ? connection
                                                                              : nullptr;
}

// Whether a window of this depth and visual takes 0xFFRRGGBB pixels as they lie in memory.
bool takesOurPixels(const xcb_setup_t* setup, std::uint8_t depth, xcb_visualid_t visual) {
    // With the least significant byte first, 0xFFRRGGBB lies in memory as BB GG RR FF, which is
    // also how a little-endian machine stores the image's pixels.
    if (depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool format = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            // Depth 24 may also be packed in 3 bytes a pixel, which would not match the image. At
            // 32 bits a pixel, rows end on a 32-bit boundary by themselves and need no padding.
            format = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
        }
    }
    if (!format) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != visual) continue;
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       v.data->red_mask == 0xFF0000 && v.data->green_mask == 0x00FF00 &&
                       v.data->blue_mask == 0x0000FF;
            }
        }
    }
    return false;
}

}  // namespace

X11Band::~X11Band() { release(); }

void X11Band::release() {
    // The context is freed only on the connection it was made on. Once the application object is
    // gone, x11Connection gives null and the stored pointer must not be used.
    if (context_ != 0 && x11Connection() == connection_) {
        xcb_free_gc(static_cast<xcb_connection_t*>(connection_), context_);
    }
    context_ = 0;
    connection_ = nullptr;
    window_ = 0;
    usable_ = false;
}

// Asked once for each window: two round trips when the plot first shows, none afterwards.
bool X11Band::prepare(std::uint32_t windowId) {
    if (windowId == window_) return usable_;
    release();
    // Set before the checks, so a window that fails them is remembered as unusable and is not
    // asked about again at each band.
    window_ = windowId;
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) return false;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, windowId), nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, windowId), nullptr);
    if (geometry != nullptr && attributes != nullptr &&
        takesOurPixels(xcb_get_setup(connection), geometry->depth, attributes->visual)) {
        depth_ = geometry->depth;
        connection_ = connection;
        // XCB gives the limit in units of four bytes: 65535 units make 262140 bytes.
        requestLimit_ = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
        context_ = xcb_generate_id(connection);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection, context_, windowId, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        usable_ = true;
    }
    // XCB hands replies over as malloc'ed memory that the caller frees; free accepts the null of a
    // failed request.
    std::free(geometry);
    std::free(attributes);
    return usable_;
}

bool X11Band::put(QWindow* window, const QImage& image, const QRect& source, QPoint target) {
    // The format must be RGB32, the layout that `prepare` checked the window for. A source
    // reaching outside the image would read past its pixels.
    if (window == nullptr || image.format() != QImage::Format_RGB32 || source.isEmpty() ||
        !image.rect().contains(source)) {
        return false;
    }
    if (!prepare(static_cast<std::uint32_t>(window->winId()))) return false;
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    const auto width = static_cast<std::size_t>(source.width());
    const auto height = static_cast<std::size_t>(source.height());
    const std::size_t bytes = width * height * sizeof(std::uint32_t);
    // One request, within the server's limit (in units of four bytes, the request's own header
    // of 24 bytes included); a larger band goes the toolkit's way.
    if (bytes + 24 > requestLimit_ || width > 0xFFFF || height > 0xFFFF) return false;
    // The request holds the target as signed 16-bit numbers; without this test x = 40000 would
    // wrap to -25536.
    if (target.x() < INT16_MIN || target.x() > INT16_MAX || target.y() < INT16_MIN ||
        target.y() > INT16_MAX) {
        return false;
    }
    const std::uint8_t* data = nullptr;
    const auto rowBytes = width * sizeof(std::uint32_t);
    // Full-width rows without padding can be sent straight from the image, with no copy.
    if (source.left() == 0 && source.width() == image.width() &&
        static_cast<std::size_t>(image.bytesPerLine()) == rowBytes) {
        data = image.constScanLine(source.top());  // whole rows lie one after the other
    } else {
        // The request expects rows without gaps, so a narrower band is packed first. For left 10
        // and width 5, each row gives 20 bytes starting at byte 40. The buffer is a member, so
        // later bands reuse its memory.
        rows_.resize(width * height);
        for (std::size_t row = 0; row < height; ++row) {
            std::memcpy(rows_.data() + row * width,
                        image.constScanLine(source.top() + static_cast<int>(row)) +
                            static_cast<std::size_t>(source.left()) * sizeof(std::uint32_t),
                        rowBytes);
        }
        data = reinterpret_cast<const std::uint8_t*>(rows_.data());
    }
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, context_,
                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::int16_t>(target.x()), static_cast<std::int16_t>(target.y()), 0,
                  depth_, static_cast<std::uint32_t>(bytes), data);
    // XCB buffers requests; without the flush the band could wait there until something else is
    // sent. True means sent, since an error from the server would arrive only later.
    xcb_flush(connection);
    return true;
}

#else

X11Band::~X11Band() = default;
void X11Band::release() {}
bool X11Band::prepare(std::uint32_t) { return false; }
bool X11Band::put(QWindow*, const QImage&, const QRect&, QPoint) { return false; }

#endif

}  // namespace quorvel::internal
