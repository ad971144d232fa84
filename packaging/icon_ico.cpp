// Writes the application's icon resource as a Windows icon file, for the Windows program's
// resource script:
//
//   quorvel_icon_ico OUT.ico
//
// One 32-bit image (the icon's pixels, transparent palette entries with alpha 0, and the
// matching mask). A build-time tool, built with the build machine's own compiler and nothing of
// the program but the icon's data.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/templates.h"

namespace {

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

// The icon's file defines the program's registration too; nothing registers here.
void RegisterIconResource(const IconResource&) {}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.ico\n", argv[0]);
        return 2;
    }
    const IconResource& icon = quorvel::appIcon();
    const auto height = static_cast<std::uint32_t>(icon.rows.size());
    const auto width = static_cast<std::uint32_t>(height ? icon.rows[0].size() : 0);
    if (width == 0 || width > 256 || height > 256) return 1;
    const std::uint32_t maskStride = (width + 31) / 32 * 4;
    std::string image;
    // BITMAPINFOHEADER: the height counts the colour image and the mask.
    put32(image, 40);
    put32(image, width);
    put32(image, height * 2);
    put16(image, 1);
    put16(image, 32);
    put32(image, 0);  // BI_RGB
    put32(image, width * height * 4 + maskStride * height);
    for (int i = 0; i < 4; ++i) put32(image, 0);
    std::string mask;
    for (std::uint32_t y = height; y-- > 0;) {  // bottom row first
        std::vector<unsigned char> maskRow(maskStride, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            const char key = x < icon.rows[y].size() ? icon.rows[y][x] : ' ';
            bool opaque = false;
            COLORREF color = 0;
            for (const IconPaletteEntry& p : icon.palette) {
                if (p.key == key && !p.transparent) {
                    opaque = true;
                    color = p.color;
                }
            }
            image += static_cast<char>(opaque ? GetBValue(color) : 0);
            image += static_cast<char>(opaque ? GetGValue(color) : 0);
            image += static_cast<char>(opaque ? GetRValue(color) : 0);
            image += static_cast<char>(opaque ? 255 : 0);
            if (!opaque) maskRow[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        mask.append(maskRow.begin(), maskRow.end());
    }
    image += mask;
    std::string file;
    put16(file, 0);
    put16(file, 1);  // an icon
    put16(file, 1);  // one image
    file += static_cast<char>(width == 256 ? 0 : width);
    file += static_cast<char>(height == 256 ? 0 : height);
    file += '\0';  // no palette
    file += '\0';
    put16(file, 1);   // planes
    put16(file, 32);  // bits per pixel
    put32(file, static_cast<std::uint32_t>(image.size()));
    put32(file, 6 + 16);
    file += image;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
