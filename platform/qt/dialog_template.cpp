/*
 * Measures the font that dialogFont picks to get dialog base units.
 */
#include "platform/dialog_template.h"

#include <QFontMetrics>

#include "platform/qt/dialog_font.h"

DialogBaseUnits dialogBaseUnits(const std::string& fontName, int pointSize) {
    const QFontMetrics metrics(quorvel::internal::dialogFont(fontName, pointSize));
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding half of 52 rounds the mean letter width: 350 gives 7, not 6.
    return DialogBaseUnits{(width + 26) / 52, metrics.height()};
}
