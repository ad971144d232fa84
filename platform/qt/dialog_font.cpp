/*
 * Builds dialog fonts: dialogFont registers the substitutions first, then lists the requested
 * family ahead of the Japanese ones and sets a pixel size.
 */
#include "platform/qt/dialog_font.h"

#include <QStringList>

#include "platform/wnd.h"

namespace quorvel::internal {
namespace {
const QStringList& japaneseFonts() {
    static const QStringList fonts = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
    return fonts;
}
}  // namespace

void installFontSubstitutions() {
    // The static's initializer runs once, even with concurrent callers, so later calls insert
    // nothing again.
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"), japaneseFonts());
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), japaneseFonts());
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), japaneseFonts());
        return true;
    }();
    (void)done;
}

// MulDiv rounds to nearest: 8 * 96 / 72 = 10.67 gives 11.
int pointsToPixels(int pointSize) { return MulDiv(pointSize, 96, 72); }

QFont dialogFont(const std::string& family, int pointSize) {
    installFontSubstitutions();
    QStringList families = {QString::fromStdString(family)};
    families += japaneseFonts();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pointsToPixels(pointSize));
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

}  // namespace quorvel::internal
