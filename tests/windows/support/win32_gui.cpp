/*
 * Lets a test act inside a dialog's own modal loop and gives its controls input through window
 * messages. runModal wraps the test's body in a WhenModal, whose hidden window polls on a timer
 * until a dialog newer than the one it started with is up, then runs the action there. A WhenModal
 * must therefore exist before its dialog opens. The input helpers look up the native control
 * first; sent messages are handled before the helper returns, while posted ones wait for a message
 * loop, which pumpUntil and pumpPending provide.
 */
#include "tests/windows/support/win32_gui.h"

#include <gtest/gtest.h>

#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

namespace win32 = quorvel::win32;
using quorvel::internal::nativeOf;

namespace quorvel::test {

namespace {

constexpr unsigned kBmClick = 0x00F5;
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 10;

}  // namespace

// A hidden window whose timer looks for the dialog to act in.
struct WhenModal::State : CWnd {
    std::function<void(CDialog&)> action;
    int timeoutMs = 0;
    HWND before = kNoWindow;  // the newest dialog when the action was made
    // Kept as a handle, not a pointer, because the dialog may be gone by the time open() or the
    // destructor looks it up again.
    HWND target = kNoWindow;
    // Means that the polling is over: set before the action starts, and also after a timeout, so
    // that the destructor does not report a second failure.
    bool ran = false;
    int waitedMs = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_TIMER || wParam != kPollTimer)
            return CWnd::WindowProc(message, wParam, lParam);
        if (ran) return 0;
        // Time is counted in ticks, not read from a clock: with a timeout of 10000 ms the failure
        // comes at tick 1001, when 10010 exceeds it. Late ticks stretch the real wait.
        waitedMs += static_cast<int>(kPollMs);
        const HWND newest = quorvel::internal::newestDialog();
        CWnd* dialog = CWnd::FromHandle(newest);
        // The handle comparison skips the dialog that was already up, and the IsKindOf check is
        // what makes the cast to CDialog below valid.
        if (newest != kNoWindow && newest != before && dialog &&
            dialog->IsKindOf(&CDialog::classCDialog)) {
            // The timer stops and ran is set before the action, because the action may run a
            // message loop of its own, in which another tick would start it again.
            KillTimer(kPollTimer);
            ran = true;
            target = newest;
            action(*static_cast<CDialog*>(dialog));
            return 0;
        }
        if (waitedMs > timeoutMs) {
            KillTimer(kPollTimer);
            ran = true;
            ADD_FAILURE() << "no modal dialog opened within " << timeoutMs << " ms";
        }
        return 0;
    }
};

WhenModal::WhenModal(std::function<void(CDialog&)> action, int timeoutMs)
    : m_state(std::make_shared<State>()) {
    m_state->action = std::move(action);
    m_state->timeoutMs = timeoutMs;
    // Inside runModal's body this is the outer dialog, so the action waits for the one opened on
    // top of it. The timer belongs to the hidden window, which therefore has to be created first.
    m_state->before = quorvel::internal::newestDialog();
    m_state->CreateHiddenWindow();
    m_state->SetTimer(kPollTimer, kPollMs, nullptr);
}

WhenModal::~WhenModal() {
    if (!m_state->ran) ADD_FAILURE() << "the modal action never ran";
    if (open()) {
        ADD_FAILURE() << "a modal dialog outlived its action";
        if (CWnd* d = CWnd::FromHandle(m_state->target)) {
            // Ending the forgotten dialog lets its modal loop return, so the run goes on after the
            // failure.
            static_cast<CDialog*>(d)->EndDialog(IDCANCEL);
        }
    }
}

bool WhenModal::ran() const { return m_state->ran; }

// A disabled dialog counts as not open, which is the state of an owner while its own modal dialog
// is up.
bool WhenModal::open() const {
    CWnd* d = CWnd::FromHandle(m_state->target);
    return d && nativeOf(d->m_hWnd) && win32::isEnabled(nativeOf(d->m_hWnd)) &&
           quorvel::internal::dialogRunning(m_state->target);
}

long long runModal(CDialog& dlg, const std::function<void()>& body) {
    // Set up before DoModal, which blocks until the dialog ends. The driver is destroyed only
    // after that, when the dialog is normally closed and the destructor finds nothing to report.
    WhenModal driver([&](CDialog& opened) {
        EXPECT_EQ(&opened, &dlg) << "another dialog opened first";
        body();
        if (quorvel::internal::dialogRunning(dlg.m_hWnd)) dlg.EndDialog(kEndedByTest);
    });
    return dlg.DoModal();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    return win32::pumpMessages(done, timeoutMs);
}

void pumpPending() {
    // A posted marker comes after everything queued before it.
    bool reached = false;
    // A local class cannot use the function's local variables, so it reaches the flag through a
    // pointer. The message number only has to be unique within this window.
    struct Marker : CWnd {
        bool* reached = nullptr;
        LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
            if (message == WM_USER + 0x2A) *reached = true;
            return CWnd::WindowProc(message, w, l);
        }
    } marker;
    marker.reached = &reached;
    marker.CreateHiddenWindow();
    marker.PostMessage(WM_USER + 0x2A);
    // The limit of 5000 ms keeps a queue that never reaches the marker from hanging the test.
    win32::pumpMessages([&] { return reached; }, 5000);
}

namespace {
// Id 0 stands for the dialog itself; a control that does not exist gives null, which each caller
// has to handle.
win32::NativeWindow controlNative(const CWnd& dialog, int id) {
    if (id == 0) return nativeOf(dialog.m_hWnd);
    CWnd* c = dialog.GetDlgItem(id);
    return c ? nativeOf(c->m_hWnd) : nullptr;
}
}  // namespace

void postClick(const CWnd& dialog, int id) {
    win32::NativeWindow c = controlNative(dialog, id);
    // ASSERT_NE leaves only this helper: the test is marked as failed but goes on after the call.
    ASSERT_NE(c, nullptr) << "no control " << id;
    win32::postMessage(c, kBmClick, 0, 0);
}

void click(const CWnd& dialog, int id) {
    win32::NativeWindow c = controlNative(dialog, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    win32::sendMessage(c, kBmClick, 0, 0);
}

void mouseClick(const CWnd& dialog, int id) {
    win32::NativeWindow c = controlNative(dialog, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    constexpr unsigned kLButtonDown = 0x0201;
    constexpr unsigned kLButtonUp = 0x0202;
    constexpr std::uintptr_t kLeftButton = 0x0001;
    int width = 0;
    int height = 0;
    win32::clientSize(c, &width, &height);
    // The position is packed with y in the high word and x in the low one: a control 100 wide and
    // 40 high gives (20 << 16) | 50, or 0x140032.
    const std::intptr_t at = ((height / 2) << 16) | (width / 2);
    // Both messages are only queued, button down first, and take effect once a message loop runs.
    win32::postMessage(c, kLButtonDown, kLeftButton, at);
    win32::postMessage(c, kLButtonUp, 0, at);
}

int firstVisibleLine(const CWnd& dialog, int id) {
    constexpr unsigned kGetFirstVisibleLine = 0x00CE;
    win32::NativeWindow c = controlNative(dialog, id);
    // Lines count from 0, so -1 can only mean that the control is missing.
    return c ? static_cast<int>(win32::sendMessage(c, kGetFirstVisibleLine, 0, 0)) : -1;
}

bool nativeIsDefaultButton(const CWnd& dialog, int id) {
    win32::NativeWindow c = controlNative(dialog, id);
    return c && win32::isDialogDefault(c);
}

void focusControl(const CWnd& dialog, int id) {
    win32::NativeWindow c = controlNative(dialog, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    constexpr unsigned kNextDlgCtl = 0x0028;
    // Goes to the dialog, not the control. The final 1 says that the first parameter is a window
    // handle; with 0 it would mean a step to the next or previous control.
    win32::sendMessage(nativeOf(dialog.m_hWnd), kNextDlgCtl, reinterpret_cast<WPARAM>(c), 1);
}

void pressKey(const CWnd& dialog, int id, unsigned virtualKey) {
    win32::NativeWindow c = controlNative(dialog, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    win32::postKey(c, virtualKey);
    // A control may answer a key with messages it posts in turn (an edit posts the default
    // button's key, or the dialog's close): a few rounds let such chains finish.
    for (int round = 0; round < 4; ++round) pumpPending();
}

void setText(const CWnd& dialog, int id, const std::string& utf8) {
    win32::NativeWindow c = controlNative(dialog, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    win32::setText(c, win32::wideFrom(win32::kCodePageUtf8, utf8));
}

std::string text(const CWnd& dialog, int id) {
    win32::NativeWindow c = controlNative(dialog, id);
    // A missing control gives an empty string, just like an empty field, so comparing with "" does
    // not prove that the control exists.
    return c ? win32::bytesFrom(win32::kCodePageUtf8, win32::text(c)) : std::string();
}

bool runningUnderWine() { return win32::runningUnderWine(); }

int focusedControl(const CWnd& dialog) {
    CWnd* f = CWnd::GetFocus();
    if (!f) return 0;
    quorvel::internal::WindowRecord* r = quorvel::internal::recordOf(f->m_hWnd);
    // Only a direct child of this dialog counts; focus in another dialog, or on the dialog itself,
    // gives 0.
    return r && r->parent == dialog.m_hWnd ? r->ctrlId : 0;
}

bool modalRunning(const CWnd& dialog) { return quorvel::internal::dialogRunning(dialog.m_hWnd); }

bool imagePixels(const CWnd& control, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    return quorvel::internal::imagePixels(control.m_hWnd, pixels, width, height);
}

}  // namespace quorvel::test
