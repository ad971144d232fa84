// The window table: what a window handle names. Only the layer (and its tests) see this header.
//
// A handle is a number that is never reused. The table maps it to the window's own CWnd object
// and its Qt widget. PostMessage, from any thread, checks the handle under the table's lock and
// queues the message to a dispatcher object in the user-interface thread, which looks the handle
// up again on delivery; a window destroyed in between simply drops the message. Everything else
// in a record is touched on the user-interface thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/window_table.h"
#include "platform/dialog_template.h"
#include "platform/qt/draw_surface.h"
#include "platform/wnd.h"

namespace quorvel::internal {

struct WindowRecord : WindowLinks {
    QPointer<QWidget> widget;
    std::map<UINT_PTR, QPointer<QTimer>> timers;  // children of the widget
    std::unique_ptr<DrawSurface> surface;
    bool enabled = true;
    // Text controls keep the CP932 text last written or read, so that the refresh's comparison
    // costs no conversion, and a long log can be appended to instead of laid out again. Edits
    // by the operator drop the cache (textChanged while not writing).
    std::string cachedText;
    bool cacheValid = false;
    bool writing = false;
};

// Registers a window; the widget gets the handle as a property, so widget -> handle works too.
HWND registerWindow(CWnd* object, QWidget* widget, HWND parent = kNoWindow, int ctrlId = 0,
                    const ControlTemplate* control = nullptr);
// destroyWindow (common/window_table.h) stops the timers and deletes the widget too.

// User-interface thread only. nullptr if the handle names no live window.
WindowRecord* recordOf(HWND hWnd);
QWidget* widgetOf(HWND hWnd);
// The handle of the widget or of its nearest registered ancestor.
HWND handleOfWidget(const QWidget* widget);

// The image behind the window's client area, made on first use at client size (white for a
// control, the dialog colour for a top-level window). Its `present` repaints the widget.
DrawSurface* drawSurfaceOf(HWND hWnd);
// The client rectangle in widget coordinates (the plot area's excludes its sunken edge).
QRect clientRectOf(HWND hWnd);

}  // namespace quorvel::internal
