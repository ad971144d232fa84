// Command targets, windows, and the static message tables that route window messages to member
// handlers. A window is a CWnd object plus a handle in the window table; the handle, not the
// object, is what other threads and other objects hold.
#pragma once

#include <memory>
#include <string>

#include "platform/post_message.h"
#include "platform/win_types.h"

class CCmdTarget;
class CWnd;
class CDC;
class CDataExchange;

// ---- run-time class records -------------------------------------------------------------------

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
};

// ---- message tables ---------------------------------------------------------------------------

// One row of a message table. For WM_COMMAND rows, `code` is the notification code (BN_CLICKED)
// and `id` the control or command number; other rows match on `message` alone.
struct MessageMapEntry {
    UINT message;
    UINT code;
    UINT id;
    LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

// A class's table and the function that gives its base class's table (nullptr at the root).
// The entries end with a row whose handler is nullptr.
struct MessageMap {
    const MessageMap* (*base)();
    const MessageMapEntry* entries;
};

namespace quorvel::msgmap {

template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using type = C;
};

template <auto Fn>
using ClassOf = typename MemberOf<decltype(Fn)>::type;

template <auto Fn>
LRESULT voidThunk(CCmdTarget* t, WPARAM, LPARAM) {
    (static_cast<ClassOf<Fn>*>(t)->*Fn)();
    return 0;
}
template <auto Fn>
LRESULT timerThunk(CCmdTarget* t, WPARAM wParam, LPARAM) {
    (static_cast<ClassOf<Fn>*>(t)->*Fn)(static_cast<UINT_PTR>(wParam));
    return 0;
}
// WM_HSCROLL: low word of wParam is the scroll code, high word the position; lParam is the
// handle of the control that scrolled.
CWnd* scrollBarFromLParam(LPARAM lParam);
template <auto Fn>
LRESULT hscrollThunk(CCmdTarget* t, WPARAM wParam, LPARAM lParam) {
    (static_cast<ClassOf<Fn>*>(t)->*Fn)(LOWORD(wParam), HIWORD(wParam),
                                        scrollBarFromLParam(lParam));
    return 0;
}
template <auto Fn>
LRESULT iconThunk(CCmdTarget* t, WPARAM, LPARAM) {
    return static_cast<LRESULT>((static_cast<ClassOf<Fn>*>(t)->*Fn)());
}

}  // namespace quorvel::msgmap

#define DECLARE_MESSAGE_MAP()                        \
protected:                                           \
    static const ::MessageMap* GetThisMessageMap();  \
    const ::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                           \
    const ::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::MessageMap* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const ::MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                  \
    {0, 0, 0, nullptr}                                                     \
    }                                                                      \
    ;                                                                      \
    static const ::MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                           \
    }

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &::quorvel::msgmap::voidThunk<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), &::quorvel::msgmap::voidThunk<memberFxn>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &::quorvel::msgmap::voidThunk<&ThisClass::OnPaint>},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, &::quorvel::msgmap::timerThunk<&ThisClass::OnTimer>},
#define ON_WM_HSCROLL() {WM_HSCROLL, 0, 0, &::quorvel::msgmap::hscrollThunk<&ThisClass::OnHScroll>},
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, &::quorvel::msgmap::iconThunk<&ThisClass::OnQueryDragIcon>},

#define DECLARE_DYNAMIC(theClass) \
public:                           \
    static const ::CRuntimeClass class##theClass; \
    const ::CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(theClass, baseClass)                                      \
    const ::CRuntimeClass theClass::class##theClass = {#theClass,                   \
                                                       &baseClass::class##baseClass}; \
    const ::CRuntimeClass* theClass::GetRuntimeClass() const { return &class##theClass; }

// ---- command targets --------------------------------------------------------------------------

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    static const CRuntimeClass classCCmdTarget;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* cls) const;

    // Looks the message up in this class's table, then in its bases'. Returns true and sets
    // *result if a row handled it.
    bool DispatchFromTable(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;
};

// ---- windows ----------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    static const CRuntimeClass classCWnd;
    const CRuntimeClass* GetRuntimeClass() const override;

    // The window's handle, kNoWindow while it has no window. Several objects may hold the same
    // handle (a control object attached by data exchange); the window's own object is the one
    // FromHandle gives.
    HWND m_hWnd = kNoWindow;
    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hWnd);
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    HWND Detach();

    // Message entry point: the table first, then DefWindowProc. A CFileException that escapes a
    // handler is caught at the outermost dispatch (see DispatchMessageTo) and reported there.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // A hidden top-level window without a template, for an object that only takes messages
    // (posted messages, timers). FALSE if it has a window already.
    BOOL CreateHiddenWindow();
    // Destroys the window this object owns: its timers stop, its handle (and its controls')
    // leaves the table, so later posts fail. Not from inside a handler of its own controls.
    BOOL DestroyWindow();
    // Default processing of a message no table handled, or that a handler passed on (Default()).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Passes the message being handled now to DefWindowProc.
    LRESULT Default();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Starting an identifier that runs already restarts it with the new period. Returns the
    // identifier, or 0 if the window has no handle.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer);
    // Stopping an identifier that does not run has no effect (returns FALSE).
    BOOL KillTimer(UINT_PTR nIDEvent);

    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    void GetClientRect(CRect* rect) const;

    // Texts are CP932 bytes.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsIconic() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();

    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;

    // A device context on the client area. One at a time per window; ReleaseDC shows what was
    // drawn.
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Default handlers that the message table macros name; each passes on to Default().
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

private:
    struct CurrentMessage {
        UINT message = WM_NULL;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_current;
    std::unique_ptr<CDC> m_dc;
};

// Delivers a message to the window's own object through WindowProc, and catches a file
// exception that escapes the handler: it shows the framework's file-error box and returns 0.
// Every message from the toolkit (clicks, timers, posted messages, paint) arrives this way.
LRESULT DispatchMessageTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

int GetSystemMetrics(int index);
int MulDiv(int number, int numerator, int denominator);
