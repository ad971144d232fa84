/*
 * Keeps icon pictures as rows of palette characters under their resource ids and makes a system
 * icon from one only when it is first asked for. RegisterIconResource stores the picture and gives
 * its id a handle number, LoadIconResource looks that number up, and nativeIconOf goes from number
 * to id to picture, builds the pixels and caches the icon. All three share one registry, whose
 * entries are never removed.
 */
#include "platform/icon.h"

#include <map>

#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

namespace {

struct LoadedIcon {
    IconResource resource;
    HICON handle = kNoIcon;
    quorvel::win32::NativeObject native = nullptr;  // made on first use, kept for the program
};

struct Registry {
    std::map<UINT, LoadedIcon> byId;
    std::map<std::uint32_t, UINT> idOfHandle;
    std::uint32_t next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Pixels start at 0, so a key missing from the palette and the end of a short row stay
// transparent. The first matching entry decides: RGB(255, 128, 0) becomes 0xFFFF8000.
std::vector<std::uint32_t> pixelsOf(const IconResource& r, int width, int height) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::string& row = r.rows[y];
        for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
            for (const IconPaletteEntry& p : r.palette) {
                if (p.key != row[x]) continue;
                if (!p.transparent) {
                    argb[static_cast<std::size_t>(y) * width + x] =
                        0xFF000000u | (static_cast<std::uint32_t>(GetRValue(p.color)) << 16) |
                        (static_cast<std::uint32_t>(GetGValue(p.color)) << 8) |
                        static_cast<std::uint32_t>(GetBValue(p.color));
                }
                break;
            }
        }
    }
    return argb;
}

}  // namespace

void RegisterIconResource(const IconResource& icon) {
    LoadedIcon& slot = registry().byId[icon.id];
    slot.resource = icon;
    slot.native = nullptr;  // a replaced picture is made again; the old one stays valid
    // An id registered again keeps its number, so handles already given out lead to the new
    // picture.
    if (slot.handle == kNoIcon) {
        slot.handle = static_cast<HICON>(registry().next++);
        registry().idOfHandle[static_cast<std::uint32_t>(slot.handle)] = icon.id;
    }
}

HICON LoadIconResource(UINT id) {
    auto it = registry().byId.find(id);
    return it == registry().byId.end() ? kNoIcon : it->second.handle;
}

quorvel::win32::NativeObject quorvel::internal::nativeIconOf(HICON hIcon) {
    auto it = registry().idOfHandle.find(static_cast<std::uint32_t>(hIcon));
    if (it == registry().idOfHandle.end()) return nullptr;
    LoadedIcon& icon = registry().byId.at(it->second);
    // A failed creation leaves this null and is tried again on the next call.
    if (!icon.native) {
        const int height = static_cast<int>(icon.resource.rows.size());
        const int width = height ? static_cast<int>(icon.resource.rows.front().size()) : 0;
        if (width == 0 || height == 0) return nullptr;
        icon.native = quorvel::win32::createIcon(width, height,
                                                 pixelsOf(icon.resource, width, height));
    }
    return icon.native;
}
