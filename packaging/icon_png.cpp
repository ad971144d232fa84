// Writes the application's icon resource as a PNG file, for the desktop entry:
//
//   quorvel_icon_png OUT.png [SCALE]
//
// Each icon pixel becomes a SCALE × SCALE square (nearest neighbour, default 1); transparent
// palette entries get alpha 0. The PNG is written by hand (stored deflate blocks), so the tool
// needs nothing beyond the C++ library.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/templates.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes zlibStored(const Bytes& raw) {
    Bytes z{0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(len & 0xFF));
        z.push_back(static_cast<std::uint8_t>(len >> 8));
        z.push_back(static_cast<std::uint8_t>(~len & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~len >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    return z;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: quorvel_icon_png OUT.png [SCALE]\n");
        return 2;
    }
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    const IconResource& icon = quorvel::appIcon();
    const int rows = static_cast<int>(icon.rows.size());
    const int cols = rows > 0 ? static_cast<int>(icon.rows.front().size()) : 0;
    if (scale < 1 || scale > 64 || rows == 0 || cols == 0) {
        std::fprintf(stderr, "bad scale or empty icon\n");
        return 2;
    }
    const int width = cols * scale;
    const int height = rows * scale;

    Bytes raw;  // filter byte 0, then RGBA per pixel, per row
    raw.reserve(static_cast<std::size_t>(height) * (1 + 4 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const std::string& row = icon.rows[static_cast<std::size_t>(y / scale)];
        for (int x = 0; x < width; ++x) {
            const std::size_t column = static_cast<std::size_t>(x / scale);
            std::array<std::uint8_t, 4> rgba{0, 0, 0, 0};
            for (const IconPaletteEntry& p : icon.palette) {
                if (column >= row.size() || p.key != row[column]) continue;
                if (!p.transparent) {
                    rgba = {static_cast<std::uint8_t>(GetRValue(p.color)),
                            static_cast<std::uint8_t>(GetGValue(p.color)),
                            static_cast<std::uint8_t>(GetBValue(p.color)), 255};
                }
                break;
            }
            raw.insert(raw.end(), rgba.begin(), rgba.end());
        }
    }

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", {});

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
