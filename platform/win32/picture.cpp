// The offscreen picture's steps on the window system: text through GDI, PNG through the system's
// encoder; its pixels, fills and lines are common/'s (picture.cpp).
#include "platform/common/backend.h"
#include "platform/win32/native.h"

namespace quorvel::internal {

void drawPictureText(PicturePixels& picture, int left, int top, const std::string& cp932,
                     int pixelSize, COLORREF color) {
    win32::drawTextInto(picture.pixels, picture.width, picture.height, left, top,
                        win32::wideFrom(win32::kCodePage932, cp932), pixelSize, color);
}

int pictureTextWidth(const std::string& cp932, int pixelSize) {
    return win32::textWidth(win32::wideFrom(win32::kCodePage932, cp932), pixelSize);
}

std::optional<std::string> encodePicturePng(const PicturePixels& picture) {
    std::string bytes = win32::encodePng(picture.pixels, picture.width, picture.height);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace quorvel::internal
