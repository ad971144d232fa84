// Icons as images, for drawing an icon into a device context. Only the layer sees this header.
#pragma once

#include <QIcon>
#include <QImage>

#include "platform/win_types.h"

namespace quorvel::internal {

// The icon's picture at the resource's own size (the program's icon is drawn at the system icon
// size, 32 x 32), Format_ARGB32 with transparent pixels at alpha 0. nullptr for an unknown
// handle. The image stays valid until the resource is registered again.
const QImage* iconImage(HICON hIcon);
// The picture scaled, without smoothing, to GetSystemMetrics(SM_CXICON) x SM_CYICON.
const QImage* iconImageAtSystemSize(HICON hIcon);
// Both sizes, for a window icon.
QIcon iconAsQIcon(HICON hIcon);

}  // namespace quorvel::internal
