// What each backend offers the shared half of the framework classes (common/*.cpp): the few
// steps that ask the toolkit. Only the layer sees this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/icon.h"
#include "platform/wnd.h"

class CDialog;
struct DrawSurface;

namespace quorvel::internal {

// ---- implemented by each backend --------------------------------------------------------------

// The running program's file name without folder and extension, in CP932 ("app" if it has none).
std::string moduleName();
// The dialog of ours that holds the focus, else the one in front; nullptr if none.
const CDialog* dialogWithFocus();
// The window system's own help for the file (beside the program) at the context; false if there
// is none or it cannot start.
bool startSystemHelp(const CDialog* dialog, const std::string& file, DWORD context);
// The image behind a window's client area, made on first use; nullptr for a window without one.
DrawSurface* drawSurfaceOf(HWND hWnd);
// Shows what the window's device context drew (its context has just been released).
void presentDrawing(HWND hWnd);
// The pixels a device context's lines go into (see pixel_canvas.h); false if the context has
// none (a paint context on the window system, a window without an image).
struct PixelCanvas;
bool linePixels(DrawSurface* surface, PixelCanvas* canvas);
// Notes the part of the surface's image that a line wrote (a window may repaint only that).
void linesDrew(DrawSurface* surface, const CRect& area);
// The offscreen picture's pixels (0xFFRRGGBB, rows top down, `width` a row) and the steps each
// backend supplies for it: text in the program's Japanese font, unsmoothed, so that every pixel
// of the text has exactly `color` (`left`, `top` the text's box), its width, and the PNG bytes
// (with a palette when the picture has at most 256 colours; nullopt if the encoder fails).
struct PicturePixels {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
};
void drawPictureText(PicturePixels& picture, int left, int top, const std::string& cp932,
                     int pixelSize, COLORREF color);
int pictureTextWidth(const std::string& cp932, int pixelSize);
std::optional<std::string> encodePicturePng(const PicturePixels& picture);
// Whether the window's text, read as GetWindowText reads it (up to its first NUL), is `text`;
// where the backend keeps the text shown, without reading or converting it.
bool windowTextIs(HWND hWnd, const std::string& text);
// Gives the window the icons its record now holds (`big` says which one changed).
void showWindowIcon(HWND hWnd, bool big);
// Writes a control's whole text, `lineage` the text's (TrackedText): a control that holds a text of
// the same lineage, unedited since, holds a prefix of this one and may append the rest only.
void writeTrackedText(HWND hWnd, const std::string& text, std::uint64_t lineage);
// Shows a message box (texts in CP932) and returns when the operator has closed it.
void showMessageBox(const std::string& text, const std::string& caption, UINT type);
// Whether the caller is the window thread of a running window system.
bool onWindowThread();
// Handles the messages already queued for the window thread (input, painting, timers due,
// posted messages) without waiting for more; false if the program was asked to quit.
bool runPendingMessages();

// ---- called by each backend ---------------------------------------------------------------------

// A dialog was ended (EndDialog): a wait for work elsewhere gives up when it is the main window.
void noteDialogEnded(const CWnd* dialog);

// The modal loops open now (modal dialogs and message boxes), each with how to close it as its
// cancel would: a backend enters one before its nested loop runs and leaves it after. `window`
// names the loop's framework object (the dialog; null for a message box).
void enterModalLoop(const void* id, const CWnd* window, std::function<void()> cancel);
void leaveModalLoop(const void* id);
// For the end of the program: closes the innermost open loop other than the main window's, as
// its cancel would (once per loop). True while such a loop is still open: the caller comes back
// once that loop has returned.
bool cancelInnermostModalLoop();
// The same for every open loop at once, innermost first, for an end that cannot wait for the
// loops to return (they lie below the caller on the stack). True if any was open.
bool cancelEveryModalLoop();

// ---- shared (common/*.cpp) --------------------------------------------------------------------

// The framework object for a control of that kind in a dialog.
std::unique_ptr<CWnd> controlObjectFor(ControlKind kind);

// An icon handle's resource, and the backend's pictures made from it: empty at first and again
// after each RegisterIconResource of its number, so that a replaced picture is made anew.
struct LoadedIcon {
    IconResource resource;
    HICON handle = kNoIcon;
    std::shared_ptr<void> pictures;
};
// nullptr for a handle that names no icon.
LoadedIcon* loadedIcon(HICON hIcon);
// The resource as 0xAARRGGBB pixels, rows top down (alpha 0 where transparent, or where a row is
// shorter than the first); its width is the first row's length.
std::vector<std::uint32_t> iconPixels(const IconResource& icon, int* width, int* height);

}  // namespace quorvel::internal
