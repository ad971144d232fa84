// What a screen reader hears of the windows and controls, through Qt's accessibility (which the
// desktop's accessibility bus, AT-SPI, exports): the window system's accessibility layer gives
// the program's dialogs the same. Only the layer (and its tests) see this header.
#pragma once

#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/dialog_template.h"

class QWidget;
class QLabel;

namespace quorvel::internal {

class LogView;

// The interfaces of the layer's own widgets: every top-level window is a dialog (modal when it
// runs over an owner, disabled while its owner role is), the plot area a chart, a live static
// text a notification that is shown again at each change, and a multi-line edit reads its lines
// with line breaks. Installed once; later calls do nothing.
void installAccessibility();

// After the dialog's controls stand (in template order, with their templates): ties each
// annotated control to its caption (the caption's buddy) and gives it its own name, description
// and live mark from the template's notes.
void annotateControls(const DialogTemplate& t,
                      const std::vector<std::pair<const ControlTemplate*, QWidget*>>& controls);

// A static text of a dialog was given a new text: descriptions that quote it are made again,
// and a live one announces the text (unless it is empty): at once when the template marks the
// text assertive, else at most once a second.
void staticTextChanged(QLabel* label);

// A multi-line edit's text was written: from `from` on it is new (appended: added to what it
// held; else the whole text replaced). An edit that announces its additions says their first
// lines, once: an appended addition that repeats the one said before is not said again.
void editTextWritten(LogView* edit, std::size_t from, bool appended);

// A top-level window was enabled or disabled (its input blocked while a dialog runs over it).
void windowEnabledChanged(QWidget* window);

}  // namespace quorvel::internal
