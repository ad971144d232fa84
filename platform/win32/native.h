// The window system's calls, seen through plain C++ types. The framework classes (CWnd, CDialog,
// CDC, CFile ...) use the same names as the window system's own headers (HWND, BOOL, PostMessage,
// GetWindowText), so no file may include both: the files named native_*.cpp include <windows.h>
// and nothing of the framework, every other file of this backend includes this header instead.
//
// Native handles travel as void*; window and icon handles of the framework are the numbers of its
// window table, stored in each native window's user data so that a native handle leads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::win32 {

using NativeWindow = void*;
using NativeDc = void*;
using NativeObject = void*;  // a pen, an icon, a file

// ---- texts ------------------------------------------------------------------------------------

inline constexpr unsigned kCodePage932 = 932;
inline constexpr unsigned kCodePageUtf8 = 65001;

// Bytes of the code page to UTF-16. A byte sequence the code page does not define becomes one "?"
// per bad byte.
std::wstring wideFrom(unsigned codePage, std::string_view bytes);
// UTF-16 to bytes of the code page, without best-fit guesses: a character the code page cannot hold
// becomes "?" (one per character, also for a character outside the basic plane).
std::string bytesFrom(unsigned codePage, std::wstring_view wide);

// ---- windows ----------------------------------------------------------------------------------

// Window, dialog and control styles (the window system's values).
namespace style {
inline constexpr std::uint32_t kPopup = 0x80000000u;
inline constexpr std::uint32_t kChild = 0x40000000u;
inline constexpr std::uint32_t kVisible = 0x10000000u;
inline constexpr std::uint32_t kDisabled = 0x08000000u;
inline constexpr std::uint32_t kCaption = 0x00C00000u;
inline constexpr std::uint32_t kBorder = 0x00800000u;
inline constexpr std::uint32_t kVScroll = 0x00200000u;
inline constexpr std::uint32_t kSysMenu = 0x00080000u;
inline constexpr std::uint32_t kGroup = 0x00020000u;
inline constexpr std::uint32_t kMinimizeBox = 0x00020000u;
inline constexpr std::uint32_t kTabStop = 0x00010000u;
inline constexpr std::uint32_t kDsModalFrame = 0x80u;
inline constexpr std::uint32_t kExAppWindow = 0x00040000u;
inline constexpr std::uint32_t kExClientEdge = 0x00000200u;
inline constexpr std::uint32_t kBsPushButton = 0x0u;
inline constexpr std::uint32_t kBsDefPushButton = 0x1u;
inline constexpr std::uint32_t kBsAutoCheckBox = 0x3u;
inline constexpr std::uint32_t kBsGroupBox = 0x7u;
inline constexpr std::uint32_t kBsAutoRadioButton = 0x9u;
inline constexpr std::uint32_t kEsMultiLine = 0x4u;
inline constexpr std::uint32_t kEsAutoHScroll = 0x80u;
inline constexpr std::uint32_t kEsReadOnly = 0x800u;
inline constexpr std::uint32_t kSsLeft = 0x0u;
inline constexpr std::uint32_t kSsWhiteRect = 0x6u;
inline constexpr std::uint32_t kTbsNoTicks = 0x10u;
}  // namespace style

// Everything a window of ours receives goes to the sink, with the framework's handle number and
// the native window. WM_COMMAND and WM_HSCROLL arrive with lParam already turned into the
// control's handle number (0 stays 0).
using MessageSink = std::intptr_t (*)(std::uint32_t handle, NativeWindow window, unsigned message,
                                      std::uintptr_t wParam, std::intptr_t lParam);
void setMessageSink(MessageSink sink);

// The window system's default processing for a window of ours (the dialog manager's for a
// dialog), with native parameters.
std::intptr_t defaultProc(NativeWindow window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam);

struct NativeControl {
    const wchar_t* windowClass;  // "BUTTON", "EDIT", "STATIC", "msctls_trackbar32"
    std::wstring text;
    std::uint32_t style;    // WS_* | class styles
    std::uint32_t exStyle;  // WS_EX_*
    int id;
    short x, y, cx, cy;  // dialog units
};
struct NativeDialog {
    std::wstring caption;
    std::wstring fontName;
    int pointSize;
    std::uint32_t style;
    std::uint32_t exStyle;
    short cx, cy;  // dialog units
    std::vector<NativeControl> controls;
};

// Creates a modeless dialog from an in-memory template, in the dialog's own window class, so that
// every message reaches the sink. `handle` is the framework's number for it, known from the first
// message on. The dialog manager sends WM_INITDIALOG before this returns. nullptr on failure.
NativeWindow createDialog(const NativeDialog& dialog, NativeWindow owner, std::uint32_t handle);
// A hidden top-level window that takes messages (timers, posted messages).
NativeWindow createHiddenWindow(std::uint32_t handle);
void destroyWindow(NativeWindow window);
// The dialog's controls in template order (the window system keeps creation order).
std::vector<NativeWindow> childWindows(NativeWindow dialog);
void setHandleOf(NativeWindow window, std::uint32_t handle);
std::uint32_t handleOf(NativeWindow window);
std::uint32_t handleOfRoot(NativeWindow window);  // of the top-level window that holds it

// Runs messages until *ended: the dialog keys through IsDialogMessage for the dialog that holds the
// message's window, F1 as the help command (ID_HELP) to that dialog. Returns false when the
// thread's queue was asked to quit (the quit message is posted again for the loop outside).
bool runModalLoop(const bool* ended);
// Handles messages as the modal loop does until done() holds or `timeoutMs` have passed, waiting
// for messages in between (for tests: timers and posted messages, without sleeping).
bool pumpMessages(const std::function<bool()>& done, int timeoutMs);
// Handles the messages already queued, as the modal loop does, without waiting for more; false
// when the queue was asked to quit (the quit message is posted again for the loop outside).
bool runPendingMessages();
// Whether the calling thread is one the window system treats as a window thread.
bool isWindowThread();
// Posts a key press and release to the window, as the keyboard would queue them, so that the
// message loop and the dialog manager see them.
void postKey(NativeWindow window, unsigned virtualKey);
// Centred in the work area of the owner's monitor (or the primary one), or over the owner, and
// kept inside that work area.
void placeDialog(NativeWindow dialog, NativeWindow owner);

std::intptr_t sendMessage(NativeWindow window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam);
bool postMessage(NativeWindow window, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam);
bool setTimer(NativeWindow window, std::uintptr_t id, unsigned milliseconds);
bool killTimer(NativeWindow window, std::uintptr_t id);

void clientSize(NativeWindow window, int* width, int* height);
// The window's rectangle in its parent's client coordinates, and its window class's name.
void rectInParent(NativeWindow window, int* left, int* top, int* right, int* bottom);
std::wstring className(NativeWindow window);
// The selection of an edit control, as EM_GETSEL gives it.
void selection(NativeWindow edit, int* start, int* end);
void setText(NativeWindow window, std::wstring_view text);
// Appends to an edit control's text (EM_REPLACESEL at the end) and leaves it showing its first
// lines with the caret at the start, as a whole new text would. False, and nothing changed, when
// the text is not the one last set any more: the operator changed it (its modify flag) or its
// length is not `expectedLength`.
bool appendText(NativeWindow edit, std::size_t expectedLength, std::wstring_view added);
std::wstring text(NativeWindow window);
bool enable(NativeWindow window, bool enable);  // returns whether it was disabled
bool isEnabled(NativeWindow window);
bool show(NativeWindow window, int command);  // returns whether it was visible
bool isIconic(NativeWindow window);
NativeWindow setFocus(NativeWindow window);  // returns the window that had the focus
NativeWindow focus();
NativeWindow activeWindow();
bool isDialogDefault(NativeWindow window);  // a push button with BS_DEFPUSHBUTTON
bool setCheck(NativeWindow button, bool checked);
bool isChecked(NativeWindow button);
void setSelection(NativeWindow edit, int start, int end);
void setTrackbarRange(NativeWindow trackbar, int minimum, int maximum, bool redraw);
int trackbarMin(NativeWindow trackbar);
int trackbarMax(NativeWindow trackbar);
void setTrackbarPos(NativeWindow trackbar, int pos);
int trackbarPos(NativeWindow trackbar);
void setIcon(NativeWindow window, NativeObject icon, bool big);
// A text label as wide as its text in its font, at least its template width and at most to the
// dialog's right edge, so that no label is cut off by a font wider than the one it was laid out
// for.
void fitLabelToText(NativeWindow label);

int systemMetric(int index);
// Dialog base units of the font as the dialog manager computes them: average width of "A..Za..z"
// rounded, and the character height.
void fontBaseUnits(const std::wstring& fontName, int pointSize, int* cx, int* cy);

// ---- drawing ----------------------------------------------------------------------------------

// A window's image: a memory context on a 32-bit bitmap at client size that the window paints from
// (its WM_PAINT is taken over once the image exists), so that a drawing stays until the next one.
struct NativeSurface;
NativeSurface* surfaceOf(NativeWindow window, std::uint32_t initialColor);
void destroySurface(NativeSurface* surface);
NativeDc surfaceDc(NativeSurface* surface);
void presentSurface(NativeSurface* surface);  // shows the image in the window now
// The image's own rows (32 bits a pixel, 0x..RRGGBB, top down, no padding) for writing pixels
// directly, after every drawing the system has queued on it is done; false if there is no image.
bool surfaceRows(NativeSurface* surface, std::uint32_t** bits, int* width, int* height);
// 0x00RRGGBB per pixel, rows top down; false if there is no image.
bool surfacePixels(NativeSurface* surface, std::vector<std::uint32_t>* pixels, int* width,
                   int* height);

// A paint context (BeginPaint/EndPaint) for a window's WM_PAINT.
struct NativePaint;
NativePaint* beginPaint(NativeWindow window);
NativeDc paintDc(NativePaint* paint);
void endPaint(NativePaint* paint);

NativeDc windowDc(NativeWindow window);
void releaseWindowDc(NativeWindow window, NativeDc dc);

void fillRect(NativeDc dc, int left, int top, int right, int bottom, std::uint32_t colorref);
// The system's own line through a pen of its own (the device context draws its lines with the
// shared drawer; the tests hold the two against each other).
void systemLine(NativeDc dc, int style, int width, std::uint32_t colorref, int x0, int y0, int x1,
                int y1);
bool drawIcon(NativeDc dc, int x, int y, NativeObject icon);

// One line of text drawn into 0xFFRRGGBB pixels (rows top down), unsmoothed, in the program's
// Japanese font at `pixelSize`; `left`, `top` the text's box. Returns the text's width.
int drawTextInto(std::vector<std::uint32_t>& pixels, int width, int height, int left, int top,
                 std::wstring_view text, int pixelSize, std::uint32_t colorref);
int textWidth(std::wstring_view text, int pixelSize);
// The pixels (0x..RRGGBB, rows top down; the top byte is ignored) as a PNG file's bytes, with a
// palette when they have at most 256 colours; empty if the system's encoder fails.
std::string encodePng(const std::vector<std::uint32_t>& pixels, int width, int height);

// An icon from 32-bit pixels (0xAARRGGBB, rows top down; alpha 0 is transparent).
NativeObject createIcon(int width, int height, const std::vector<std::uint32_t>& argb);

// ---- message boxes, help, common controls, module ---------------------------------------------

int messageBox(NativeWindow owner, std::wstring_view text, std::wstring_view caption,
               unsigned type);
bool initCommonControls(std::uint32_t size, std::uint32_t classes);
// Asks the help engine for the file at the context; false if it cannot start (no such file).
bool winHelp(NativeWindow window, const std::wstring& helpFile, std::uint32_t context);
std::wstring modulePath();  // the running program's full path
bool runningUnderWine();
std::wstring computerName();  // the host name as DNS knows it; empty if unknown    // Wine's ntdll exports its version; the system's does not

// ---- the system's end requests ----------------------------------------------------------------

enum class EndRequestKind {
    Queued,      // from the queue, in whatever loop runs (a console's control event, requestEnd)
    Again,       // the step after a modal window was closed
    SessionEnd,  // the session ends: every loop below on the stack stays until this returned
};
using EndRequestTaker = void (*)(EndRequestKind kind);
using EndRequestDone = bool (*)();
// Makes the window that takes the system's end requests on this (the window thread) and the
// console's control handler; each request reaches `take`. The end of a session waits (handling
// messages) until `done` holds; a console's close until the program ends, within the limits.
bool startEndRequests(EndRequestTaker take, EndRequestDone done);
// `take(Again)` after that long, on the window thread.
void takeEndRequestsAgainIn(unsigned milliseconds);
// Queues one end request, as a console's control event does.
void requestEnd();
// Closes the system's message box in front as its only button would; false if none is open.
bool pressMessageBoxButton();

// ---- libraries --------------------------------------------------------------------------------

// Loads a library by name with the system's search order (the program's folder first); nullptr
// and the system's error code on failure.
NativeObject loadLibrary(const std::wstring& name, std::uint32_t* error);
// The exported function of that name, nullptr if there is none.
void* libraryFunction(NativeObject library, const char* name);
// The system's own text for an error code (for messages that name what failed), without the
// line end.
std::wstring systemErrorText(std::uint32_t error);

// The native window behind a framework window handle (user-interface thread), for a library that
// takes one.
NativeWindow nativeWindowOf(std::uint32_t handle);

// ---- files ------------------------------------------------------------------------------------

struct FileResult {
    NativeObject file = nullptr;  // nullptr on failure
    std::uint32_t error = 0;      // GetLastError()
};
// `exclusive`: no other holder may write it or hold it exclusively, and with `readersToo` false
// nobody may even read it meanwhile.
// `createNew`: only where no file of that name exists; `append`: every write at the end, and
// with `create` an existing file keeps its content.
FileResult openFile(const std::wstring& path, bool write, bool readWrite, bool create,
                    bool exclusive, bool readersToo = false, bool createNew = false,
                    bool append = false);
std::uint32_t writeFile(NativeObject file, const char* data, std::size_t size);  // 0 or error
std::uint32_t closeFile(NativeObject file);                                      // 0 or error
std::wstring fullPathOf(const std::wstring& path);
// Whether the open file is one on a disk (not a pipe, console or other device).
bool isDiskFile(NativeObject file);
// The type of what the name names now, without reading or writing it: 0 nothing, 1 a file on a
// disk, 2 a folder, 3 something else (a device, a pipe).
int kindOf(const std::wstring& path);
// A new file beside `target` (same folder) for writing, with no sharing; its name in *path.
FileResult createSibling(const std::wstring& target, std::wstring* path);
std::uint32_t replaceFile(const std::wstring& from, const std::wstring& to);  // 0 or error
void deleteFile(const std::wstring& path);
// Reads at most `size` bytes; *got 0 at the end. 0 or error.
std::uint32_t readFile(NativeObject file, char* data, std::size_t size, std::size_t* got);
// The file's written data to the disk (FlushFileBuffers); 0 or error.
std::uint32_t flushFile(NativeObject file);
// Gives `from` the name `to` where no file has it (and never replaces one); 0 or error.
std::uint32_t renameNew(const std::wstring& from, const std::wstring& to);
// Opens the file for appending, created when missing, without following a link; with no sharing
// for writers, its position at the end. `link` is set (and nothing opened) when a link or other
// reparse point stands there.
FileResult openForAppend(const std::wstring& path, bool* link);
// The open file's length, and a cut back to `size`; 0 or error.
std::uint32_t fileSize(NativeObject file, std::uint64_t* size);
std::uint32_t truncateFile(NativeObject file, std::uint64_t size);

// GetLastError values the file class tells apart.
namespace error {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kInvalidDrive = 15;
inline constexpr std::uint32_t kCurrentDirectory = 16;
inline constexpr std::uint32_t kWriteProtect = 19;
inline constexpr std::uint32_t kSeek = 25;
inline constexpr std::uint32_t kWriteFault = 29;
inline constexpr std::uint32_t kReadFault = 30;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kHandleEof = 38;
inline constexpr std::uint32_t kHandleDiskFull = 39;
inline constexpr std::uint32_t kBadNetPath = 53;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kDirNotEmpty = 145;
inline constexpr std::uint32_t kBadPathName = 161;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kFilenameTooLong = 206;
inline constexpr std::uint32_t kDirectory = 267;
inline constexpr std::uint32_t kCrc = 23;
inline constexpr std::uint32_t kIoDevice = 1117;
}  // namespace error

}  // namespace quorvel::win32
