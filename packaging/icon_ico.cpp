// Writes the application's icon resource as a Windows icon file, for the Windows program's
// resource script:
//
//   quorvel_icon_ico OUT.ico
//
// The images Windows picks from for its views (16, 24, 32, 48 and 256 pixels), each 32-bit with
// its mask, drawn from the icon's own pixels: each target pixel the area-weighted mean of the
// source pixels it covers (colours weighted by their alpha), so the 32-pixel image is the icon
// itself and the 256-pixel one its pixels eight times over. A build-time tool, built with the
// build machine's own compiler and nothing of the program but the icon's data.
#include <algorithm>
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

// Premultiplied colour and alpha, 0..1, rows top down.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};
using Image = std::vector<std::vector<Rgba>>;

Image iconPixels(const IconResource& icon) {
    Image image(icon.rows.size(), std::vector<Rgba>(icon.rows.empty() ? 0 : icon.rows[0].size()));
    for (std::size_t y = 0; y < image.size(); ++y) {
        for (std::size_t x = 0; x < image[y].size(); ++x) {
            const char key = x < icon.rows[y].size() ? icon.rows[y][x] : ' ';
            for (const IconPaletteEntry& p : icon.palette) {
                if (p.key == key && !p.transparent) {
                    image[y][x] = Rgba{GetRValue(p.color) / 255.0, GetGValue(p.color) / 255.0,
                                       GetBValue(p.color) / 255.0, 1.0};
                }
            }
        }
    }
    return image;
}

// The image at size x size: each target pixel covers a square of the source; the source pixels
// count by the area they share with it.
Image resized(const Image& source, std::uint32_t size) {
    const double sx = static_cast<double>(source[0].size()) / size;
    const double sy = static_cast<double>(source.size()) / size;
    Image out(size, std::vector<Rgba>(size));
    for (std::uint32_t ty = 0; ty < size; ++ty) {
        for (std::uint32_t tx = 0; tx < size; ++tx) {
            const double x0 = tx * sx, x1 = (tx + 1) * sx, y0 = ty * sy, y1 = (ty + 1) * sy;
            Rgba sum;
            for (auto y = static_cast<std::size_t>(y0); y < source.size() && y < y1; ++y) {
                const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                for (auto x = static_cast<std::size_t>(x0); x < source[y].size() && x < x1; ++x) {
                    const double w = (std::min<double>(x + 1, x1) - std::max<double>(x, x0)) * h;
                    const Rgba& p = source[y][x];
                    sum.r += p.r * w;
                    sum.g += p.g * w;
                    sum.b += p.b * w;
                    sum.a += p.a * w;
                }
            }
            const double area = sx * sy;
            out[ty][tx] = Rgba{sum.r / area, sum.g / area, sum.b / area, sum.a / area};
        }
    }
    return out;
}

std::uint8_t byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0));
}

// One image as the icon file holds it: BITMAPINFOHEADER, BGRA rows bottom up (colours not
// premultiplied), then the mask (a pixel without any alpha is transparent).
std::string iconImage(const Image& image) {
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t maskStride = (size + 31) / 32 * 4;
    std::string out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);  // the height counts the colour image and the mask
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, size * size * 4 + maskStride * size);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    std::string mask;
    for (std::uint32_t y = size; y-- > 0;) {
        std::vector<unsigned char> maskRow(maskStride, 0);
        for (std::uint32_t x = 0; x < size; ++x) {
            const Rgba& p = image[y][x];
            const std::uint8_t alpha = byte(p.a);
            const double un = p.a > 0 ? 1.0 / p.a : 0.0;
            out += static_cast<char>(alpha ? byte(p.b * un) : 0);
            out += static_cast<char>(alpha ? byte(p.g * un) : 0);
            out += static_cast<char>(alpha ? byte(p.r * un) : 0);
            out += static_cast<char>(alpha);
            if (alpha == 0) maskRow[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        mask.append(maskRow.begin(), maskRow.end());
    }
    return out + mask;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.ico\n", argv[0]);
        return 2;
    }
    const IconResource& icon = quorvel::appIcon();
    const Image pixels = iconPixels(icon);
    if (pixels.empty() || pixels[0].empty() || pixels.size() != pixels[0].size()) return 1;
    constexpr std::uint32_t kSizes[] = {16, 24, 32, 48, 256};
    std::vector<std::string> images;
    for (const std::uint32_t size : kSizes) images.push_back(iconImage(resized(pixels, size)));
    std::string file;
    put16(file, 0);
    put16(file, 1);  // an icon
    put16(file, static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::uint32_t size = kSizes[i];
        file += static_cast<char>(size == 256 ? 0 : size);
        file += static_cast<char>(size == 256 ? 0 : size);
        file += '\0';  // no palette
        file += '\0';
        put16(file, 1);   // planes
        put16(file, 32);  // bits per pixel
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) file += image;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
