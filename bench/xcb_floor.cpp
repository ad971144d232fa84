// The floor under the program's free run on X: a plain xcb program that draws the same trace
// into a band of pixels of its own (680 x 212 by default) and puts the whole band into its window
// with xcb_put_image ten times a second, with nothing else: no toolkit, no controls, no event
// loop beyond draining the X connection. bench/peers_share.sh measures it beside the program.
//
//   xcb_floor [WIDTH HEIGHT]
#include "floor_trace.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// A line of one pixel between two points (Bresenham), clipped to the band.
void line(std::vector<std::uint32_t>& px, int w, int h, int x0, int y0, int x1, int y1,
          std::uint32_t colour)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (x0 >= 0 && x0 < w && y0 >= 0 && y0 < h) px[static_cast<std::size_t>(y0) * w + x0] = colour;
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 680;
    const int height = argc > 2 ? std::atoi(argv[2]) : 212;
    if (width < 2 || height < 2) {
        std::fprintf(stderr, "usage: xcb_floor [WIDTH HEIGHT]\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xcb_floor: cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    if (screen->root_depth != 24) {
        std::fprintf(stderr, "xcb_floor: needs a 24-bit screen\n");
        return 1;
    }

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "xcb floor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);

    // The request's size limit in bytes; the band goes in as few requests as fit.
    const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const int rowsPerPut = std::max<int>(1, static_cast<int>((limit - 64) / rowBytes));

    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
    floor_trace::Trace trace(height);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (;;) {
        due.tv_nsec += 100'000'000;
        if (due.tv_nsec >= 1'000'000'000) { due.tv_nsec -= 1'000'000'000; ++due.tv_sec; }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
        if (xcb_connection_has_error(c)) return 0;

        std::fill(px.begin(), px.end(), 0x00ffffffu);
        const std::vector<int> ys = trace.next();
        for (std::size_t i = 1; i < ys.size(); ++i) {
            line(px, width, height, floor_trace::xOf(static_cast<int>(i - 1), width), ys[i - 1],
                 floor_trace::xOf(static_cast<int>(i), width), ys[i], 0x00ff0000u);
        }
        for (int y = 0; y < height; y += rowsPerPut) {
            const int rows = std::min(rowsPerPut, height - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(y), 0, 24,
                          static_cast<std::uint32_t>(rows * rowBytes),
                          reinterpret_cast<const std::uint8_t*>(px.data() + static_cast<std::size_t>(y) * width));
        }
        xcb_flush(c);
    }
}
