/*
 * Turns a registered icon into Qt images on first request and keeps them with the icon's own
 * record, so later calls return the same image. The native picture is rendered from the resource's
 * pixels, the system-size one is derived from it, and the QIcon combines both.
 */
#include <QPixmap>
#include <memory>

#include "platform/common/backend.h"
#include "platform/qt/icon_image.h"

namespace quorvel::internal {

namespace {

// The pictures made from one registration of an icon.
struct Pictures {
    std::unique_ptr<QImage> native;
    std::unique_ptr<QImage> sized;
};

Pictures* picturesOf(HICON hIcon) {
    LoadedIcon* icon = loadedIcon(hIcon);
    if (!icon) return nullptr;
    // Created on first use; the static_cast below relies on a Pictures having been stored here.
    if (!icon->pictures) icon->pictures = std::make_shared<Pictures>();
    return static_cast<Pictures*>(icon->pictures.get());
}

QImage render(const IconResource& r) {
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> argb = iconPixels(r, &width, &height);
    // A zero width and height still give one transparent pixel, where QImage(0, 0) would be a null
    // image.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, argb[static_cast<std::size_t>(y) * width + x]);
        }
    }
    return image;
}

}  // namespace

const QImage* iconImage(HICON hIcon) {
    Pictures* pictures = picturesOf(hIcon);
    if (!pictures) return nullptr;
    if (!pictures->native) {
        pictures->native = std::make_unique<QImage>(render(loadedIcon(hIcon)->resource));
    }
    return pictures->native.get();
}

const QImage* iconImageAtSystemSize(HICON hIcon) {
    Pictures* pictures = picturesOf(hIcon);
    if (!pictures) return nullptr;
    if (!pictures->sized) {
        // Not null: picturesOf has already found this handle's record.
        const QImage* native = iconImage(hIcon);
        const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        pictures->sized = std::make_unique<QImage>(
            native->size() == size
                ? *native
                : native->scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    return pictures->sized.get();
}

QIcon iconAsQIcon(HICON hIcon) {
    QIcon result;
    const QImage* native = iconImage(hIcon);
    if (!native) return result;
    result.addPixmap(QPixmap::fromImage(*native));
    // With native found, sized is not null either; equal sizes add a single pixmap.
    if (const QImage* sized = iconImageAtSystemSize(hIcon); sized->size() != native->size()) {
        result.addPixmap(QPixmap::fromImage(*sized));
    }
    return result;
}

}  // namespace quorvel::internal
