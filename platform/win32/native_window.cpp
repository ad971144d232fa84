// Windows, dialogs from in-memory templates, the modal loop and the controls' messages.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/win32/native.h"

namespace quorvel::win32 {
namespace {

constexpr wchar_t kDialogClass[] = L"QuorvelDialog";
constexpr wchar_t kHiddenClass[] = L"QuorvelWindow";
constexpr UINT kIdHelp = 0xE146;

// Receives the messages of windows that have a handle. While it is null, route gives them the
// system's default processing.
std::atomic<MessageSink> g_sink{nullptr};
// The handle of the window being created on this thread: its first messages come before
// CreateDialogIndirectParam returns.
thread_local std::uint32_t t_creating = 0;

// The program's 32-bit handle is kept in the window's user data; 0 means that the window is null
// or has none.
std::uint32_t handleOfNative(HWND window) {
    return window ? static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWLP_USERDATA)) : 0;
}

LPARAM translatedLParam(UINT message, LPARAM lParam) {
    // These messages carry the sending control's HWND in lParam, which is replaced by that
    // control's handle. A zero lParam, as from a menu, stays 0, and other messages pass unchanged.
    if ((message == WM_COMMAND || message == WM_HSCROLL) && lParam != 0) {
        return static_cast<LPARAM>(handleOfNative(reinterpret_cast<HWND>(lParam)));
    }
    return lParam;
}

// Common path of both window classes. Once the sink gets a message, its result is final: default
// processing then happens only if the sink calls defaultProc.
LRESULT route(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool dialog) {
    std::uint32_t handle = handleOfNative(window);
    // The first message of a window under creation binds the handle, so the sink already knows the
    // window in WM_INITDIALOG, before the creating call has returned.
    if (handle == 0 && t_creating != 0) {
        handle = t_creating;
        SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(handle));
    }
    // Loaded once, so that the null test and the call see the same sink.
    MessageSink sink = g_sink.load();
    if (handle == 0 || sink == nullptr) {
        return dialog ? DefDlgProcW(window, message, wParam, lParam)
                      : DefWindowProcW(window, message, wParam, lParam);
    }
    return sink(handle, window, message, wParam, translatedLParam(message, lParam));
}

// ---- the default push button follows the focus -----------------------------------------------
//
// The dialog manager makes a push button the default one (BS_DEFPUSHBUTTON, the one Enter
// presses) when Tab moves the focus to it, but not when a click, the dialog's first focus, a
// closing dialog or the program puts the focus there; then Enter would go to the dialog's default
// (or IDOK) instead of the focused button. So every control of our dialogs tells its dialog when it
// gets the focus, and the dialog makes the focused push button its default, or gives the default
// back to the template's own default button (none in the main window) when the focus is on
// anything else. The dialog does it from a posted message: after whatever the dialog manager
// itself does on that move, and before the next key, which the queue delivers after posted
// messages.

constexpr wchar_t kOldProc[] = L"QuorvelControlProc";
constexpr wchar_t kTemplateDefault[] = L"QuorvelTemplateDefault";  // its id + 1; 0: none

// A registered number does not collide with the controls' own private messages. It is 0 if the
// registration failed, which dialogClassProc has to tell apart from WM_NULL.
UINT followFocusMessage() {
    static const UINT message = RegisterWindowMessageW(L"QuorvelFollowFocus");
    return message;
}

LRESULT CALLBACK followingControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    // Fetched before the property is removed below, so that WM_NCDESTROY itself still reaches the
    // control's original procedure.
    const auto old = reinterpret_cast<WNDPROC>(GetPropW(control, kOldProc));
    if (message == WM_SETFOCUS) PostMessageW(GetParent(control), followFocusMessage(), 0, 0);
    // This is the last message a window gets, hence the last chance to undo the subclassing and
    // remove the property.
    if (message == WM_NCDESTROY && old) {
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        RemovePropW(control, kOldProc);
    }
    return old ? CallWindowProcW(old, control, message, wParam, lParam)
               : DefWindowProcW(control, message, wParam, lParam);
}

bool isPushButton(UINT dialogCode) {
    return (dialogCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// At WM_INITDIALOG, before the dialog manager gives the first focus.
void followFocusIn(HWND dialog) {
    int templateDefault = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // A multi-line edit (the log) takes any length: the default limit of 32767 characters
        // would cut the log the program writes.
        wchar_t name[8] = {};
        GetClassNameW(c, name, 8);
        if (lstrcmpiW(name, L"EDIT") == 0 && (GetWindowLongW(c, GWL_STYLE) & ES_MULTILINE)) {
            SendMessageW(c, EM_SETLIMITTEXT, 0, 0);
        }
        // A control already subclassed is skipped: a second round would store followingControlProc
        // as its own predecessor, and each message would call it without end.
        if (GetPropW(c, kOldProc)) continue;
        // The id is stored plus one, because a missing property also reads as 0: IDOK, which is 1,
        // is kept as 2. The first default button found counts.
        if (templateDefault == 0 && (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
            templateDefault = GetDlgCtrlID(c) + 1;
        }
        // The property has to follow at once, since followingControlProc sends a message to
        // DefWindowProcW as long as it finds no old procedure.
        const LONG_PTR old =
            SetWindowLongPtrW(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(followingControlProc));
        SetPropW(c, kOldProc, reinterpret_cast<HANDLE>(old));
    }
    SetPropW(dialog, kTemplateDefault,
             reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(templateDefault)));
}

// The template's own default button's id, 0 for none.
int templateDefaultId(HWND dialog) {
    const auto stored = reinterpret_cast<std::intptr_t>(GetPropW(dialog, kTemplateDefault));
    return stored > 0 ? static_cast<int>(stored - 1) : 0;
}

// Runs when the posted message arrives, and so goes by where the focus is by then. If the focus
// has left this dialog's direct children, the default stays as it was.
void makeFocusedButtonDefault(HWND dialog) {
    HWND focused = GetFocus();
    if (!focused || GetParent(focused) != dialog) return;
    const bool onButton =
        isPushButton(static_cast<UINT>(SendMessageW(focused, WM_GETDLGCODE, 0, 0)));
    // A focused push button becomes the target; on anything else the target is the template's
    // default, or 0 when there is none.
    const int target = onButton ? GetDlgCtrlID(focused) : templateDefaultId(dialog);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const auto code = static_cast<UINT>(SendMessageW(c, WM_GETDLGCODE, 0, 0));
        const bool isTarget = target > 0 && GetDlgCtrlID(c) == target;
        // Other default buttons are demoted in the same pass that promotes the target, so the
        // heavy frame moves rather than appearing twice. Buttons already in the right state are
        // not redrawn.
        if ((code & DLGC_DEFPUSHBUTTON) && !isTarget) {
            SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        } else if ((code & DLGC_UNDEFPUSHBUTTON) && isTarget) {
            SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
    }
    // The style changes the button's look; this tells the dialog manager which id Enter stands
    // for, and pressDefault asks for it with DM_GETDEFID.
    SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(target > 0 ? target : 0), 0);
}

LRESULT CALLBACK dialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Done before the message is routed, so that a focus the sink sets while initialising is
    // followed too.
    if (message == WM_INITDIALOG) followFocusIn(window);
    if (message == followFocusMessage() && message != 0) {
        makeFocusedButtonDefault(window);
        return 0;
    }
    if (message == WM_NCDESTROY) RemovePropW(window, kTemplateDefault);
    return route(window, message, wParam, lParam, true);
}

LRESULT CALLBACK hiddenClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return route(window, message, wParam, lParam, false);
}

// The dialog manager calls a dialog procedure first for every message; ours leaves everything
// to the class procedure's default processing.
INT_PTR CALLBACK passingDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The class is registered on first use and once only; a failure stays 0, and createDialog then
// returns null.
ATOM dialogClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = dialogClassProc;
        // DefDlgProcW keeps the dialog's state in these extra bytes, so a class that uses it must
        // reserve them.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // A system colour stands in for a brush as its number plus one, since 0 would mean no
        // background.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kDialogClass;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

// Needs no dialog bytes, because its messages go to DefWindowProcW rather than DefDlgProcW.
ATOM hiddenClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = hiddenClassProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHiddenClass;
        return RegisterClassExW(&wc);
    }();
    return atom;
}

bool isOurDialog(HWND window) {
    return window && static_cast<ATOM>(GetClassLongPtrW(window, GCW_ATOM)) == dialogClass();
}

// An in-memory dialog template: DLGTEMPLATE, then per control a DWORD-aligned DLGITEMTEMPLATE.
class TemplateWriter {
public:
    void word(WORD w) { append(&w, sizeof w); }
    void dword(DWORD d) { append(&d, sizeof d); }
    // The terminator is written too, as it marks the end of the string in the template; an empty
    // string becomes a single zero word.
    void text(const std::wstring& s) { append(s.c_str(), (s.size() + 1) * sizeof(wchar_t)); }
    // Counts from the start of the buffer: after 30 bytes it adds two zeros to reach 32.
    void alignDword() {
        while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
    }
    // The pointer holds until the next write, which may move the bytes.
    const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data()); }

private:
    void append(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    // DWORD-aligned storage: the template must start on a DWORD boundary.
    std::vector<unsigned char> m_bytes;
};

// The system reads the fields by position, so their order and widths must stay exactly as they
// are. The count written up front has to match the controls that follow.
void writeTemplate(TemplateWriter& w, const NativeDialog& d) {
    // The point size and font name are written in every case, so the flag is forced on; without it
    // the system would take them for the first control.
    w.dword(d.style | DS_SETFONT);
    w.dword(d.exStyle);
    w.word(static_cast<WORD>(d.controls.size()));
    w.word(0);  // x, y: placed after creation
    w.word(0);
    w.word(static_cast<WORD>(d.cx));
    w.word(static_cast<WORD>(d.cy));
    w.word(0);  // no menu
    // Naming our class here makes the dialog's messages arrive at dialogClassProc.
    w.text(kDialogClass);
    w.text(d.caption);
    w.word(static_cast<WORD>(d.pointSize));
    w.text(d.fontName);
    for (const NativeControl& c : d.controls) {
        // Each control must start on a DWORD boundary, but the strings of the one before may end
        // anywhere.
        w.alignDword();
        w.dword(c.style);
        w.dword(c.exStyle);
        w.word(static_cast<WORD>(c.x));
        w.word(static_cast<WORD>(c.y));
        w.word(static_cast<WORD>(c.cx));
        w.word(static_cast<WORD>(c.cy));
        w.word(static_cast<WORD>(c.id));  // -1 is 0xFFFF, as resource compilers write it
        w.text(c.windowClass);
        w.text(c.text);
        w.word(0);  // no creation data
    }
}

// The top-level window of ours that takes a message for `window` (a control's dialog).
HWND rootOf(HWND window) { return window ? GetAncestor(window, GA_ROOT) : nullptr; }

}  // namespace

void setMessageSink(MessageSink sink) { g_sink.store(sink); }

// What the sink calls for messages it does not handle itself. DefDlgProcW is meant for windows
// with the dialog bytes, so the class decides; a null window gives 0.
std::intptr_t defaultProc(NativeWindow window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    HWND w = static_cast<HWND>(window);
    if (!w) return 0;
    return isOurDialog(w) ? DefDlgProcW(w, message, wParam, lParam)
                          : DefWindowProcW(w, message, wParam, lParam);
}

NativeWindow createDialog(const NativeDialog& dialog, NativeWindow owner, std::uint32_t handle) {
    if (!dialogClass()) return nullptr;
    TemplateWriter writer;
    writeTemplate(writer, dialog);
    // Creation can nest: the sink may create another window while this one is starting. The outer
    // handle is therefore put back afterwards rather than cleared.
    const std::uint32_t outer = t_creating;
    t_creating = handle;
    HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), writer.data(),
                                             static_cast<HWND>(owner), passingDialogProc, 0);
    t_creating = outer;
    return window;
}

// Makes an empty popup without WS_VISIBLE, which gets messages and timers but does not appear. The
// handle is bound as in createDialog.
NativeWindow createHiddenWindow(std::uint32_t handle) {
    if (!hiddenClass()) return nullptr;
    const std::uint32_t outer = t_creating;
    t_creating = handle;
    HWND window = CreateWindowExW(0, kHiddenClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    t_creating = outer;
    return window;
}

constexpr wchar_t kBoxWidth[] = L"QuorvelBoxWidth";

// Properties have to be removed before their window is gone, so the label widths stored by
// fitLabelToText go first.
void destroyWindow(NativeWindow window) {
    if (!window) return;
    for (HWND c = GetWindow(static_cast<HWND>(window), GW_CHILD); c;
         c = GetWindow(c, GW_HWNDNEXT)) {
        RemovePropW(c, kBoxWidth);
    }
    DestroyWindow(static_cast<HWND>(window));
}

std::vector<NativeWindow> childWindows(NativeWindow dialog) {
    std::vector<NativeWindow> children;
    for (HWND c = GetWindow(static_cast<HWND>(dialog), GW_CHILD); c;
         c = GetWindow(c, GW_HWNDNEXT)) {
        children.push_back(c);
    }
    return children;
}

// Handle 0 detaches the window: route then leaves its messages to default processing, unless
// another window is just being created on the thread.
void setHandleOf(NativeWindow window, std::uint32_t handle) {
    if (window) SetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA, handle);
}

std::uint32_t handleOf(NativeWindow window) { return handleOfNative(static_cast<HWND>(window)); }

std::uint32_t handleOfRoot(NativeWindow window) {
    return handleOfNative(rootOf(static_cast<HWND>(window)));
}

namespace {

// Enter in a multi-line edit without ES_WANTRETURN "has the same effect as pressing the dialog
// box's default push button" (and IDOK without one), as for every other control that is not a
// push button. Wine's edit passes it on only to a default button and drops it otherwise, so the
// loop does it itself, the same way on both.
bool isEnterInMultiLineEdit(HWND dialog, const MSG& msg) {
    // A negative key state means that the key is down. Ctrl+Enter is left to the edit, where it
    // breaks the line.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN || GetKeyState(VK_CONTROL) < 0) {
        return false;
    }
    if (msg.hwnd != GetFocus() || GetParent(msg.hwnd) != dialog) return false;
    wchar_t name[8] = {};
    GetClassNameW(msg.hwnd, name, 8);
    const LONG s = GetWindowLongW(msg.hwnd, GWL_STYLE);
    // The comparison ignores case because the system reports the class as "Edit". A longer class
    // name is cut to seven characters and cannot match.
    return lstrcmpiW(name, L"EDIT") == 0 && (s & ES_MULTILINE) && !(s & ES_WANTRETURN);
}

// What the dialog manager does for Enter outside a push button.
void pressDefault(HWND dialog) {
    // The high word says whether there is a default id and the low word holds it. If that button
    // is disabled or missing, nothing happens; IDOK is not tried in its place.
    const LRESULT defId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(defId) == DC_HASDEFID) {
        HWND button = GetDlgItem(dialog, LOWORD(defId));
        if (button && IsWindowEnabled(button)) {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(LOWORD(defId), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        }
        return;
    }
    // Sent even when the dialog has no such button; lParam is then null.
    SendMessageW(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

// One message, as the modal loop handles it.
void handle(MSG& msg) {
    // A message posted to the thread has no window, so its root is null and it goes straight to
    // the dispatch.
    HWND root = rootOf(msg.hwnd);
    if (isOurDialog(root)) {
        // F1 is the framework's help command, for the dialog that holds the focus.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1 && GetKeyState(VK_CONTROL) >= 0 &&
            GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0) {
            // The command goes directly to the sink under the dialog's handle, whichever control
            // has the focus. F1 ends here even when no sink is set.
            if (MessageSink sink = g_sink.load()) {
                sink(handleOfNative(root), root, WM_COMMAND, MAKEWPARAM(kIdHelp, 0), 0);
            }
            return;
        }
        if (isEnterInMultiLineEdit(root, msg)) {
            pressDefault(root);
            return;
        }
        // A true result means that the message has been dealt with, dispatching included; going on
        // would deliver it twice.
        if (IsDialogMessageW(root, &msg)) return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

}  // namespace

// Runs until a handler called from here sets `ended`. The flag is looked at between messages, so a
// change made elsewhere is noticed only after the next message. Returns false when the program is
// quitting or GetMessageW fails.
bool runModalLoop(const bool* ended) {
    MSG msg;
    while (!*ended) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT is posted again because this loop has consumed it and the loops outside must
            // end too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (got < 0) return false;
        handle(msg);
    }
    return true;
}

// Handles messages until `done` returns true or the time is up. `done` is asked before each
// message, so what follows the decisive one stays in the queue. A timeout of 0 or less handles
// what is waiting and then returns.
bool pumpMessages(const std::function<bool()>& done, int timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
    for (;;) {
        MSG msg;
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            handle(msg);
        }
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        // Tested once the queue is empty, and before the subtraction below, which would otherwise
        // wrap to a huge wait.
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_ALLINPUT);
    }
}

// Empties the queue without waiting. False means that WM_QUIT was met and posted again.
bool runPendingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        handle(msg);
    }
    return true;
}

// FALSE only asks; TRUE would turn the calling thread into a window thread.
bool isWindowThread() { return IsGUIThread(FALSE) != FALSE; }

void postKey(NativeWindow window, unsigned virtualKey) {
    HWND w = static_cast<HWND>(window);
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // The low word is the repeat count and bits 16 to 23 the scan code; on release, bits 30 and 31
    // say that the key was down and is going up. Enter, scan code 0x1C, gives 0x001C0001 and then
    // 0xC01C0001.
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM up = down | (1LL << 30) | (1LL << 31);
    // Posted rather than sent, so the key passes through handle() and the dialog's keyboard
    // handling like a typed one.
    PostMessageW(w, WM_KEYDOWN, virtualKey, down);
    PostMessageW(w, WM_KEYUP, virtualKey, up);
}

// Centres the dialog over the owner's top-level window, or in the monitor's work area without an
// owner. An owner from 100 to 500 and a dialog 200 wide give x = 300 - 100 = 200.
void placeDialog(NativeWindow dialog, NativeWindow owner) {
    HWND d = static_cast<HWND>(dialog);
    HWND o = owner ? rootOf(static_cast<HWND>(owner)) : nullptr;
    RECT frame{};
    GetWindowRect(d, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(o ? o : d, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    RECT around = work;
    if (o) GetWindowRect(o, &around);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    LONG x = (around.left + around.right) / 2 - width / 2;
    LONG y = (around.top + around.bottom) / 2 - height / 2;
    // The left and top limits are applied last, so a dialog larger than the work area keeps its
    // top left corner in view: 1200 wide in 0 to 1000 gives -200, then 0.
    x = std::max(std::min(x, work.right - width), work.left);
    y = std::max(std::min(y, work.bottom - height), work.top);
    SetWindowPos(d, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

std::intptr_t sendMessage(NativeWindow window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    return SendMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

bool postMessage(NativeWindow window, unsigned message, std::uintptr_t wParam,
                 std::intptr_t lParam) {
    return PostMessageW(static_cast<HWND>(window), message, wParam, lParam) != FALSE;
}

// Without a callback the timer arrives as WM_TIMER, and so at the sink. Setting the same id again
// restarts it.
bool setTimer(NativeWindow window, std::uintptr_t id, unsigned milliseconds) {
    return SetTimer(static_cast<HWND>(window), id, milliseconds, nullptr) != 0;
}

bool killTimer(NativeWindow window, std::uintptr_t id) {
    return KillTimer(static_cast<HWND>(window), id) != FALSE;
}

void clientSize(NativeWindow window, int* width, int* height) {
    RECT r{};
    GetClientRect(static_cast<HWND>(window), &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

void rectInParent(NativeWindow window, int* left, int* top, int* right, int* bottom) {
    HWND w = static_cast<HWND>(window);
    RECT r{};
    GetWindowRect(w, &r);
    // Treats the rectangle as two points and converts both from the screen to the parent; without
    // a parent they stay screen coordinates.
    MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
}

std::wstring className(NativeWindow window) {
    wchar_t name[256] = {};
    const int n = GetClassNameW(static_cast<HWND>(window), name, 256);
    return std::wstring(name, static_cast<std::size_t>(std::max(n, 0)));
}

void selection(NativeWindow edit, int* start, int* end) {
    DWORD s = 0;
    DWORD e = 0;
    // The positions are fetched through pointers, because the message's result has just 16 bits
    // for each.
    SendMessageW(static_cast<HWND>(edit), EM_GETSEL, reinterpret_cast<WPARAM>(&s),
                 reinterpret_cast<LPARAM>(&e));
    *start = static_cast<int>(s);
    *end = static_cast<int>(e);
}

void setText(NativeWindow window, std::wstring_view text) {
    const std::wstring s(text);
    SetWindowTextW(static_cast<HWND>(window), s.c_str());
}

// Adds to the edit only if its text is still what the program last put there; otherwise it changes
// nothing and returns false.
bool appendText(NativeWindow edit, std::size_t expectedLength, std::wstring_view added) {
    HWND e = static_cast<HWND>(edit);
    const LRESULT length = GetWindowTextLengthW(e);
    if (SendMessageW(e, EM_GETMODIFY, 0, 0) || static_cast<std::size_t>(length) != expectedLength) {
        return false;
    }
    const std::wstring s(added);
    SendMessageW(e, WM_SETREDRAW, FALSE, 0);
    // An empty selection at the end makes the replacement below an insertion. Redrawing is off
    // meanwhile, so the jump to the end and back to the top does not flicker.
    SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(s.c_str()));
    SendMessageW(e, EM_SETSEL, 0, 0);
    SendMessageW(e, EM_SCROLLCARET, 0, 0);
    // The program's own addition must not count as the user's edit, or the next call would refuse.
    SendMessageW(e, EM_SETMODIFY, FALSE, 0);
    SendMessageW(e, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(e, nullptr, TRUE);
    return true;
}

std::wstring text(NativeWindow window) {
    HWND w = static_cast<HWND>(window);
    const int length = GetWindowTextLengthW(w);
    if (length <= 0) return {};
    // The reported length can exceed the real one, so the string is cut afterwards to what was
    // copied. The extra place is for the terminator.
    std::wstring s(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(w, s.data(), length + 1);
    s.resize(static_cast<std::size_t>(std::max(got, 0)));
    return s;
}

// The result tells whether the window was disabled before, not whether the call succeeded.
bool enable(NativeWindow window, bool on) {
    return EnableWindow(static_cast<HWND>(window), on ? TRUE : FALSE) != FALSE;
}

bool isEnabled(NativeWindow window) { return IsWindowEnabled(static_cast<HWND>(window)) != FALSE; }

// The result tells whether the window was visible before.
bool show(NativeWindow window, int command) {
    return ShowWindow(static_cast<HWND>(window), command) != FALSE;
}

bool isIconic(NativeWindow window) { return IsIconic(static_cast<HWND>(window)) != FALSE; }

NativeWindow setFocus(NativeWindow window) { return SetFocus(static_cast<HWND>(window)); }

NativeWindow focus() { return GetFocus(); }

NativeWindow activeWindow() { return GetActiveWindow(); }

bool isDialogDefault(NativeWindow window) {
    // The low four bits hold the button's type, which makeFocusedButtonDefault changes, so the
    // answer follows the focus.
    return (GetWindowLongW(static_cast<HWND>(window), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
}

bool setCheck(NativeWindow button, bool checked) {
    SendMessageW(static_cast<HWND>(button), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

bool isChecked(NativeWindow button) {
    // The third state of a three-state box counts as not checked.
    return SendMessageW(static_cast<HWND>(button), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setSelection(NativeWindow edit, int start, int end) {
    SendMessageW(static_cast<HWND>(edit), EM_SETSEL, static_cast<WPARAM>(start),
                 static_cast<LPARAM>(end));
}

void setTrackbarRange(NativeWindow trackbar, int minimum, int maximum, bool redraw) {
    HWND t = static_cast<HWND>(trackbar);
    // The two limits go separately because the combined message has only 16 bits for each; just
    // the second may redraw, so the bar is painted once at most.
    SendMessageW(t, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageW(t, TBM_SETRANGEMAX, redraw ? TRUE : FALSE, maximum);
}

int trackbarMin(NativeWindow trackbar) {
    return static_cast<int>(SendMessageW(static_cast<HWND>(trackbar), TBM_GETRANGEMIN, 0, 0));
}

int trackbarMax(NativeWindow trackbar) {
    return static_cast<int>(SendMessageW(static_cast<HWND>(trackbar), TBM_GETRANGEMAX, 0, 0));
}

void setTrackbarPos(NativeWindow trackbar, int pos) {
    SendMessageW(static_cast<HWND>(trackbar), TBM_SETPOS, TRUE, pos);
}

int trackbarPos(NativeWindow trackbar) {
    return static_cast<int>(SendMessageW(static_cast<HWND>(trackbar), TBM_GETPOS, 0, 0));
}

void setIcon(NativeWindow window, NativeObject icon, bool big) {
    // The window uses the icon without taking it over, so the icon has to outlive that use.
    SendMessageW(static_cast<HWND>(window), WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                 reinterpret_cast<LPARAM>(icon));
}

// Widens or narrows a label to its text, never below the width it had on the first call. It needs
// a parent to measure against.
void fitLabelToText(NativeWindow label) {
    HWND w = static_cast<HWND>(label);
    HWND parent = GetParent(w);
    if (!w || !parent) return;
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    auto box = reinterpret_cast<std::intptr_t>(GetPropW(w, kBoxWidth));
    // The first width is kept with the window, since the current one may come from an earlier fit.
    // It is at least 1, because 0 means that nothing is stored yet.
    if (box == 0) {
        box = std::max<LONG>(r.right - r.left, 1);
        SetPropW(w, kBoxWidth, reinterpret_cast<HANDLE>(box));
    }
    const std::wstring s = text(w);
    SIZE extent{0, 0};
    if (HDC dc = GetDC(w)) {
        // A new device context has the system font, so the label's own is selected before
        // measuring.
        HGDIOBJ previous =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(w, WM_GETFONT, 0, 0)));
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(w, dc);
    }
    RECT client{};
    GetClientRect(parent, &client);
    // Growth stops at the parent's right edge, but the first width wins over both: with 100 at
    // first and room for 150, a text of 180 gives 150 and one of 60 gives 100.
    LONG width =
        std::max<LONG>(static_cast<LONG>(box), std::min<LONG>(extent.cx, client.right - r.left));
    if (width != r.right - r.left) {
        SetWindowPos(w, nullptr, 0, 0, width, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Repaints the old area, so that nothing of the longer text remains after the label has
        // shrunk.
        InvalidateRect(parent, &r, TRUE);
    }
}

int systemMetric(int index) { return GetSystemMetrics(index); }

void fontBaseUnits(const std::wstring& fontName, int pointSize, int* cx, int* cy) {
    // Asked of the dialog manager itself: a hidden dialog in that font, and its mapping of 4 x 8
    // dialog units.
    NativeDialog probe{L"", fontName, pointSize, WS_POPUP, 0, 4, 8, {}};
    TemplateWriter writer;
    writeTemplate(writer, probe);
    HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), writer.data(), nullptr,
                                             passingDialogProc, 0);
    // Four by eight dialog units are one base unit each way: with base units of 6 and 13 the
    // result is 4 * 6 / 4 = 6 and 8 * 13 / 8 = 13. If the dialog cannot be created, 4 and 8 are
    // returned.
    RECT r{0, 0, 4, 8};
    if (window) {
        MapDialogRect(window, &r);
        DestroyWindow(window);
    }
    *cx = r.right;
    *cy = r.bottom;
}

}  // namespace quorvel::win32
