/*
 * Keeps icon resources in one process-wide registry and turns their character rows into Qt images
 * on demand. Registration stores the data and assigns a handle; the image functions find the entry
 * by that handle, draw it on first use and keep the result for later calls. The registry has no
 * lock.
 */
#include "platform/icon.h"

#include <QPixmap>
#include <map>
#include <memory>

#include "platform/internal/icon_image.h"
#include "platform/wnd.h"

namespace {

struct LoadedIcon {
    IconResource resource;
    HICON handle = kNoIcon;
    std::unique_ptr<QImage> native;
    std::unique_ptr<QImage> sized;
};

struct Registry {
    std::map<UINT, LoadedIcon> byId;
    // Leads from a handle back to the resource number. Entries are never erased, so the lookup in
    // `byId` that follows always succeeds.
    std::map<std::uint32_t, UINT> idOfHandle;
    std::uint32_t next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

LoadedIcon* iconOf(HICON h) {
    auto it = registry().idOfHandle.find(static_cast<std::uint32_t>(h));
    if (it == registry().idOfHandle.end()) return nullptr;
    return &registry().byId.at(it->second);
}

// The first row sets the width: longer rows are cut, shorter ones leave transparent pixels. No
// rows give a single transparent pixel, so the image is never null for lack of size.
QImage render(const IconResource& r) {
    const int height = static_cast<int>(r.rows.size());
    const int width = height ? static_cast<int>(r.rows.front().size()) : 0;
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const std::string& row = r.rows[y];
        for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
            for (const IconPaletteEntry& p : r.palette) {
                if (p.key != row[x]) continue;
                if (!p.transparent) {
                    image.setPixel(
                        x, y, qRgb(GetRValue(p.color), GetGValue(p.color), GetBValue(p.color)));
                }
                // The first entry with the key wins, even a transparent one; a character without
                // an entry stays transparent.
                break;
            }
        }
    }
    return image;
}

}  // namespace

void RegisterIconResource(const IconResource& icon) {
    LoadedIcon& slot = registry().byId[icon.id];
    slot.resource = icon;
    // Images drawn from the earlier data are dropped, which invalidates pointers handed out for
    // them. The handle stays, so holders see the new picture.
    slot.native.reset();
    slot.sized.reset();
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

const QImage* iconImage(HICON hIcon) {
    LoadedIcon* icon = iconOf(hIcon);
    if (!icon) return nullptr;
    if (!icon->native) icon->native = std::make_unique<QImage>(render(icon->resource));
    return icon->native.get();
}

const QImage* iconImageAtSystemSize(HICON hIcon) {
    LoadedIcon* icon = iconOf(hIcon);
    if (!icon) return nullptr;
    if (!icon->sized) {
        const QImage* native = iconImage(hIcon);
        const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        // Unsmoothed scaling adds no blended colours: from 16 to 32 pixels, each pixel becomes a 2
        // x 2 block.
        icon->sized = std::make_unique<QImage>(
            native->size() == size
                ? *native
                : native->scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    return icon->sized.get();
}

QIcon iconAsQIcon(HICON hIcon) {
    QIcon result;
    const QImage* native = iconImage(hIcon);
    if (!native) return result;
    result.addPixmap(QPixmap::fromImage(*native));
    // `sized` is not null here, since the same handle has just given a native image.
    if (const QImage* sized = iconImageAtSystemSize(hIcon); sized->size() != native->size()) {
        result.addPixmap(QPixmap::fromImage(*sized));
    }
    return result;
}

}  // namespace quorvel::internal
