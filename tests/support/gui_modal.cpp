/*
 * Drives modal windows and their controls from a test while the call that opened the window is
 * still blocking. A ModalDriver is made before that call: its timers fire in the modal window's
 * own event loop, notice the new window and hand it to the action. The free functions serve such
 * an action: they turn a dialog's control id into its Qt widget and send it clicks, keys or text.
 */
#include "tests/support/gui_modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/qt/window_table.h"

namespace quorvel::test {

struct ModalDriver::State {
    std::function<void(QWidget*)> action;
    QPointer<QWidget> before;
    QPointer<QWidget> modal;
    bool ran = false;
    bool failed = false;
    std::unique_ptr<QTimer> poll;
    std::unique_ptr<QTimer> watchdog;
};

ModalDriver::ModalDriver(std::function<void(QWidget*)> action, int timeoutMs)
    : m_state(std::make_shared<State>()) {
    m_state->action = std::move(action);
    // A window already modal now is not the one awaited, so a driver made inside another driver's
    // action skips the outer dialog.
    m_state->before = QApplication::activeModalWidget();
    m_state->poll = std::make_unique<QTimer>();
    m_state->poll->setInterval(1);
    // Weak, because the state owns the timers and the timers own these callbacks: a shared pointer
    // here would form a cycle that is never freed.
    std::weak_ptr<State> weak = m_state;
    QObject::connect(m_state->poll.get(), &QTimer::timeout, [weak] {
        auto s = weak.lock();
        if (!s) return;
        QWidget* top = QApplication::activeModalWidget();
        if (!top || top == s->before || !top->isVisible()) return;
        s->poll->stop();
        s->modal = top;
        // This shot belongs to no timer of the state, so it can fire after the driver or the
        // window is gone; both are checked again.
        QTimer::singleShot(0, [weak] {
            auto st = weak.lock();
            if (!st || !st->modal) return;
            st->ran = true;
            st->watchdog->start();  // the action gets its own full timeout
            st->action(st->modal);
        });
    });
    m_state->poll->start();

    m_state->watchdog = std::make_unique<QTimer>();
    m_state->watchdog->setSingleShot(true);
    m_state->watchdog->setInterval(timeoutMs);
    QObject::connect(m_state->watchdog.get(), &QTimer::timeout, [weak, timeoutMs] {
        auto s = weak.lock();
        if (!s) return;
        if (!s->modal) {
            ADD_FAILURE() << "no modal window opened within " << timeoutMs << " ms";
            s->failed = true;
            s->poll->stop();
            return;
        }
        // Closing lets the blocked modal call return, so a forgotten window fails the test rather
        // than hanging it.
        if (s->modal->isVisible()) {
            ADD_FAILURE() << "a modal window was left open; closing it";
            s->failed = true;
            s->modal->close();
            return;
        }
    });
    m_state->watchdog->start();
}

ModalDriver::~ModalDriver() {
    // A timeout has already reported its failure, so it is not reported a second time here.
    if (!m_state->ran && !m_state->failed) {
        ADD_FAILURE() << "the expected modal window never opened";
    }
    m_state->poll->stop();
    m_state->watchdog->stop();
}

bool ModalDriver::ran() const { return m_state->ran; }
QWidget* ModalDriver::modal() const { return m_state->modal; }

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Asks once more at the deadline, as the condition may have come true since the check
        // above.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

QWidget* widgetOf(HWND hWnd) { return quorvel::internal::widgetOf(hWnd); }

QWidget* controlWidget(const CWnd& dialog, int id) {
    CWnd* control = dialog.GetDlgItem(id);
    return control ? widgetOf(control->m_hWnd) : nullptr;
}

void clickWidget(QWidget* widget, QPoint pos) {
    if (!widget) {
        ADD_FAILURE() << "no widget to click";
        return;
    }
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window) {
        ADD_FAILURE() << "the widget's window is not shown";
        return;
    }
    // The click is sent to the window, so the point must be in its coordinates: the centre of an
    // 80 by 20 widget placed at (40, 60) is (39, 9) in the widget and (79, 69) in the window.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, pos));
}

void clickControl(const CWnd& dialog, int id) {
    QWidget* w = controlWidget(dialog, id);
    if (!w) ADD_FAILURE() << "no control " << id;
    clickWidget(w);
}

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    if (!widget) {
        ADD_FAILURE() << "no widget for the key";
        return;
    }
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

// Commits the whole string as one input method event, with no key presses; sendEvent returns after
// the widget has handled it.
void typeText(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(widget, &event);
}

// The assertion leaves only this helper: a caller runs on after a failure unless it checks for
// one.
void replaceFieldText(const CWnd& dialog, int id, const std::string& utf8) {
    auto* edit = qobject_cast<QLineEdit*>(controlWidget(dialog, id));
    ASSERT_NE(edit, nullptr) << "control " << id << " is not a line edit";
    edit->setFocus();
    edit->selectAll();
    if (utf8.empty()) {
        edit->del();  // what the Delete key does to the selection
    } else {
        // The conversion goes by the string's length, so a NUL inside the text reaches the field.
        typeText(edit, QString::fromStdString(utf8));
    }
}

void closeWindow(QWidget* widget) {
    if (widget) widget->window()->close();
}

}  // namespace quorvel::test
