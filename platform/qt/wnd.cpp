#include "platform/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <cstring>
#include <string_view>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/common/backend.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/icon_image.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"

using namespace quorvel::internal;

// ---- CWnd: what shows on the toolkit (the rest is common/wnd.cpp) -----------------------------

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

BOOL CWnd::CreateHiddenWindow() {
    if (isLive(m_hWnd)) return FALSE;
    auto* window = new TopLevelWindow;
    registerWindow(this, window);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || !r->widget) return 0;
    QPointer<QTimer>& timer = r->timers[nIDEvent];
    if (!timer) {
        timer = new QTimer(r->widget);  // goes with the window
        timer->setTimerType(Qt::PreciseTimer);
        HWND h = m_hWnd;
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

QString editTextFromCp932(const std::string& text) {
    QString s = qtFromCp932(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// The toolkit's document keeps some hundred bytes of its own for each paragraph, more than a log
// line holds. So lines are grouped into paragraphs of kLinesPerParagraph lines (line breaks
// within one are line separators, shown and read back as line breaks), and a log that grows is
// only ever appended to, the grouping carried on across appends: the whole text is never set
// again while the log grows, so no refresh lays out or converts more than what it added.
constexpr int kLinesPerParagraph = 64;
constexpr const char* kLastParagraphLines = "quorvelLastParagraphLines";

// `text` as the multi-line control holds it, after `linesBefore` lines in the last paragraph:
// every line break that fills a paragraph a paragraph break, the others line separators. Returns
// the lines in the last paragraph after it in `linesAfter`.
QString groupedEditText(const std::string& text, int linesBefore, int* linesAfter) {
    QString s = editTextFromCp932(text);
    int lines = linesBefore;
    for (QChar& c : s) {
        if (c != QChar('\n')) continue;
        if (++lines == kLinesPerParagraph) {
            lines = 0;
        } else {
            c = QChar::LineSeparator;
        }
    }
    *linesAfter = lines;
    return s;
}

void setWholeText(QPlainTextEdit* edit, const std::string& text) {
    int lines = 0;
    edit->setPlainText(groupedEditText(text, 0, &lines));
    edit->setProperty(kLastParagraphLines, lines);
}

void appendText(QPlainTextEdit* edit, const std::string& text) {
    int lines = 0;
    const QString added = groupedEditText(text, edit->property(kLastParagraphLines).toInt(), &lines);
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    end.insertText(added);
    edit->setProperty(kLastParagraphLines, lines);
}

std::string cp932FromEditText(QString text) {
    text.replace(QChar('\n'), QStringLiteral("\r\n"));
    return cp932FromQt(text);
}

const std::string& multiLineText(WindowRecord* r, QPlainTextEdit* edit) {
    if (!r->cacheValid) {
        r->cachedText = cp932FromEditText(edit->toPlainText());
        r->cacheValid = true;
    }
    return r->cachedText;
}

// Replaces the whole text, leaving the caret and the view at the start (the first lines show).
// When the old text is a prefix of the new one, only the rest is converted and appended, so that
// refreshing a long log costs what was added, not what the log holds.
void setMultiLineText(WindowRecord* r, QPlainTextEdit* edit, const std::string& text) {
    const std::string& old = multiLineText(r, edit);
    r->writing = true;
    // The old text must end on a whole character, and not between a CR and its LF.
    const bool cleanEnd =
        !old.empty() && old.back() != '\r' && static_cast<unsigned char>(old.back()) < 0x80;
    if (cleanEnd && text.size() >= old.size() &&
        std::memcmp(text.data(), old.data(), old.size()) == 0) {
        if (text.size() > old.size()) {
            const std::string added = text.substr(old.size());
            appendText(edit, added);
            r->cachedText += added;  // `old` is the cache: only the new part is copied
        }
    } else {
        const bool wasLong = old.size() > (std::size_t{1} << 20);
        setWholeText(edit, text);
        r->cachedText = text;
#ifdef __GLIBC__
        // A long document's many small pieces go back to the system, not only to the heap.
        if (wasLong) malloc_trim(0);
#else
        static_cast<void>(wasLong);
#endif
    }
    QTextCursor start(edit->document());
    start.movePosition(QTextCursor::Start);
    edit->setTextCursor(start);
    edit->verticalScrollBar()->setValue(0);
    edit->horizontalScrollBar()->setValue(0);
    r->cacheValid = true;
    r->writing = false;
}

// The cached CP932 text of a single-line control, made from the widget's text when there is none.
template <class Text>
std::string cachedOr(WindowRecord* r, Text widgetText) {
    if (!r->cacheValid) {
        r->cachedText = cp932FromQt(widgetText());
        r->cacheValid = true;
    }
    return r->cachedText;
}

}  // namespace

void CWnd::SetWindowText(const std::string& text) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r || !r->widget) return;
    QWidget* w = r->widget;
    if (auto* edit = dynamic_cast<QPlainTextEdit*>(w)) {
        setMultiLineText(r, edit, text);
    } else if (auto* line = dynamic_cast<QLineEdit*>(w)) {
        r->writing = true;
        line->setText(qtFromCp932(text));
        line->setCursorPosition(0);
        r->writing = false;
        r->cachedText = text;
        r->cacheValid = true;
    } else if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
        button->setText(qtFromCp932(text));
    } else if (auto* label = dynamic_cast<QLabel*>(w)) {
        const QString now = qtFromCp932(text);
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
    if (auto* edit = dynamic_cast<QPlainTextEdit*>(w)) return multiLineText(r, edit);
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
    if (!r || !r->widget) return text.empty();
    if (!r->cacheValid) {
        CWnd* wnd = CWnd::FromHandle(hWnd);
        return wnd != nullptr && wnd->GetWindowText() == text;
    }
    std::string_view shown(r->cachedText);
    shown = shown.substr(0, shown.find('\0'));
    return shown == text;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    WindowRecord* r = recordOf(m_hWnd);
    if (!r) return FALSE;
    const BOOL wasDisabled = r->enabled ? FALSE : TRUE;
    r->enabled = bEnable != FALSE;
    // A disabled top-level window keeps running (timers, posted messages, painting); the modal
    // window above it blocks its input. Controls grey out as in the window system.
    if (r->widget && !r->widget->isWindow()) r->widget->setEnabled(r->enabled);
    if (r->widget && r->widget->isWindow() && (wasDisabled == FALSE) != r->enabled) {
        windowEnabledChanged(r->widget);
    }
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    WindowRecord* r = recordOf(m_hWnd);
    return r && r->enabled ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    QWidget* w = widgetOf(m_hWnd);
    if (!w) return FALSE;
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
    CWnd* previous = GetFocus();
    if (QWidget* w = widgetOf(m_hWnd)) w->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus() {
    if (!qApp) return nullptr;
    return FromHandle(handleOfWidget(QApplication::focusWidget()));
}

void quorvel::internal::showWindowIcon(HWND hWnd, bool) {
    WindowRecord* r = recordOf(hWnd);
    if (!r || !r->widget) return;
    QIcon icon;
    for (HICON h : r->icons) {
        for (const QSize& s : iconAsQIcon(h).availableSizes()) {
            icon.addPixmap(iconAsQIcon(h).pixmap(s));
        }
    }
    r->widget->setWindowIcon(icon);
}

void quorvel::internal::presentDrawing(HWND hWnd) {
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
