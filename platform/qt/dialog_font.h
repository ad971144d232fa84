// The one place that decides which font a dialog gets. Only the layer sees this header.
#pragma once

#include <QFont>
#include <string>

namespace quorvel::internal {

// The Windows dialog fonts resolve to a Latin font here unless substituted; IPAPGothic (9 pt:
// base units 7 x 13) keeps every label inside its box, IPAGothic is the fallback. Idempotent.
void installFontSubstitutions();

// Point sizes are taken at 96 dpi and given in pixels (9 pt = 12 px, 8 pt = 11 px), so that
// layout does not depend on the screen. A family the machine lacks falls back to the Japanese
// fonts above.
QFont dialogFont(const std::string& family, int pointSize);
int pointsToPixels(int pointSize);

}  // namespace quorvel::internal
