// Icon resources as data: a small picture drawn in characters with a palette.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

struct IconPaletteEntry {
    char key;
    COLORREF color;
    bool transparent;
};

struct IconResource {
    UINT id;
    std::vector<IconPaletteEntry> palette;
    std::vector<std::string> rows;  // all rows the same length; width = row length
};

// Adds (or replaces) the icon resource under its number.
void RegisterIconResource(const IconResource& icon);
// The icon of that number, kNoIcon if none is registered.
HICON LoadIconResource(UINT id);
