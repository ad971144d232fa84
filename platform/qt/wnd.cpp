/*
 * Carries out CWnd's calls on the Qt widget behind the handle: timers, text, enabling, showing,
 * focus and icons. The calls look the window up afresh and do nothing, or return an empty or zero
 * result, when it is gone. For line edits and labels the record keeps the CP932 text beside the
 * widget: SetWindowText fills it, reading fills it on a miss, and windowTextIs compares against it
 * without a conversion.
 */
#include "platform/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <string_view>

#include "platform/common/backend.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/icon_image.h"
#include "platform/qt/log_view.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"

using namespace quorvel::internal;

// ---- CWnd: what shows on the toolkit (the rest is common/wnd.cpp) -----------------------------

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

BOOL CWnd::CreateHiddenWindow() {
    // An object whose window is still live keeps it; a second one would leave the first without
    // its object's handle.
    if (isLive(m_hWnd)) return FALSE;
    auto* window = new TopLevelWindow;
    registerWindow(this, window);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || !r->widget) return 0;
    // A new id gets an empty slot here. A known id keeps its QTimer, running or stopped, and the
    // start below restarts it with the new period, so one id never has two timers.
    QPointer<QTimer>& timer = r->timers[nIDEvent];
    if (!timer) {
        timer = new QTimer(r->widget);  // goes with the window
        timer->setTimerType(Qt::PreciseTimer);
        HWND h = m_hWnd;
        // The timer is its own context object, so the connection ends with it. The handle is
        // captured by value because the CWnd may be gone or hold another window by the time it
        // fires.
        QObject::connect(timer, &QTimer::timeout, timer,
                         [h, nIDEvent] { DispatchMessageTo(h, WM_TIMER, nIDEvent, 0); });
    }
    // The window system's shortest period; a zero period would spin.
    timer->start(static_cast<int>(std::max<UINT>(nElapse, 10)));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r) return FALSE;
    auto it = r->timers.find(nIDEvent);
    // A stopped timer stays in the map for SetTimer to reuse, so being found is not enough:
    // killing the same id twice gives TRUE, then FALSE.
    if (it == r->timers.end() || !it->second || !it->second->isActive()) return FALSE;
    it->second->stop();
    return TRUE;
}

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    QRect c = clientRectOf(m_hWnd);
    *rect = CRect{0, 0, c.width(), c.height()};
}

namespace {

// The cached CP932 text of a single-line control, made from the widget's text when there is none.
template <class Text>
std::string cachedOr(WindowRecord* r, Text widgetText) {
    // The text comes as a callable, so the widget is read and converted only on a miss.
    if (!r->cacheValid) {
        r->cachedText = cp932FromQt(widgetText());
        r->cacheValid = true;
    }
    return r->cachedText;
}

}  // namespace

// The first kind that matches decides. Only the line edit and label branches fill the cache;
// buttons, group boxes and window titles are converted at each read.
void CWnd::SetWindowText(const std::string& text) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || !r->widget) return;
    QWidget* w = r->widget;
    if (auto* log = dynamic_cast<LogView*>(w)) {
        log->setText(text);  // the view holds the text: no cache beside it
    } else if (auto* line = dynamic_cast<QLineEdit*>(w)) {
        // Setting the text emits textChanged, which would drop the cache as an operator's edit
        // does; the flag marks the change as the program's own.
        r->writing = true;
        line->setText(qtFromCp932(text));
        // Shows a long text from its beginning; setText leaves the cursor at the end.
        line->setCursorPosition(0);
        r->writing = false;
        // The bytes are kept as given rather than converted back from the widget, so a character
        // that does not survive the conversion cannot make the same text look changed at the next
        // comparison.
        r->cachedText = text;
        r->cacheValid = true;
    } else if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
        button->setText(qtFromCp932(text));
    } else if (auto* label = dynamic_cast<QLabel*>(w)) {
        const QString now = qtFromCp932(text);
        // Compared before setLabelText, after which the old text is gone. Accessibility hears only
        // of real changes, not of each refresh that writes the same text.
        const bool changed = now != label->text();
        setLabelText(label, now);
        r->cachedText = text;
        r->cacheValid = true;
        if (changed) staticTextChanged(label);
    } else if (auto* group = dynamic_cast<QGroupBox*>(w)) {
        group->setTitle(qtFromCp932(text));
    } else if (w->isWindow()) {
        w->setWindowTitle(qtFromCp932(text));
    }
}

namespace {

std::string wholeWindowText(WindowRecord* r) {
    if (!r || !r->widget) return {};
    // Text controls keep their last text; finding the widget's kind costs more than the copy.
    if (r->cacheValid) return r->cachedText;
    QWidget* w = r->widget;
    if (auto* log = dynamic_cast<LogView*>(w)) return log->text();
    if (auto* line = dynamic_cast<QLineEdit*>(w))
        return cachedOr(r, [line] { return line->text(); });
    if (auto* button = dynamic_cast<QAbstractButton*>(w)) return cp932FromQt(button->text());
    if (auto* label = dynamic_cast<QLabel*>(w))
        return cachedOr(r, [label] { return label->text(); });
    if (auto* group = dynamic_cast<QGroupBox*>(w)) return cp932FromQt(group->title());
    if (w->isWindow()) return cp932FromQt(w->windowTitle());
    return {};
}

}  // namespace

// A control's text ends at its first NUL, as the window system hands it over: a name pasted as
// "AIO000\0xyz" reads "AIO000".
std::string CWnd::GetWindowText() const {
    std::string text = wholeWindowText(recordOf(m_hWnd));
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

bool quorvel::internal::windowTextIs(HWND hWnd, const std::string& text) {
    WindowRecord* r = recordOf(hWnd);
    // A window that is gone counts as having an empty text, in line with GetWindowText.
    if (!r || !r->widget) return text.empty();
    if (!r->cacheValid) {
        CWnd* wnd = CWnd::FromHandle(hWnd);
        return wnd != nullptr && wnd->GetWindowText() == text;
    }
    std::string_view shown(r->cachedText);
    // Cuts at the first NUL as GetWindowText does, but without a copy: a cached "AB\0C" compares
    // as "AB". With no NUL, find gives npos and the whole text stays.
    shown = shown.substr(0, shown.find('\0'));
    return shown == text;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r) return FALSE;
    // The result is the state before the call: TRUE if the window was disabled.
    const BOOL wasDisabled = r->enabled ? FALSE : TRUE;
    r->enabled = bEnable != FALSE;
    // A disabled top-level window keeps running (timers, posted messages, painting); the modal
    // window above it blocks its input. Controls grey out as in the window system.
    if (r->widget && !r->widget->isWindow()) r->widget->setEnabled(r->enabled);
    // `wasDisabled == FALSE` is the old enabled state, so this holds only on a change: enabled to
    // disabled compares true with false and notifies, while disabling again compares false with
    // false and does not.
    if (r->widget && r->widget->isWindow() && (wasDisabled == FALSE) != r->enabled) {
        windowEnabledChanged(r->widget);
    }
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    WindowRecord* r = recordOf(m_hWnd);
    // Reads the record's flag, since the widget of a disabled top-level window stays enabled.
    return r && r->enabled ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    QWidget* w = widgetOf(m_hWnd);
    if (!w) return FALSE;
    // Qt counts a control as visible only if its ancestors are too, so this is FALSE for a control
    // in a dialog not yet shown.
    const BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    switch (nCmdShow) {
        case 0:
            w->hide();
            break;
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            w->showNormal();
            break;
        default:
            w->show();
            break;
    }
    return wasVisible;
}

BOOL CWnd::IsIconic() const {
    QWidget* w = widgetOf(m_hWnd);
    return w && w->isWindow() && w->isMinimized() ? TRUE : FALSE;
}

CWnd* CWnd::SetFocus() {
    // Taken before the focus moves, since afterwards GetFocus would name the new window.
    CWnd* previous = GetFocus();
    if (QWidget* w = widgetOf(m_hWnd)) w->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus() {
    if (!qApp) return nullptr;
    // The focus may lie on an inner widget that has no handle of its own; handleOfWidget then
    // climbs to the registered control around it.
    return FromHandle(handleOfWidget(QApplication::focusWidget()));
}

void quorvel::internal::writeTrackedText(HWND hWnd, const std::string& text,
                                         std::uint64_t lineage) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->widget) return;
    // Only the log view makes use of `lineage`; other windows take the text the ordinary way.
    if (auto* log = dynamic_cast<LogView*>(r->widget.data())) {
        log->setText(text, lineage);
    } else if (CWnd* w = CWnd::FromHandle(hWnd)) {
        w->SetWindowText(text);
    }
}

void quorvel::internal::showWindowIcon(HWND hWnd, bool) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->widget) return;
    QIcon icon;
    // Gathers the sizes of all the window's icons into one QIcon, because setWindowIcon replaces
    // the whole icon; setting them one by one would keep just the last.
    for (HICON h : r->icons) {
        for (const QSize& s : iconAsQIcon(h).availableSizes()) {
            icon.addPixmap(iconAsQIcon(h).pixmap(s));
        }
    }
    r->widget->setWindowIcon(icon);
}

void quorvel::internal::presentDrawing(HWND hWnd) {
    // A window that was never drawn on has no surface, and there is nothing to show.
    if (WindowRecord* r = recordOf(hWnd); r && r->surface && r->surface->present) {
        r->surface->present();
    }
}

// ---- free functions ---------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}
