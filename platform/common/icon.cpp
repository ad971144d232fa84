// Icon resources as every backend has them: numbers to handles, and the picture's pixels from the
// resource's characters and palette. What a backend makes of the pixels is its own (icon.cpp).
#include "platform/icon.h"

#include <map>

#include "platform/common/backend.h"

using quorvel::internal::LoadedIcon;

namespace {

// A handle leads to an id and the id to the icon, so handles given out earlier reach the new
// resource when an id is registered again. Handle numbers count up from 1 and are not reused.
struct Registry {
    std::map<UINT, LoadedIcon> byId;
    std::map<std::uint32_t, UINT> idOfHandle;
    std::uint32_t next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void RegisterIconResource(const IconResource& icon) {
    LoadedIcon& slot = registry().byId[icon.id];
    slot.resource = icon;
    // Pictures kept from an earlier resource under this id would show the old icon.
    slot.pictures.reset();
    if (slot.handle == kNoIcon) {
        slot.handle = static_cast<HICON>(registry().next++);
        registry().idOfHandle[static_cast<std::uint32_t>(slot.handle)] = icon.id;
    }
}

HICON LoadIconResource(UINT id) {
    auto it = registry().byId.find(id);
    return it == registry().byId.end() ? kNoIcon : it->second.handle;
}

namespace quorvel::internal {

// The pointer stays good across later registrations: std::map does not move its elements, and none
// are erased here.
LoadedIcon* loadedIcon(HICON hIcon) {
    auto it = registry().idOfHandle.find(static_cast<std::uint32_t>(hIcon));
    if (it == registry().idOfHandle.end()) return nullptr;
    return &registry().byId.at(it->second);
}

// Returns rows top to bottom as 0xAARRGGBB. The first row sets the width: longer rows are cut,
// shorter ones stay transparent at the right. No rows give an empty vector and 0 by 0.
std::vector<std::uint32_t> iconPixels(const IconResource& r, int* width, int* height) {
    const int h = static_cast<int>(r.rows.size());
    const int w = h ? static_cast<int>(r.rows.front().size()) : 0;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const std::string& row = r.rows[y];
        for (int x = 0; x < w && x < static_cast<int>(row.size()); ++x) {
            for (const IconPaletteEntry& p : r.palette) {
                // The first entry with the key wins. A transparent entry, or a character without
                // one, leaves the pixel 0; red 255, green 128, blue 0 becomes 0xFFFF8000.
                if (p.key != row[x]) continue;
                if (!p.transparent) {
                    argb[static_cast<std::size_t>(y) * w + x] =
                        0xFF000000u | (static_cast<std::uint32_t>(GetRValue(p.color)) << 16) |
                        (static_cast<std::uint32_t>(GetGValue(p.color)) << 8) |
                        static_cast<std::uint32_t>(GetBValue(p.color));
                }
                break;
            }
        }
    }
    *width = w;
    *height = h;
    return argb;
}

}  // namespace quorvel::internal
