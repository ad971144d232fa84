// Dialog templates as data: what a dialog resource holds. Geometry is in dialog units; texts are
// UTF-8 source literals (the layer converts them at the control).
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

enum class ControlKind {
    PushButton,     // BS_PUSHBUTTON
    DefPushButton,  // BS_DEFPUSHBUTTON: the dialog's default button
    Edit,           // single-line unless kMultiLine
    Static,         // text, or a white rectangle with kWhiteRect
    GroupBox,
    AutoCheckBox,
    AutoRadioButton,
    Trackbar,       // "msctls_trackbar32"
};

// Control styles, combined with |.
enum ControlStyle : unsigned {
    kTabStop = 1u << 0,
    kGroup = 1u << 1,  // starts a group (radio buttons: the group runs to the next kGroup)
    kBorder = 1u << 2,
    kAutoHScroll = 1u << 3,
    kMultiLine = 1u << 4,
    kVScroll = 1u << 5,
    kWhiteRect = 1u << 6,   // SS_WHITERECT
    kClientEdge = 1u << 7,  // WS_EX_CLIENTEDGE: a sunken edge inside the control's rectangle
    kNoTicks = 1u << 8,     // TBS_NOTICKS
    kReadOnly = 1u << 9,
    kDisabled = 1u << 10,
};

struct ControlTemplate {
    ControlKind kind;
    int id;            // -1 for a static that nobody addresses
    std::string text;  // UTF-8
    int x, y, cx, cy;  // dialog units
    unsigned style;
};

enum DialogStyle : unsigned {
    kPopup = 1u << 0,
    kVisible = 1u << 1,
    kModalFrame = 1u << 2,
    kCaption = 1u << 3,
    kSysMenu = 1u << 4,
    kMinimizeBox = 1u << 5,
    kAppWindow = 1u << 6,  // WS_EX_APPWINDOW: own task-bar button
};

// What a screen reader is told of a control beyond its kind and its own text: the dialog's
// annotation of the control, as the window system's accessibility layer takes it.
struct AccessibleNote {
    int id;                        // the control
    std::string labelledBy = {};   // the text (UTF-8) of the caption, a static of the same
                                   // template, that names the control; empty: none
    std::string name = {};         // a name of its own, for a control no caption stands beside
    std::string description = {};  // "{N}" stands for control N's current text
    bool live = false;             // each change of its text is announced
    // For a live control: the texts announced at once, as they come; any other text is
    // announced politely, at most once a second (the latest of a quicker run of changes).
    std::vector<std::string> assertive = {};
    // For a multi-line edit: what each write adds (or, replacing the text, the new text) is
    // announced, its first lines; an addition that repeats the one announced before is not.
    bool announceAdditions = false;
};

struct DialogTemplate {
    UINT id;              // template number, also the help context offset
    std::string caption;  // UTF-8
    int cx, cy;           // dialog units
    std::string fontName;
    int pointSize;
    unsigned style;
    std::vector<ControlTemplate> controls;  // template order = tab order
    std::vector<AccessibleNote> accessibility = {};
};

// Dialog base units of a font: width = round(width of "A..Za..z" / 52), height = the font's
// line height. A font the machine lacks falls back to an installed Japanese font.
struct DialogBaseUnits {
    int cx;
    int cy;
};
DialogBaseUnits dialogBaseUnits(const std::string& fontName, int pointSize);
// x px = MulDiv(x, base cx, 4), y px = MulDiv(y, base cy, 8).
CRect dialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);
