#include <memory>

#include "platform/common/backend.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

namespace {

// The system's icon made from one registration of an icon. A replaced picture is made again; the
// old icon stays valid for the program's life, since windows may still show it.
struct Pictures {
    quorvel::win32::NativeObject native = nullptr;
};

}  // namespace

quorvel::win32::NativeObject quorvel::internal::nativeIconOf(HICON hIcon) {
    LoadedIcon* icon = loadedIcon(hIcon);
    if (!icon) return nullptr;
    if (!icon->pictures) icon->pictures = std::make_shared<Pictures>();
    auto* pictures = static_cast<Pictures*>(icon->pictures.get());
    if (!pictures->native) {
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> argb = iconPixels(icon->resource, &width, &height);
        if (width == 0 || height == 0) return nullptr;
        pictures->native = quorvel::win32::createIcon(width, height, argb);
    }
    return pictures->native;
}
