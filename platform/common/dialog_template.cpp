// Dialog units to pixels, as the dialog manager computes them: MulDiv by the base units (a
// quarter of the average character width across, an eighth of the height down). The base units
// themselves come from each backend's font (dialog_template.cpp beside it).
#include "platform/dialog_template.h"

#include "platform/wnd.h"

CRect dialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    const int left = MulDiv(x, units.cx, 4);
    const int top = MulDiv(y, units.cy, 8);
    return CRect{left, top, left + MulDiv(cx, units.cx, 4), top + MulDiv(cy, units.cy, 8)};
}
