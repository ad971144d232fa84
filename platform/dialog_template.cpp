/*
 * Converts dialog units to pixels from the measured size of the dialog's font.
 */
#include "platform/dialog_template.h"

#include <QFontMetrics>

#include "platform/internal/dialog_font.h"
#include "platform/wnd.h"

DialogBaseUnits dialogBaseUnits(const std::string& fontName, int pointSize) {
    const QFontMetrics metrics(quorvel::internal::dialogFont(fontName, pointSize));
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding 26, half of 52, rounds to the nearest: a measured 390 gives 416 / 52 = 8, where plain
    // division gives 7.
    return DialogBaseUnits{(width + 26) / 52, metrics.height()};
}

CRect dialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    const int left = MulDiv(x, units.cx, 4);
    const int top = MulDiv(y, units.cy, 8);
    return CRect{left, top, left + MulDiv(cx, units.cx, 4), top + MulDiv(cy, units.cy, 8)};
}
