// Helpers for GUI tests: driving modal windows, waiting on conditions, and sending input the way
// the window system would. Link quorvel_gui_test_main, whose main() makes the one QApplication
// (offscreen platform) of the test binary.
//
// Driving a modal window (a dialog's DoModal, a framework message box):
//
//     quorvel::test::ModalDriver driver([&](QWidget* modal) {
//         // runs inside the modal's nested loop, once it is the active modal widget
//         quorvel::test::clickControl(dlg, IDOK);
//     });
//     dlg.DoModal();  // or the click / message that opens the modal
//
// Create the driver BEFORE the call that opens the modal: that call blocks in its nested loop,
// and the action runs from there, from QTimer::singleShot(0), once
// QApplication::activeModalWidget() is a window that was not the active modal when the driver
// was made. A modal opened inside the action (a message box after OK) needs its own driver,
// made inside the action before the click. Watchdog: a modal still open `timeoutMs` after the
// action ran, or one that never opened while the loop ran that long, fails the test and is
// closed (close box: a dialog takes its cancel path), so a forgotten modal never hangs the run.
// A driver whose action never ran fails the test when it is destroyed.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/wnd.h"

namespace quorvel::test {

class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget* modal)> action, int timeoutMs = 10000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool ran() const;
    QWidget* modal() const;  // the modal it drove, while it exists

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Processes events until `done` holds or the timeout runs out; returns `done()`. For waiting on
// timers and posted messages without sleeping.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// The Qt widget behind a window handle / a dialog's control (nullptr if none).
QWidget* widgetOf(HWND hWnd);
QWidget* controlWidget(const CWnd& dialog, int id);

// A left click at `pos` (default: the centre) of the widget, delivered through its top-level
// QWindow, so that modality applies as for a real click.
void clickWidget(QWidget* widget, QPoint pos = QPoint(-1, -1));
void clickControl(const CWnd& dialog, int id);
// A key press and release sent to the widget (the dialog's key routing sees it first).
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types text into the widget as committed input (works for any script, unlike QTest::keyClicks).
void typeText(QWidget* widget, const QString& text);
// What an operator does to replace a field's text: focus it, select all, then type `utf8` over
// the selection (an empty text deletes it). Fails the test if the control is not a line edit.
void replaceFieldText(const CWnd& dialog, int id, const std::string& utf8);
// The close box of the widget's window.
void closeWindow(QWidget* widget);

}  // namespace quorvel::test
