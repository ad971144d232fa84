// Offscreen pictures: text through GDI into a pixel buffer, and PNG through the system's imaging
// component (WIC).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which they need
#include <objidl.h>
#include <wincodec.h>

#include <algorithm>
#include <map>

#include "platform/win32/native.h"

namespace quorvel::win32 {
namespace {

// The program's Japanese font, unsmoothed, so that every pixel has exactly the text's colour.
HFONT pictureFont(int pixelSize) {
    // The negative height asks for that many pixels of character height, not of line cell. The
    // clamp keeps out 0, which would mean a default size: 0 gives -1, 600 gives -512. The caller
    // owns the font and deletes it.
    return CreateFontW(-std::clamp(pixelSize, 1, 512), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS UI Gothic");
}

// Holds one COM reference and gives it back when the scope ends. It must not be copied, because
// both copies would release the same reference.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

// Lays the text over a copy of the picture in a GDI bitmap, then copies the result back. Returns
// the text's width in pixels, or 0 if nothing could be drawn. The colour is a COLORREF, with red
// in the lowest byte, whereas the pixels have blue there.
int drawTextInto(std::vector<std::uint32_t>& pixels, int width, int height, int left, int top,
                 std::wstring_view text, int pixelSize, std::uint32_t colorref) {
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return 0;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so its first row is the picture's top row, as
    // in the vector; a positive one would turn the picture upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = pictureFont(pixelSize);
    SIZE extent{0, 0};
    if (bitmap && dc && font && bits) {
        auto* out = static_cast<std::uint32_t*>(bits);
        std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(width) * height,
                  out);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, static_cast<COLORREF>(colorref));
        SetTextAlign(dc, TA_LEFT | TA_TOP);
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent);
        TextOutW(dc, left, top, text.data(), static_cast<int>(text.size()));
        // GDI may batch its drawing; the flush completes it before the bitmap's memory is read
        // directly.
        GdiFlush();
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
            pixels[i] = 0xFF000000u | out[i];  // the picture's pixels keep the top byte set
        }
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    }
    if (font) DeleteObject(font);
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return extent.cx;
}

// Measures with the same font and call as drawTextInto, so both give the same width for the same
// text and size.
int textWidth(std::wstring_view text, int pixelSize) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = pictureFont(pixelSize);
    SIZE extent{0, 0};
    if (dc && font) {
        HGDIOBJ old = SelectObject(dc, font);
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
    }
    if (font) DeleteObject(font);
    if (dc) DeleteDC(dc);
    return extent.cx;
}

std::string encodePng(const std::vector<std::uint32_t>& pixels, int width, int height) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || pixels.size() < count) return {};
    // The component lives in this thread's apartment; one already set up is used as it is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string png;
    {
        Released<IWICImagingFactory> factory;
        Released<IStream> stream;
        Released<IWICBitmapEncoder> encoder;
        Released<IWICBitmapFrameEncode> frame;
        Released<IWICPalette> palette;
        // Later calls use the objects made by earlier ones, so the chain stops at the first
        // failure. TRUE ties the memory block to the stream, which frees it on its last release.
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.out()))) ||
            FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) ||
            FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
            FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
            FAILED(encoder->CreateNewFrame(frame.out(), nullptr)) ||
            FAILED(frame->Initialize(nullptr)) ||
            FAILED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) {
            if (SUCCEEDED(com)) CoUninitialize();
            return {};
        }
        // A palette when the picture has few colours: a third of the bytes.
        std::map<std::uint32_t, BYTE> index;
        // Counting stops at the 257th colour, which already rules the palette out. The top byte is
        // masked off so that it cannot split one colour in two.
        for (std::size_t i = 0; i < count && index.size() <= 256; ++i) {
            index.emplace(pixels[i] & 0x00FFFFFFu, 0);
        }
        bool written = false;
        if (index.size() <= 256 && SUCCEEDED(factory->CreatePalette(palette.out()))) {
            std::vector<WICColor> colors;
            // The map runs in ascending colour order, so black and white alone become entries 0
            // and 1; with 256 colours the last number is 255, which still fits a BYTE.
            for (auto& [rgb, i] : index) {
                i = static_cast<BYTE>(colors.size());
                colors.push_back(0xFF000000u | rgb);
            }
            WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
            std::vector<BYTE> rows(count);
            for (std::size_t i = 0; i < count; ++i) rows[i] = index[pixels[i] & 0x00FFFFFFu];
            // SetPixelFormat may put a different format into its argument, so the answer is
            // compared before rows of one index byte per pixel are written.
            written =
                SUCCEEDED(
                    palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()))) &&
                SUCCEEDED(frame->SetPalette(palette.p)) &&
                SUCCEEDED(frame->SetPixelFormat(&format)) &&
                IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed) &&
                SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width),
                                             static_cast<UINT>(rows.size()), rows.data()));
        }
        if (!written) {
            WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
            // Rows are padded to a multiple of four bytes: a width of 5 gives 15, rounded up to
            // 16.
            const UINT stride = static_cast<UINT>(((width * 3) + 3) & ~3);
            std::vector<BYTE> rows(static_cast<std::size_t>(stride) * height, 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
                    BYTE* at = &rows[static_cast<std::size_t>(y) * stride + x * 3];
                    at[0] = static_cast<BYTE>(p & 0xFF);
                    at[1] = static_cast<BYTE>((p >> 8) & 0xFF);
                    at[2] = static_cast<BYTE>((p >> 16) & 0xFF);
                }
            }
            written = SUCCEEDED(frame->SetPixelFormat(&format)) &&
                      SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride,
                                                   static_cast<UINT>(rows.size()), rows.data()));
        }
        HGLOBAL memory = nullptr;
        // The frame is committed before the encoder, and both before the stream is read, as the
        // PNG is complete only then.
        if (written && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()) &&
            SUCCEEDED(GetHGlobalFromStream(stream.p, &memory))) {
            // The memory block can be larger than what was written, so the length comes from the
            // stream.
            STATSTG stat{};
            stream->Stat(&stat, STATFLAG_NONAME);
            if (const void* data = GlobalLock(memory)) {
                png.assign(static_cast<const char*>(data),
                           static_cast<std::size_t>(stat.cbSize.QuadPart));
                GlobalUnlock(memory);
            }
        }
    }
    // The inner block has ended, so its interfaces are released before this call. Only a
    // successful CoInitializeEx, S_FALSE included, has to be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    return png;
}

}  // namespace quorvel::win32
