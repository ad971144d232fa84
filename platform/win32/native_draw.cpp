// GDI: window images (memory contexts on DIB sections), paint contexts, pens, fills, icons.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/win32/native.h"

namespace quorvel::win32 {

// The image of one window, reached from the window through a property and from its holder by
// pointer. The bits belong to the bitmap and end with it. The window field turns null when the
// window is destroyed before its image.
struct NativeSurface {
    HWND window = nullptr;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    WNDPROC previousProc = nullptr;
};

struct NativePaint {
    HWND window = nullptr;
    PAINTSTRUCT ps{};
};

namespace {

constexpr wchar_t kSurfaceProperty[] = L"QuorvelSurface";

NativeSurface* attachedSurface(HWND window) {
    return static_cast<NativeSurface*>(GetPropW(window, kSurfaceProperty));
}

// A window with an image paints from it and nothing else.
LRESULT CALLBACK surfaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    NativeSurface* s = attachedSurface(window);
    // Without the property the earlier procedure is not known, so the system's default handles the
    // message.
    if (!s) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = s->previousProc;
    switch (message) {
        // Claims the background is erased: the image covers it in WM_PAINT, and erasing first
        // would flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also validates the update region; without it the system would keep
            // sending WM_PAINT.
            HDC dc = BeginPaint(window, &ps);
            BitBlt(dc, 0, 0, s->width, s->height, s->dc, 0, 0, SRCCOPY);
            EndPaint(window, &ps);
            return 0;
        }
        // The last message a window receives. The hook comes off and the null window keeps
        // presentSurface and destroySurface from touching a dead handle, while the image itself
        // lives until destroySurface. The earlier procedure still gets the message below.
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
            RemovePropW(window, kSurfaceProperty);
            s->window = nullptr;
            break;
        default:
            break;
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

}  // namespace

NativeSurface* surfaceOf(NativeWindow window, std::uint32_t initialColor) {
    HWND w = static_cast<HWND>(window);
    if (!w || !IsWindow(w)) return nullptr;
    // One image per window: a later call returns the first one with its drawing and size unchanged
    // and ignores initialColor.
    if (NativeSurface* existing = attachedSurface(w)) return existing;
    RECT client{};
    GetClientRect(w, &client);
    auto s = std::make_unique<NativeSurface>();
    s->window = w;
    // A minimised window can have an empty client area, and a bitmap needs at least one pixel each
    // way.
    s->width = std::max<int>(client.right - client.left, 1);
    s->height = std::max<int>(client.bottom - client.top, 1);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = s->width;
    info.bmiHeader.biHeight = -s->height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    s->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    s->dc = CreateCompatibleDC(nullptr);
    if (!s->bitmap || !s->dc || !bits) {
        if (s->bitmap) DeleteObject(s->bitmap);
        if (s->dc) DeleteDC(s->dc);
        return nullptr;
    }
    s->bits = static_cast<std::uint32_t*>(bits);
    s->previousBitmap = SelectObject(s->dc, s->bitmap);
    fillRect(s->dc, 0, 0, s->width, s->height, initialColor);
    // The property goes on before the procedure is swapped, because surfaceProc finds its surface
    // through it.
    SetPropW(w, kSurfaceProperty, s.get());
    s->previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(surfaceProc)));
    return s.release();
}

void destroySurface(NativeSurface* surface) {
    if (!surface) return;
    // Unhooks a living window first, so that no later paint reads the freed image.
    if (surface->window && IsWindow(surface->window)) {
        SetWindowLongPtrW(surface->window, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(surface->previousProc));
        RemovePropW(surface->window, kSurfaceProperty);
    }
    // A bitmap cannot be deleted while it is selected into a context, so the original one goes
    // back first.
    SelectObject(surface->dc, surface->previousBitmap);
    DeleteObject(surface->bitmap);
    DeleteDC(surface->dc);
    delete surface;
}

NativeDc surfaceDc(NativeSurface* surface) { return surface ? surface->dc : nullptr; }

// Copies straight to the client area without waiting for a WM_PAINT; does nothing once the window
// is gone.
void presentSurface(NativeSurface* surface) {
    if (!surface || !surface->window) return;
    GdiFlush();
    HDC dc = GetDC(surface->window);
    if (!dc) return;
    BitBlt(dc, 0, 0, surface->width, surface->height, surface->dc, 0, 0, SRCCOPY);
    ReleaseDC(surface->window, dc);
}

bool surfaceRows(NativeSurface* surface, std::uint32_t** bits, int* width, int* height) {
    if (!surface || !surface->bits) return false;
    // GDI may still hold drawing calls in its batch; they must reach the bitmap before its memory
    // is used directly. The pointer handed out is valid until destroySurface.
    GdiFlush();
    *bits = surface->bits;
    *width = surface->width;
    *height = surface->height;
    return true;
}

bool surfacePixels(NativeSurface* surface, std::vector<std::uint32_t>* pixels, int* width,
                   int* height) {
    if (!surface || !surface->bits) return false;
    GdiFlush();
    *width = surface->width;
    *height = surface->height;
    const std::size_t n = static_cast<std::size_t>(surface->width) * surface->height;
    pixels->resize(n);
    // The fourth byte of a 32-bit GDI pixel carries no colour, so it is cleared: 0xFF123456 gives
    // 0x00123456.
    for (std::size_t i = 0; i < n; ++i) (*pixels)[i] = surface->bits[i] & 0x00FFFFFFu;
    return true;
}

// Does not return null: a failed BeginPaint shows as a null context in paintDc. Each result must
// go to endPaint, which frees it in either case.
NativePaint* beginPaint(NativeWindow window) {
    auto* p = new NativePaint;
    p->window = static_cast<HWND>(window);
    if (!BeginPaint(p->window, &p->ps)) p->ps.hdc = nullptr;
    return p;
}

NativeDc paintDc(NativePaint* paint) { return paint ? paint->ps.hdc : nullptr; }

void endPaint(NativePaint* paint) {
    if (!paint) return;
    if (paint->ps.hdc) EndPaint(paint->window, &paint->ps);
    delete paint;
}

NativeDc windowDc(NativeWindow window) { return GetDC(static_cast<HWND>(window)); }

void releaseWindowDc(NativeWindow window, NativeDc dc) {
    ReleaseDC(static_cast<HWND>(window), static_cast<HDC>(dc));
}

// The right and bottom edges are not filled. A colorref has red in its low byte (0x000000FF is
// red), unlike the image's pixels, where red is 0x00FF0000.
void fillRect(NativeDc dc, int left, int top, int right, int bottom, std::uint32_t colorref) {
    if (!dc) return;
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(colorref));
    if (!brush) return;
    const RECT r{left, top, right, bottom};
    FillRect(static_cast<HDC>(dc), &r, brush);
    DeleteObject(brush);
}

void systemLine(NativeDc dc, int style, int width, std::uint32_t colorref, int x0, int y0, int x1,
                int y1) {
    if (!dc) return;
    HPEN pen = CreatePen(style, width, static_cast<COLORREF>(colorref));
    if (!pen) return;
    HGDIOBJ previous = SelectObject(static_cast<HDC>(dc), pen);
    MoveToEx(static_cast<HDC>(dc), x0, y0, nullptr);
    // LineTo leaves out the end point: with a one-pixel pen, (0,0) to (5,0) sets x 0 to 4.
    LineTo(static_cast<HDC>(dc), x1, y1);
    // The pen must be out of the context before it can be deleted.
    SelectObject(static_cast<HDC>(dc), previous);
    DeleteObject(pen);
}

bool drawIcon(NativeDc dc, int x, int y, NativeObject icon) {
    if (!dc || !icon) return false;
    return DrawIcon(static_cast<HDC>(dc), x, y, static_cast<HICON>(icon)) != FALSE;
}

NativeObject createIcon(int width, int height, const std::vector<std::uint32_t>& argb) {
    // The copy and the mask loop below read width * height pixels, so a shorter vector is refused;
    // extra pixels are ignored.
    if (width <= 0 || height <= 0 ||
        argb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = width;
    // Negative for top-down rows, the order argb has.
    header.bV5Height = -height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    std::copy(argb.begin(), argb.begin() + static_cast<std::ptrdiff_t>(width) * height,
              static_cast<std::uint32_t*>(bits));
    // The mask: 1 where the icon is transparent; rows padded to 16 bits.
    const int stride = ((width + 15) / 16) * 2;
    // Width 20 gives a stride of (35 / 16) * 2 = 4 bytes. The leftmost pixel is the highest bit,
    // so x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
    std::vector<unsigned char> mask(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((argb[static_cast<std::size_t>(y) * width + x] >> 24) == 0) {
                mask[static_cast<std::size_t>(y) * stride + x / 8] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
    }
    HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = maskBitmap;
    info.hbmColor = color;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect makes its own copies of both bitmaps, so they are deleted whether or not
    // it succeeded; on failure the result is null.
    DeleteObject(maskBitmap);
    DeleteObject(color);
    return icon;
}

}  // namespace quorvel::win32
