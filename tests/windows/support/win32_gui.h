// Helpers for the Win32 backend's GUI tests: running a dialog modally with the test's body
// inside its loop, acting in a modal dialog that a click opens, waiting on timers and posted
// messages, and input as the window system queues it.
//
//     quorvel::test::runModal(dlg, [&] {
//         // runs inside dlg.DoModal(), once the dialog is up
//         quorvel::test::WhenModal settings([&](CDialog& config) { ... click OK ... });
//         quorvel::test::postClick(dlg, IDC_LIMIT_ALARM);   // the settings dialog opens
//         quorvel::test::pumpUntil([&] { return settings.ran() && !settings.open(); });
//     });
//
// A WhenModal's action runs from a timer inside the next modal dialog's own loop, once that dialog
// is the newest live one; a dialog it leaves open, or one that never opened, fails the test after
// the timeout and is cancelled, so a forgotten modal never hangs the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace quorvel::test {

inline constexpr int kEndedByTest = 99;

// The window system's virtual-key codes that the tests press.
inline constexpr unsigned kVkTab = 0x09;
inline constexpr unsigned kVkReturn = 0x0D;
inline constexpr unsigned kVkEscape = 0x1B;
inline constexpr unsigned kVkSpace = 0x20;
inline constexpr unsigned kVkLeft = 0x25;
inline constexpr unsigned kVkRight = 0x27;
inline constexpr unsigned kVkF1 = 0x70;

class WhenModal {
public:
    explicit WhenModal(std::function<void(CDialog&)> action, int timeoutMs = 10000);
    ~WhenModal();
    WhenModal(const WhenModal&) = delete;
    WhenModal& operator=(const WhenModal&) = delete;

    bool ran() const;
    bool open() const;  // the dialog it acted in is still up

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Runs `body` inside dlg.DoModal() and ends the dialog with kEndedByTest afterwards, unless the
// body ended it. Returns DoModal's result.
long long runModal(CDialog& dlg, const std::function<void()>& body);

// Handles messages until done() holds or the timeout runs out; returns done().
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Handles every message that is waiting now (and those they post).
void pumpPending();

// A click of the dialog's button as the mouse gives it (BM_CLICK), posted: it runs when the loop
// gets to it, so a modal it opens runs its own loop.
void postClick(const CWnd& dialog, int id);
// A click sent at once (returns after the click's handler).
void click(const CWnd& dialog, int id);
// The focus moved to the control as the dialog manager moves it (WM_NEXTDLGCTL), so that a push
// button becomes the default one as it does when the operator tabs to it.
void focusControl(const CWnd& dialog, int id);
// A click of the left mouse button at the control's centre, queued as the mouse gives it
// (the button takes the focus and is pressed), then handled.
void mouseClick(const CWnd& dialog, int id);
// The first line a multi-line edit shows (EM_GETFIRSTVISIBLELINE).
int firstVisibleLine(const CWnd& dialog, int id);
// Whether the window system shows the control as the dialog's default push button.
bool nativeIsDefaultButton(const CWnd& dialog, int id);
// A key press and release queued to the control (or to the dialog for id 0), then handled.
void pressKey(const CWnd& dialog, int id, unsigned virtualKey);
// The field's text replaced as the operator types it (UTF-8), and the text a control shows.
void setText(const CWnd& dialog, int id, const std::string& utf8);
std::string text(const CWnd& dialog, int id);  // UTF-8
// Whether the program runs under Wine rather than on Windows itself.
bool runningUnderWine();
// The control that has the keyboard focus (its number), 0 if none of the dialog's.
int focusedControl(const CWnd& dialog);
// Whether the dialog's modal run goes on (from its creation until EndDialog).
bool modalRunning(const CWnd& dialog);
// The pixels of a control's image (0x00RRGGBB, rows top down); false if it has none yet.
bool imagePixels(const CWnd& control, std::vector<std::uint32_t>* pixels, int* width, int* height);

}  // namespace quorvel::test
