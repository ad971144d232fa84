/*
 * Runs a template dialog as a modal Qt window. DoModal builds the window and its controls,
 * registers them in the window table and connects Qt signals, so that clicks and slider moves
 * reach the dialog as WM_COMMAND and WM_HSCROLL. Keys from the window and its controls go to
 * Run::routeKey, which turns them into focus moves, clicks or messages. EndDialog only records the
 * result and stops the nested loop; DoModal then destroys the window and drops the Run, the state
 * of that one call.
 */
#include "platform/dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QWindow>

#include "platform/controls.h"
#include "platform/file.h"
#include "platform/internal/dialog_font.h"
#include "platform/internal/widgets.h"
#include "platform/internal/window_table.h"
#include "platform/message_box.h"

using namespace quorvel::internal;

// Exists only while DoModal is running: a non-null m_run makes a second DoModal return -1, and a
// null one makes EndDialog do nothing. The vectors controls, handles and radioGroup are filled
// together, so one index means the same control in all three.
struct CDialog::Run {
    QEventLoop* loop = nullptr;
    // Stays -1 when the loop ends without EndDialog.
    int result = -1;
    // Kept apart from the loop because EndDialog may be called from OnInitDialog, before a loop
    // exists.
    bool ended = false;
    CWnd* owner = nullptr;
    bool ownerDisabled = false;  // by this run, to be undone
    // Owns the control objects whose raw pointers are given to the window table, so they must
    // outlive the window.
    std::vector<std::unique_ptr<CWnd>> controls;
    std::vector<HWND> handles;       // template order
    std::vector<int> radioGroup;     // group number per control
    HWND defaultButton = kNoWindow;  // the template's DefPushButton

    QWidget* nextTabStop(HWND from, bool forward) const;
    void checkRadioInGroup(HWND radio);
    bool routeKey(CDialog* dialog, QWidget* target, QKeyEvent* e);
};

const CRuntimeClass CDialog::classCDialog = {"CDialog", &CWnd::classCWnd};
const CRuntimeClass* CDialog::GetRuntimeClass() const { return &classCDialog; }

// The buttons, Enter and Escape all arrive as these two commands, so a derived class changes them
// in one place.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd)
    : m_template(dialogTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (isLive(m_hWnd)) destroyWindow(m_hWnd);
}

namespace {

// CustomizeWindowHint turns off Qt's default title bar parts, so only those the style names
// appear: kCaption with kSysMenu gives a title, a system menu and a close button, but no minimize
// button.
Qt::WindowFlags windowFlagsFor(unsigned style) {
    Qt::WindowFlags flags = (style & kAppWindow) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (style & kCaption) flags |= Qt::WindowTitleHint;
    if (style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

// Check boxes, radio buttons and group boxes fall to the default: in the window system they are
// all of the button class too.
std::unique_ptr<CWnd> objectFor(ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
            return std::make_unique<CEdit>();
        case ControlKind::Static:
            return std::make_unique<CStatic>();
        case ControlKind::Trackbar:
            return std::make_unique<CSliderCtrl>();
        default:
            return std::make_unique<CButton>();
    }
}

QWidget* widgetFor(const ControlTemplate& ct, QWidget* parent) {
    const QString text = QString::fromStdString(ct.text);
    const unsigned s = ct.style;
    switch (ct.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(text, parent);
            // Auto-default is off so that the default mark stays with the template's button and
            // does not follow the focus.
            b->setAutoDefault(false);
            b->setDefault(ct.kind == ControlKind::DefPushButton);
            return b;
        }
        case ControlKind::Edit:
            if (s & kMultiLine) {
                auto* e = new QPlainTextEdit(parent);
                // Tab has to leave the field, as in a dialog, and not insert a tab character.
                e->setTabChangesFocus(true);
                e->setUndoRedoEnabled(false);
                e->setReadOnly(s & kReadOnly);
                e->setVerticalScrollBarPolicy((s & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
                e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                e->setLineWrapMode((s & kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                      : QPlainTextEdit::WidgetWidth);
                if (!(s & kBorder)) e->setFrameShape(QFrame::NoFrame);
                e->setPlainText(text);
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
                auto* l = new QLabel(text, parent);
                // Left to itself, QLabel guesses the format, and a text that looks like markup
                // would be rendered as rich text.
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
        case ControlKind::AutoRadioButton: {
            auto* r = new RectRadioButton(text, parent);
            // Qt's own exclusion covers all radio buttons with the same parent. Here every control
            // is a child of the window, so separate groups would clear each other;
            // Run::checkRadioInGroup keeps the groups apart instead.
            r->setAutoExclusive(false);
            return r;
        }
        case ControlKind::Trackbar: {
            auto* t = new QSlider(Qt::Horizontal, parent);
            t->setRange(0, 100);
            t->setTickPosition(QSlider::NoTicks);
            t->setPageStep(20);  // the window system's default page: a fifth of the range
            return t;
        }
    }
    return new QWidget(parent);
}

bool isTextEdit(QWidget* w) {
    return dynamic_cast<QLineEdit*>(w) || dynamic_cast<QPlainTextEdit*>(w);
}

// Does nothing for a widget that holds no editable text, so callers need not test the type first.
void selectAllText(QWidget* w) {
    if (auto* l = dynamic_cast<QLineEdit*>(w)) l->selectAll();
    if (auto* e = dynamic_cast<QPlainTextEdit*>(w)) e->selectAll();
}

}  // namespace

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed exchange leaves the dialog open, so the user can correct the control that Fail()
    // put the focus on.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: {
            CWnd* cancel = GetDlgItem(IDCANCEL);
            // Closing goes through the cancel command and does not call EndDialog itself, so a
            // derived class that handles IDCANCEL also decides about the close button. The handle
            // is 0 when the template has no such control.
            SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        cancel ? static_cast<LPARAM>(cancel->m_hWnd) : 0);
            return 0;
        }
        case WM_INITDIALOG:
            return OnInitDialog();
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CDialog::EndDialog(int nResult) {
    // A call outside a modal run is ignored.
    if (!m_run) return;
    m_run->result = nResult;
    m_run->ended = true;
    // As in the window system: the owner is enabled again and the dialog hidden at once; the
    // window itself goes when the modal loop has returned.
    if (m_run->ownerDisabled && m_run->owner) {
        // The owner comes before the hiding: a disabled window cannot take the activation, which
        // could then go to another program.
        m_run->owner->EnableWindow(TRUE);
        m_run->ownerDisabled = false;
    }
    if (QWidget* w = widgetOf(m_hWnd)) w->hide();
    // The loop's exit code is not used; the result travels in Run. Without a loop yet, the ended
    // flag alone makes DoModal skip both showing and looping.
    if (m_run->loop) m_run->loop->exit(0);
}

namespace {

// Sends a command as the dialog manager does: WM_COMMAND with the control's number and handle.
void sendCommand(CWnd* dialog, int id) {
    // A template without that control still gets the command, with a zero handle, so Escape works
    // in a dialog that has no Cancel button.
    CWnd* control = dialog->GetDlgItem(id);
    DispatchMessageTo(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED),
                      control ? static_cast<LPARAM>(control->m_hWnd) : 0);
}

}  // namespace

long long CDialog::DoModal() {
    if (m_run || !qApp) return -1;
    m_run = std::make_unique<Run>();
    Run& run = *m_run;

    // A parent whose window is not live counts as no owner, and the dialog is then centred on the
    // primary screen.
    CWnd* owner = m_pParentWnd && isLive(m_pParentWnd->m_hWnd) ? m_pParentWnd : nullptr;
    run.owner = owner;
    // Only an owner that was enabled is disabled and later restored; one that something else had
    // disabled stays so.
    if (owner && owner->IsWindowEnabled()) {
        owner->EnableWindow(FALSE);
        run.ownerDisabled = true;
    }

    // The window and its controls, from the template.
    auto* window = new TopLevelWindow;
    window->setWindowFlags(windowFlagsFor(m_template.style));
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(QString::fromStdString(m_template.caption));
    window->setFont(dialogFont(m_template.fontName, m_template.pointSize));
    const DialogBaseUnits units = dialogBaseUnits(m_template.fontName, m_template.pointSize);
    const CRect client = dialogUnitsToPixels(units, 0, 0, m_template.cx, m_template.cy);
    // This is the client area; the frame lies outside it, which is why the placing below works
    // with frameGeometry().
    window->setFixedSize(client.Width(), client.Height());
    const HWND self = registerWindow(this, window);

    int group = 0;
    for (const ControlTemplate& ct : m_template.controls) {
        // Each kGroup opens a new number. Four radio buttons with kGroup on the first and third
        // get 1, 1, 2, 2; controls before the first kGroup have 0.
        if (ct.style & kGroup) ++group;
        QWidget* w = widgetFor(ct, window);
        const CRect px = dialogUnitsToPixels(units, ct.x, ct.y, ct.cx, ct.cy);
        w->setGeometry(px.left, px.top, px.Width(), px.Height());
        if (auto* label = qobject_cast<QLabel*>(w)) setLabelBoxWidth(label, px.Width());
        if (ct.style & kDisabled) w->setEnabled(false);
        const bool focusable = ct.kind != ControlKind::Static && ct.kind != ControlKind::GroupBox;
        w->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
        window->routeKeysOf(w);

        auto object = objectFor(ct.kind);
        // The record refers to this template entry and nextTabStop reads its style later, so the
        // template must outlive the run.
        const HWND h = registerWindow(object.get(), w, self, ct.id, &ct);
        if (ct.style & kDisabled) recordOf(h)->enabled = false;
        const UINT id = static_cast<UINT>(ct.id);
        if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
            const bool radio = ct.kind == ControlKind::AutoRadioButton;
            // The group is settled before the command goes out, so a handler that reads the
            // buttons sees the new choice. Qt emits clicked for user clicks and click(), not for
            // setChecked, so clearing the others sends no further commands.
            QObject::connect(button, &QAbstractButton::clicked, [this, self, h, id, radio] {
                if (radio && m_run) m_run->checkRadioInGroup(h);
                DispatchMessageTo(self, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                  static_cast<LPARAM>(h));
            });
        }
        if (auto* slider = dynamic_cast<QSlider*>(w)) {
            // Every change, dragging included, reaches the owner, after the position moved.
            auto lastCode = std::make_shared<UINT>(SB_THUMBPOSITION);
            // Qt emits actionTriggered before the value changes, so the code noted here is ready
            // for valueChanged. A page step right from 40 notes SB_PAGERIGHT, then the value
            // becomes 60 and WM_HSCROLL carries both.
            QObject::connect(slider, &QAbstractSlider::actionTriggered, [lastCode](int action) {
                switch (action) {
                    case QAbstractSlider::SliderSingleStepAdd:
                        *lastCode = SB_LINERIGHT;
                        break;
                    case QAbstractSlider::SliderSingleStepSub:
                        *lastCode = SB_LINELEFT;
                        break;
                    case QAbstractSlider::SliderPageStepAdd:
                        *lastCode = SB_PAGERIGHT;
                        break;
                    case QAbstractSlider::SliderPageStepSub:
                        *lastCode = SB_PAGELEFT;
                        break;
                    case QAbstractSlider::SliderToMinimum:
                        *lastCode = SB_LEFT;
                        break;
                    case QAbstractSlider::SliderToMaximum:
                        *lastCode = SB_RIGHT;
                        break;
                    // Dragging arrives as SliderMove and ends up here.
                    default:
                        *lastCode = SB_THUMBTRACK;
                        break;
                }
            });
            QObject::connect(slider, &QAbstractSlider::valueChanged, [self, h, lastCode](int v) {
                // Taken and reset before the dispatch, so a change the handler itself makes is not
                // reported with this action's code. A change without a preceding action carries
                // SB_THUMBPOSITION.
                const UINT code = *lastCode;
                *lastCode = SB_THUMBPOSITION;
                DispatchMessageTo(self, WM_HSCROLL, MAKEWPARAM(code, static_cast<UINT>(v)),
                                  static_cast<LPARAM>(h));
            });
            QObject::connect(slider, &QAbstractSlider::sliderReleased, [self, h, slider] {
                DispatchMessageTo(self, WM_HSCROLL,
                                  MAKEWPARAM(SB_ENDSCROLL, static_cast<UINT>(slider->value())),
                                  static_cast<LPARAM>(h));
            });
        }
        if (auto* edit = dynamic_cast<QPlainTextEdit*>(w)) {
            // A change made while the record is not marked as writing, such as typing, makes the
            // cached text stale. The record is looked up by handle each time, because it may be
            // gone when the signal comes.
            QObject::connect(edit, &QPlainTextEdit::textChanged, [h] {
                if (WindowRecord* r = recordOf(h); r && !r->writing) r->cacheValid = false;
            });
        }
        if (auto* line = dynamic_cast<QLineEdit*>(w)) {
            QObject::connect(line, &QLineEdit::textChanged, [h] {
                if (WindowRecord* r = recordOf(h); r && !r->writing) r->cacheValid = false;
            });
        }
        // Later siblings are stacked on top in Qt, so a box listed after its contents would
        // otherwise cover them.
        if (ct.kind == ControlKind::GroupBox) w->lower();
        if (ct.kind == ControlKind::DefPushButton && run.defaultButton == kNoWindow) {
            run.defaultButton = h;
        }
        run.controls.push_back(std::move(object));
        run.handles.push_back(h);
        run.radioGroup.push_back(group);
    }
    window->keyRouter = [this](QWidget* target, QKeyEvent* e) {
        return m_run && m_run->routeKey(this, target, e);
    };

    // Position: centred in the work area, or over the owner and inside the work area.
    QWidget* ownerWidget = owner ? widgetOf(owner->m_hWnd) : nullptr;
    if (ownerWidget) {
        // windowHandle() is null until a native window exists; winId() forces one on both sides.
        window->winId();
        ownerWidget->window()->winId();
        window->windowHandle()->setTransientParent(ownerWidget->window()->windowHandle());
    }
    // Placed once before showing and again after, when the frame's size is known.
    auto place = [window, ownerWidget] {
        QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect work = screen->availableGeometry();
        QRect frame = window->frameGeometry();
        frame.moveCenter(ownerWidget ? ownerWidget->window()->frameGeometry().center()
                                     : work.center());
        // Left and top are corrected last, so a window too large for the work area keeps its title
        // bar reachable. With a work area from 0 to 1023 and a frame 1200 wide, the right edge
        // rule gives left = -176, and the left rule brings it back to 0.
        if (frame.right() > work.right()) frame.moveRight(work.right());
        if (frame.bottom() > work.bottom()) frame.moveBottom(work.bottom());
        if (frame.left() < work.left()) frame.moveLeft(work.left());
        if (frame.top() < work.top()) frame.moveTop(work.top());
        window->move(frame.topLeft());
    };
    place();

    BOOL focusFirst = TRUE;
    try {
        // A file error during initialization is shown and the dialog still opens, with focusFirst
        // left at TRUE.
        focusFirst = OnInitDialog();
    } catch (const CFileException& e) {
        AfxMessageBox(e.ErrorMessage(), MB_OK | MB_ICONSTOP);
    }

    if (!run.ended && isLive(self)) {
        // Noted before showing and activating can move the focus; it is used when OnInitDialog
        // returned FALSE because it had chosen a control itself.
        QWidget* focusTarget = window->focusWidget();
        window->show();
        place();
        window->raise();
        window->activateWindow();
        if (focusFirst) {
            if (QWidget* first = run.nextTabStop(kNoWindow, true)) {
                first->setFocus(Qt::TabFocusReason);
                selectAllText(first);
            }
        } else if (focusTarget) {
            focusTarget->setFocus(Qt::OtherFocusReason);
        }
    }
    // Tested again because showing and activating can run handlers that end the dialog.
    if (!run.ended && isLive(self)) {
        QEventLoop loop;
        run.loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        // The loop is a local object, so the pointer must not outlive this block.
        run.loop = nullptr;
    }

    // Still set only when the run ended without EndDialog, which otherwise has enabled the owner
    // already.
    if (run.ownerDisabled && run.owner) run.owner->EnableWindow(TRUE);
    const int result = run.result;
    // The window goes while the control objects still exist, since its records refer to them; the
    // reset below frees them, and with them run, so the result was copied first.
    if (isLive(self)) destroyWindow(self);
    if (ownerWidget) ownerWidget->window()->activateWindow();
    m_run.reset();
    return result;
}

// Walks the template order in a circle, at most once round, and ends with the starting control, so
// a single tab stop returns itself. With five controls, forward from 4 gives 0, and backward from
// 0 gives (-1 % 5 + 5) % 5 = 4. A handle not in the list starts before the first or after the
// last. Returns null when nothing can take the focus.
QWidget* CDialog::Run::nextTabStop(HWND from, bool forward) const {
    const auto& hs = handles;
    const int n = static_cast<int>(hs.size());
    if (n == 0) return nullptr;
    int start = forward ? -1 : n;
    for (int i = 0; i < n; ++i) {
        if (hs[i] == from) start = i;
    }
    for (int step = 1; step <= n; ++step) {
        const int i = ((start + (forward ? step : -step)) % n + n) % n;
        WindowRecord* r = recordOf(hs[i]);
        if (!r || !r->control || !(r->control->style & kTabStop) || !r->widget) continue;
        // isHidden() is about the control itself, unlike isVisible(), which is also false while
        // the parent window is not shown.
        if (!r->widget->isEnabled() || r->widget->isHidden()) continue;
        return r->widget;
    }
    return nullptr;
}

void CDialog::Run::checkRadioInGroup(HWND radio) {
    const auto& hs = handles;
    // Group numbers start at 0, so an unlisted handle matches no group and clears nothing.
    int group = -1;
    for (size_t i = 0; i < hs.size(); ++i) {
        if (hs[i] == radio) group = radioGroup[i];
    }
    for (size_t i = 0; i < hs.size(); ++i) {
        if (hs[i] == radio || radioGroup[i] != group) continue;
        WindowRecord* r = recordOf(hs[i]);
        if (r && r->control && r->control->kind == ControlKind::AutoRadioButton) {
            if (auto* b = dynamic_cast<QAbstractButton*>(r->widget.data())) b->setChecked(false);
        }
    }
    // Needed even for the button just clicked: without Qt's exclusion, a click on a checked button
    // can switch it off.
    if (WindowRecord* r = recordOf(radio)) {
        if (auto* b = dynamic_cast<QAbstractButton*>(r->widget.data())) b->setChecked(true);
    }
}

// The dialog manager's keys, for the dialog and every control in it.
bool CDialog::Run::routeKey(CDialog* dialog, QWidget* target, QKeyEvent* e) {
    // The keypad flag says only where the key sits, and would spoil the exact comparisons of the
    // modifiers below.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    const HWND self = dialog->m_hWnd;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // Qt usually reports Shift+Tab as Key_Backtab; either form goes backward. Tab with Ctrl or
        // Alt is not handled here.
        const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
        if (QWidget* next = nextTabStop(handleOfWidget(target), forward)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (isTextEdit(next)) selectAllText(next);
        }
        // Taken even when no tab stop was found; the focus then stays where it is.
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & Qt::AltModifier)) {
        // A focused push button comes before the default button, and IDOK is sent only when the
        // template has no default. A disabled default button swallows the key. Enter in a
        // multi-line edit takes this way too.
        if (auto* button = dynamic_cast<QPushButton*>(target)) {
            button->click();
        } else if (defaultButton != kNoWindow) {
            if (auto* def = dynamic_cast<QAbstractButton*>(widgetOf(defaultButton))) {
                if (def->isEnabled()) def->click();
            }
        } else {
            sendCommand(dialog, IDOK);
        }
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        sendCommand(dialog, IDCANCEL);
        return true;
    }
    if (key == Qt::Key_F1 && mods == Qt::NoModifier) {
        DispatchMessageTo(self, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        return true;
    }
    if (key == Qt::Key_F4 && mods == Qt::AltModifier) {
        // Goes the same way as the close button, so by default it ends as an IDCANCEL command.
        DispatchMessageTo(self, WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}
