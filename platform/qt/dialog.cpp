#include "platform/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <map>

#include "platform/common/backend.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/dialog_font.h"
#include "platform/qt/log_view.h"
#include "platform/qt/widgets.h"
#include "platform/qt/window_table.h"

using namespace quorvel::internal;

// One modal run, in the order DoModal takes its steps: the owner disabled, the window and its
// controls built from the template and wired to the dialog's messages, the window placed,
// WM_INITDIALOG, the window shown with the focus set, the loop, and the teardown.
struct CDialog::Run {
    explicit Run(CDialog& d) : dialog(d) {}

    CDialog& dialog;
    // Set only while exec is inside the nested loop; null tells EndDialog that there is no loop to
    // leave yet.
    QEventLoop* loop = nullptr;
    // What DoModal returns when the run finishes without EndDialog having been called.
    int result = -1;
    bool ended = false;
    CWnd* owner = nullptr;
    bool ownerDisabled = false;  // by this run, to be undone
    TopLevelWindow* window = nullptr;
    HWND self = kNoWindow;
    // Owns the control objects; they last until DoModal drops the run, after finish has destroyed
    // the window.
    std::vector<std::unique_ptr<CWnd>> controls;
    // Also the tab order: nextTabStop walks this list, not Qt's own focus chain.
    std::vector<HWND> handles;       // template order
    HWND defaultButton = kNoWindow;  // the template's DefPushButton

    void disableOwner(CWnd* parent);
    void enableOwner();
    void buildWindow();
    void buildControls();
    void wireButton(QAbstractButton* button, HWND h, UINT id);
    void wireTrackbar(Trackbar* trackbar, HWND h);
    void wireTextEdit(QWidget* edit, HWND h);
    void placeWindow();
    BOOL initDialog();
    void showWithFocus(BOOL focusFirst);
    void exec();
    int finish();

    QWidget* nextTabStop(HWND from, bool forward) const;
    QWidget* nextInGroup(HWND from, bool forward) const;
    bool routeKey(QWidget* target, QKeyEvent* e);
};

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd)
    : m_template(dialogTemplate), m_pParentWnd(pParentWnd) {}

// A finished DoModal has already destroyed its window, so the handle is tested before it is used.
CDialog::~CDialog() {
    if (isLive(m_hWnd)) destroyWindow(m_hWnd);
}

namespace {

Qt::WindowFlags windowFlagsFor(unsigned style) {
    Qt::WindowFlags flags = (style & kAppWindow) ? Qt::Window : Qt::Dialog;
    // Turns off Qt's default title bar buttons, so that just the ones the style asks for appear. A
    // style of kCaption and kSysMenu gives a title, a system menu and a close button, but no
    // minimize button.
    flags |= Qt::CustomizeWindowHint;
    if (style & kCaption) flags |= Qt::WindowTitleHint;
    if (style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

// Makes the widget for one template entry as a child of the dialog's window, which owns it.
// Position, focus policy and signals are left to buildControls.
QWidget* widgetFor(const ControlTemplate& ct, QWidget* parent) {
    const QString text = QString::fromStdString(ct.text);
    const unsigned s = ct.style;
    switch (ct.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(text, parent);
            // An auto-default button would become the default on taking the focus; here the
            // template alone names the default.
            b->setAutoDefault(false);
            b->setDefault(ct.kind == ControlKind::DefPushButton);
            return b;
        }
        case ControlKind::Edit:
            if (s & kMultiLine) {
                // Lines are never wrapped: the templates' multi-line edits all scroll sideways.
                auto* e = new LogView(parent);
                e->setReadOnly(s & kReadOnly);
                e->setVerticalScrollBarPolicy((s & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
                if (!(s & kBorder)) e->setFrameShape(QFrame::NoFrame);
                // The log view is given its text as code page 932 bytes, while the other widgets
                // take a QString.
                e->setText(quorvel::cp932FromUtf8(ct.text));
                return e;
            } else {
                auto* e = new QLineEdit(text, parent);
                e->setFrame(s & kBorder);
                e->setReadOnly(s & kReadOnly);
                return e;
            }
        case ControlKind::Static:
            if (s & kWhiteRect) return new PlotArea(s & kClientEdge, parent);
            {
                auto* l = new StaticText(text, parent);
                // A label left to detect the format itself would read a caption that looks like
                // markup as rich text.
                l->setTextFormat(Qt::PlainText);
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                l->setWordWrap(true);
                return l;
            }
        case ControlKind::GroupBox: {
            auto* g = new QGroupBox(text, parent);
            // Group boxes are transparent to the mouse, like the window system's.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            return g;
        }
        case ControlKind::AutoCheckBox:
            return new RectCheckBox(text, parent);
        case ControlKind::AutoRadioButton:
            return new RectRadioButton(text, parent);
        case ControlKind::Trackbar:
            return new Trackbar(parent);
    }
    return new QWidget(parent);
}

bool isTextEdit(QWidget* w) {
    return dynamic_cast<QLineEdit*>(w) || dynamic_cast<LogView*>(w);
}

// Does nothing for a widget that is no text edit, so callers may pass whatever took the focus.
void selectAllText(QWidget* w) {
    if (auto* l = dynamic_cast<QLineEdit*>(w)) l->selectAll();
    if (auto* e = dynamic_cast<LogView*>(w)) e->selectAll();
}

// Sends a command as the dialog manager does: WM_COMMAND with the control's number and handle.
void sendCommand(CWnd* dialog, int id) {
    // The command goes out even when the dialog has no such control, with 0 as the handle; Escape
    // thus works without a Cancel button.
    CWnd* control = dialog->GetDlgItem(id);
    DispatchMessageTo(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED),
                      control ? static_cast<LPARAM>(control->m_hWnd) : 0);
}

// An automatic radio button checked by the operator clears the rest of its group.
void checkInGroup(QAbstractButton* radio) {
    // setChecked emits no clicked signal, so clearing the other buttons sends the dialog no
    // further WM_COMMAND.
    if (QButtonGroup* group = radio->group()) {
        for (QAbstractButton* b : group->buttons()) b->setChecked(b == radio);
    }
}

// An arrow key on a radio button moves the focus to the group's next (Right, Down) or previous
// (Left, Up) button, round at the ends, and checks it as a click does; the focus never leaves
// the group.
bool moveInRadioGroup(QWidget* target, int key) {
    const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
    if (!forward && key != Qt::Key_Left && key != Qt::Key_Up) return false;
    auto* radio = dynamic_cast<RectRadioButton*>(target);
    if (!radio || !radio->group()) return false;
    // True means the key was used up, even when no other button in the group could take the focus.
    const QList<QAbstractButton*> buttons = radio->group()->buttons();  // template order
    const auto n = buttons.size();
    const auto at = buttons.indexOf(radio);
    // Stops short of n steps, so the search never comes back to the starting button. The added n
    // keeps the index from going negative: of 3 buttons, Left on the first gives ((0 - 1) % 3 + 3)
    // % 3 = 2, the last.
    for (qsizetype step = 1; step < n; ++step) {
        QAbstractButton* next = buttons[((at + (forward ? step : -step)) % n + n) % n];
        if (!next->isEnabled() || next->isHidden()) continue;
        next->setFocus(Qt::OtherFocusReason);
        // click() runs the handler from wireButton, which clears the group and sends WM_COMMAND; a
        // button already checked just takes the focus.
        if (!next->isChecked()) next->click();
        break;
    }
    return true;
}

// The controls that lie inside a group box (their template rectangles within its own) go into
// a panel over it, in template order, at the same place on the screen; the labels' boxes move
// with them. Each control goes into the first group box that encloses it.
void gatherGroups(const std::vector<std::pair<const ControlTemplate*, QWidget*>>& built,
                  std::vector<std::pair<QLabel*, QRect>>& labels) {
    auto area = [](const ControlTemplate& ct) { return QRect(ct.x, ct.y, ct.cx, ct.cy); };
    std::map<const QWidget*, GroupPanel*> panelOf;
    for (const auto& [ct, w] : built) {
        if (ct->kind != ControlKind::GroupBox) continue;
        auto* box = static_cast<QGroupBox*>(w);
        GroupPanel* panel = nullptr;
        for (const auto& [other, ow] : built) {
            if (other->kind == ControlKind::GroupBox || panelOf.count(ow) ||
                !area(*ct).contains(area(*other))) {
                continue;
            }
            if (!panel) panel = new GroupPanel(box, box->parentWidget());
            const QPoint at = ow->pos() - panel->pos();
            ow->setParent(panel);
            ow->move(at);
            panelOf.emplace(ow, panel);
        }
    }
    for (auto& [label, box] : labels) {
        if (const auto found = panelOf.find(label); found != panelOf.end()) {
            box.translate(-found->second->pos());
        }
    }
}

}  // namespace

// Does nothing outside a run. Called from OnInitDialog it finds no loop to stop, but sets ended,
// so showWithFocus and exec return at once and DoModal still returns nResult.
void CDialog::EndDialog(int nResult) {
    if (!m_run) return;
    m_run->result = nResult;
    m_run->ended = true;
    quorvel::internal::noteDialogEnded(this);
    // As in the window system: the owner is enabled again and the dialog hidden at once; the
    // window itself goes when the modal loop has returned.
    m_run->enableOwner();
    if (QWidget* w = widgetOf(m_hWnd)) w->hide();
    if (m_run->loop) m_run->loop->exit(0);
}

long long CDialog::DoModal() {
    // A dialog already running cannot be started a second time, and without an application object
    // there is nothing to run it on; both give -1.
    if (m_run || !qApp) return -1;
    m_run = std::make_unique<Run>(*this);
    Run& run = *m_run;
    run.disableOwner(m_pParentWnd);
    run.buildWindow();
    run.buildControls();
    run.placeWindow();
    // The argument is evaluated first, so OnInitDialog has returned before the window is shown.
    run.showWithFocus(run.initDialog());
    run.exec();
    // Copied out because the next line destroys the run that holds it.
    const int result = run.finish();
    m_run.reset();
    return result;
}

void CDialog::Run::disableOwner(CWnd* parent) {
    // Kept even if the owner was disabled beforehand, since placeWindow and finish need it too.
    owner = parent && isLive(parent->m_hWnd) ? parent : nullptr;
    if (owner && owner->IsWindowEnabled()) {
        owner->EnableWindow(FALSE);
        ownerDisabled = true;
    }
}

// Called by EndDialog and again by finish; clearing the flag makes the second call harmless. An
// owner that was disabled before the run stays disabled.
void CDialog::Run::enableOwner() {
    if (ownerDisabled && owner) owner->EnableWindow(TRUE);
    ownerDisabled = false;
}

void CDialog::Run::buildWindow() {
    const DialogTemplate& t = dialog.m_template;
    window = new TopLevelWindow;
    window->setWindowFlags(windowFlagsFor(t.style));
    window->setWindowModality(Qt::ApplicationModal);
    window->runsOverOwner = owner != nullptr;
    window->setWindowTitle(QString::fromStdString(t.caption));
    window->setFont(dialogFont(t.fontName, t.pointSize));
    // The template's size is in dialog units, which follow the font, so the same name and point
    // size must serve here, for the window's font and in buildControls.
    const CRect client =
        dialogUnitsToPixels(dialogBaseUnits(t.fontName, t.pointSize), 0, 0, t.cx, t.cy);
    window->setFixedSize(client.Width(), client.Height());
    // Must come before buildControls, which registers the controls under this handle.
    self = registerWindow(&dialog, window);
    // The router holds a pointer to this run, so the run has to outlast the window's use of it;
    // finish destroys the window before DoModal drops the run.
    window->keyRouter = [this](QWidget* target, QKeyEvent* e) { return routeKey(target, e); };
}

void CDialog::Run::buildControls() {
    const DialogTemplate& t = dialog.m_template;
    const DialogBaseUnits units = dialogBaseUnits(t.fontName, t.pointSize);
    int group = 0;
    std::map<int, QButtonGroup*> radioGroups;  // by group number
    std::vector<std::pair<QLabel*, QRect>> labels;
    std::vector<std::pair<const ControlTemplate*, QWidget*>> built;
    for (const ControlTemplate& ct : t.controls) {
        if (ct.style & kGroup) ++group;
        QWidget* w = widgetFor(ct, window);
        const CRect px = dialogUnitsToPixels(units, ct.x, ct.y, ct.cx, ct.cy);
        const QRect box(px.left, px.top, px.Width(), px.Height());
        w->setGeometry(box);
        if (auto* label = qobject_cast<QLabel*>(w)) labels.emplace_back(label, box);
        if (ct.style & kDisabled) w->setEnabled(false);
        const bool focusable = ct.kind != ControlKind::Static && ct.kind != ControlKind::GroupBox;
        w->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        window->routeKeysOf(w);

        auto object = controlObjectFor(ct.kind);
        const HWND h = registerWindow(object.get(), w, self, ct.id, &ct);
        if (ct.style & kDisabled) recordOf(h)->enabled = false;
        if (auto* radio = dynamic_cast<RectRadioButton*>(w)) {
            QButtonGroup*& g = radioGroups[group];
            if (!g) {
                g = new QButtonGroup(window);
                g->setExclusive(false);  // the dialog clears the group on a click, not Qt
            }
            g->addButton(radio);
        }
        if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
            wireButton(button, h, static_cast<UINT>(ct.id));
        }
        if (auto* trackbar = dynamic_cast<Trackbar*>(w)) wireTrackbar(trackbar, h);
        if (isTextEdit(w)) wireTextEdit(w, h);
        if (ct.kind == ControlKind::GroupBox) w->lower();
        if (ct.kind == ControlKind::DefPushButton && defaultButton == kNoWindow) {
            defaultButton = h;
        }
        controls.push_back(std::move(object));
        handles.push_back(h);
        built.emplace_back(&ct, w);
    }
    gatherGroups(built, labels);
    // Once every control stands, so that a label that grows knows what lies around it.
    for (const auto& [label, box] : labels) setLabelBox(label, box);
    annotateControls(t, built);
}

void CDialog::Run::wireButton(QAbstractButton* button, HWND h, UINT id) {
    QObject::connect(button, &QAbstractButton::clicked, window, [this, button, h, id] {
        // The group is settled before the message goes out, so a handler that reads the buttons
        // sees the new choice.
        if (dynamic_cast<RectRadioButton*>(button)) checkInGroup(button);
        DispatchMessageTo(self, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(h));
    });
}

// Positions set through CSliderCtrl send nothing, as it blocks the signals meanwhile. The local
// owner is the dialog's own handle, not the run's owner window, and is captured by value.
void CDialog::Run::wireTrackbar(Trackbar* trackbar, HWND h) {
    // Every change, dragging included, reaches the owner, after the position moved.
    const HWND owner = self;
    QObject::connect(trackbar, &QAbstractSlider::valueChanged, window, [owner, h, trackbar](int v) {
        DispatchMessageTo(owner, WM_HSCROLL,
                          MAKEWPARAM(trackbar->takeScrollCode(), static_cast<UINT>(v)),
                          static_cast<LPARAM>(h));
    });
    QObject::connect(trackbar, &QAbstractSlider::sliderReleased, window, [owner, h, trackbar] {
        DispatchMessageTo(owner, WM_HSCROLL,
                          MAKEWPARAM(SB_ENDSCROLL, static_cast<UINT>(trackbar->value())),
                          static_cast<LPARAM>(h));
    });
}

void CDialog::Run::wireTextEdit(QWidget* edit, HWND h) {
    // An edit by the operator makes the control's cached text stale. (The multi-line edit keeps
    // its own text, which is the one read back.)
    auto dropCache = [h] {
        // The record is looked up anew at each change, as it may be gone by then. While its
        // writing flag is set, the cache is left valid.
        if (WindowRecord* r = recordOf(h); r && !r->writing) r->cacheValid = false;
    };
    if (auto* line = dynamic_cast<QLineEdit*>(edit)) {
        QObject::connect(line, &QLineEdit::textChanged, window, dropCache);
    }
}

// Centred in the work area, or over the owner and inside the work area.
void CDialog::Run::placeWindow() {
    QWidget* ownerWindow = owner ? widgetOf(owner->m_hWnd) : nullptr;
    if (ownerWindow) ownerWindow = ownerWindow->window();
    // The callbacks below are kept by the window and may run later, so they hold guarded pointers
    // that turn null when a widget is destroyed. With the owner gone, centring falls back to the
    // screen's work area.
    QPointer<QWidget> over = ownerWindow;
    QPointer<TopLevelWindow> placed = window;
    auto screen = [over, placed]() -> QScreen* {
        if (over) return over->screen();
        return placed ? placed->screen() : QGuiApplication::primaryScreen();
    };
    // The first callback gives the rectangle to centre over, the second the area to stay inside.
    window->keepCentred(
        [over, screen] {
            if (over) return over->frameGeometry();
            QScreen* s = screen();
            return s ? s->availableGeometry() : QRect();
        },
        [screen] {
            QScreen* s = screen();
            return s ? s->availableGeometry() : QRect();
        });
    // Made only now: a window made before its first move takes that position for its client's,
    // not its frame's.
    if (ownerWindow) {
        // winId() forces the native windows into being; before that windowHandle() may be null.
        window->winId();
        ownerWindow->winId();
        window->windowHandle()->setTransientParent(ownerWindow->windowHandle());
    }
}

// The result tells showWithFocus whether to choose the focus itself. A file error is reported and
// then counts as TRUE, so the dialog still opens, with the focus on its first tab stop.
BOOL CDialog::Run::initDialog() {
    try {
        return dialog.OnInitDialog();
    } catch (const CFileException& e) {
        AfxMessageBox(e.ErrorMessage(), MB_OK | MB_ICONSTOP);
        return TRUE;
    }
}

void CDialog::Run::showWithFocus(BOOL focusFirst) {
    if (ended || !isLive(self)) return;
    // Read before show(), which can move the focus, so that a control chosen in OnInitDialog gets
    // it back below.
    QWidget* focusTarget = window->focusWidget();
    window->show();
    window->raise();
    window->activateWindow();
    if (focusFirst) {
        if (QWidget* first = nextTabStop(kNoWindow, true)) {
            first->setFocus(Qt::TabFocusReason);
            selectAllText(first);
        }
    } else if (focusTarget) {
        focusTarget->setFocus(Qt::OtherFocusReason);
    }
}

void CDialog::Run::exec() {
    if (ended || !isLive(self)) return;
    QEventLoop nested;
    loop = &nested;
    // Closed for the program's end as by its cancel button (WM_CLOSE gives IDCANCEL).
    CDialog* d = &dialog;
    quorvel::internal::enterModalLoop(this, d, [d] {
        if (d->m_hWnd != kNoWindow) d->SendMessage(WM_CLOSE, 0, 0);
    });
    nested.exec(QEventLoop::DialogExec);
    quorvel::internal::leaveModalLoop(this);
    loop = nullptr;
}

int CDialog::Run::finish() {
    // Needed when the loop ended without EndDialog. It comes before the window is destroyed, so
    // that the owner is able to take the activation.
    enableOwner();
    QPointer<QWidget> ownerWindow = owner ? widgetOf(owner->m_hWnd) : nullptr;
    if (isLive(self)) destroyWindow(self);
    if (ownerWindow) ownerWindow->window()->activateWindow();
    return result;
}

// Finds the next enabled, unhidden control with kTabStop, going round at the ends; null if there
// is none. A handle not in the list starts outside it: forward from -1 reaches index 0 first,
// backward from n reaches n - 1.
QWidget* CDialog::Run::nextTabStop(HWND from, bool forward) const {
    const auto& hs = handles;
    const int n = static_cast<int>(hs.size());
    if (n == 0) return nullptr;
    int start = forward ? -1 : n;
    for (int i = 0; i < n; ++i) {
        if (hs[i] == from) start = i;
    }
    // Runs to n inclusive, so a sole tab stop finds itself again. With 4 controls, forward from
    // index 3 gives (3 + 1) % 4 = 0.
    for (int step = 1; step <= n; ++step) {
        const int i = ((start + (forward ? step : -step)) % n + n) % n;
        WindowRecord* r = recordOf(hs[i]);
        if (!r || !r->control || !(r->control->style & kTabStop) || !r->widget) continue;
        if (!r->widget->isEnabled() || r->widget->isHidden()) continue;
        return r->widget;
    }
    return nullptr;
}

// The next (or previous) control of `from`'s group that can take the focus, round within the
// group; a group runs from a control marked kGroup (or the first) to the next one so marked.
QWidget* CDialog::Run::nextInGroup(HWND from, bool forward) const {
    const auto& hs = handles;
    const int n = static_cast<int>(hs.size());
    int at = -1;
    for (int i = 0; i < n; ++i) {
        if (hs[i] == from) at = i;
    }
    if (at < 0) return nullptr;
    auto startsGroup = [&](int i) {
        const WindowRecord* r = recordOf(hs[i]);
        return r && r->control && (r->control->style & kGroup);
    };
    int first = at;
    while (first > 0 && !startsGroup(first)) --first;
    int end = at + 1;
    while (end < n && !startsGroup(end)) ++end;
    const int size = end - first;
    for (int step = 1; step < size; ++step) {
        const int i = first + ((at - first + (forward ? step : -step)) % size + size) % size;
        WindowRecord* r = recordOf(hs[i]);
        if (!r || !r->widget || r->widget->focusPolicy() == Qt::NoFocus) continue;
        if (!r->widget->isEnabled() || r->widget->isHidden()) continue;
        return r->widget;
    }
    return nullptr;
}

// The dialog manager's keys, for the dialog and every control in it.
bool CDialog::Run::routeKey(QWidget* target, QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (QWidget* next = nextTabStop(handleOfWidget(target), forward)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (isTextEdit(next)) selectAllText(next);
        }
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & Qt::AltModifier)) {
        if (auto* button = dynamic_cast<QPushButton*>(target)) {
            button->click();
        } else if (defaultButton != kNoWindow) {
            if (auto* def = dynamic_cast<QAbstractButton*>(widgetOf(defaultButton))) {
                if (def->isEnabled()) def->click();
            }
        } else {
            sendCommand(&dialog, IDOK);
        }
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        sendCommand(&dialog, IDCANCEL);
        return true;
    }
    if (key == Qt::Key_F1 && mods == Qt::NoModifier) {
        DispatchMessageTo(self, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        return true;
    }
    if (key == Qt::Key_F4 && mods == Qt::AltModifier) {
        DispatchMessageTo(self, WM_CLOSE, 0, 0);
        return true;
    }
    if (mods == Qt::NoModifier && moveInRadioGroup(target, key)) return true;
    // An arrow key on a push button or a check box moves the focus within the control's group,
    // as the window system's dialog manager does (never into another group, such as a radio
    // group without tab stops).
    const bool arrow =
        key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (arrow && mods == Qt::NoModifier && dynamic_cast<QAbstractButton*>(target) &&
        !dynamic_cast<RectRadioButton*>(target)) {
        const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
        if (QWidget* next = nextInGroup(handleOfWidget(target), forward)) {
            next->setFocus(Qt::OtherFocusReason);
            if (isTextEdit(next)) selectAllText(next);
        }
        return true;
    }
    return false;
}
