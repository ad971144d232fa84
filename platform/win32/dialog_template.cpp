/*
 * Looks up the base units by which a font scales dialog units, and keeps them for the life of the
 * program.
 */
#include "platform/dialog_template.h"

#include <map>
#include <utility>

#include "platform/win32/native.h"

DialogBaseUnits dialogBaseUnits(const std::string& fontName, int pointSize) {
    // The dialog manager's own figures for the font, asked once per font.
    static std::map<std::pair<std::string, int>, DialogBaseUnits> known;
    // The size belongs to the key: one font at 9 and 12 points makes two entries.
    const auto key = std::make_pair(fontName, pointSize);
    if (auto it = known.find(key); it != known.end()) return it->second;
    DialogBaseUnits units{0, 0};
    quorvel::win32::fontBaseUnits(quorvel::win32::wideFrom(quorvel::win32::kCodePageUtf8, fontName),
                                  pointSize, &units.cx, &units.cy);
    known.emplace(key, units);
    return units;
}
