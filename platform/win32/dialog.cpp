#include "platform/dialog.h"

#include "platform/common/backend.h"
#include "platform/win32/native.h"
#include "platform/win32/window_table.h"

using namespace quorvel::internal;
namespace win32 = quorvel::win32;
namespace ws = quorvel::win32::style;

// State of one DoModal call; a non-null m_run also means that the dialog is running. It owns the
// control objects, so pointers to them must not outlive the call.
struct CDialog::Run {
    bool ended = false;
    int result = -1;
    CWnd* owner = nullptr;
    bool ownerDisabled = false;  // by this run, to be undone
    std::vector<std::unique_ptr<CWnd>> controls;
};

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* pParentWnd)
    : m_template(dialogTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (isLive(m_hWnd)) destroyWindow(m_hWnd);
}

namespace {

// Template texts are UTF-8, unlike the CP932 bytes the program uses for its other texts.
std::wstring wide(const std::string& utf8) { return win32::wideFrom(win32::kCodePageUtf8, utf8); }

// The flags tested before the switch apply to each kind of control; those tested inside it count
// only for their own kind, so kReadOnly on a push button is dropped.
win32::NativeControl nativeControl(const ControlTemplate& ct) {
    const unsigned s = ct.style;
    std::uint32_t style = ws::kChild | ws::kVisible;
    std::uint32_t exStyle = 0;
    if (s & kTabStop) style |= ws::kTabStop;
    if (s & kGroup) style |= ws::kGroup;
    if (s & kDisabled) style |= ws::kDisabled;
    if (s & kBorder) style |= ws::kBorder;
    if (s & kVScroll) style |= ws::kVScroll;
    if (s & kClientEdge) exStyle |= ws::kExClientEdge;
    const wchar_t* cls = L"BUTTON";
    switch (ct.kind) {
        case ControlKind::PushButton:
            style |= ws::kBsPushButton;
            break;
        case ControlKind::DefPushButton:
            style |= ws::kBsDefPushButton;
            break;
        case ControlKind::AutoCheckBox:
            style |= ws::kBsAutoCheckBox;
            break;
        case ControlKind::AutoRadioButton:
            style |= ws::kBsAutoRadioButton;
            break;
        case ControlKind::GroupBox:
            style |= ws::kBsGroupBox;
            break;
        case ControlKind::Edit:
            cls = L"EDIT";
            if (s & kMultiLine) style |= ws::kEsMultiLine;
            if (s & kAutoHScroll) style |= ws::kEsAutoHScroll;
            if (s & kReadOnly) style |= ws::kEsReadOnly;
            break;
        case ControlKind::Static:
            cls = L"STATIC";
            style |= (s & kWhiteRect) ? ws::kSsWhiteRect : ws::kSsLeft;
            break;
        case ControlKind::Trackbar:
            cls = L"msctls_trackbar32";
            if (s & kNoTicks) style |= ws::kTbsNoTicks;
            break;
    }
    return win32::NativeControl{cls,
                                wide(ct.text),
                                style,
                                exStyle,
                                ct.id,
                                static_cast<short>(ct.x),
                                static_cast<short>(ct.y),
                                static_cast<short>(ct.cx),
                                static_cast<short>(ct.cy)};
}

win32::NativeDialog nativeDialog(const DialogTemplate& t) {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    if (t.style & kPopup) style |= ws::kPopup;
    if (t.style & kVisible) style |= ws::kVisible;
    if (t.style & kModalFrame) style |= ws::kDsModalFrame;
    if (t.style & kCaption) style |= ws::kCaption;
    if (t.style & kSysMenu) style |= ws::kSysMenu;
    if (t.style & kMinimizeBox) style |= ws::kMinimizeBox;
    if (t.style & kAppWindow) exStyle |= ws::kExAppWindow;
    win32::NativeDialog d{
        wide(t.caption),          wide(t.fontName),         t.pointSize, style, exStyle,
        static_cast<short>(t.cx), static_cast<short>(t.cy), {}};
    // The order must stay that of the template, because DoModal pairs native children with
    // m_template.controls by index.
    for (const ControlTemplate& ct : t.controls) d.controls.push_back(nativeControl(ct));
    return d;
}

bool isTextLabel(const ControlTemplate& ct) {
    return ct.kind == ControlKind::Static && !(ct.style & kWhiteRect);
}

}  // namespace

// May be called from OnInitDialog, before the loop has started: `ended` then keeps DoModal from
// entering it. A further call during the same run replaces the result.
void CDialog::EndDialog(int nResult) {
    if (!m_run) return;
    m_run->result = nResult;
    m_run->ended = true;
    quorvel::internal::noteDialogEnded(this);
    if (WindowRecord* r = recordOf(m_hWnd)) r->modalRunning = false;
    // As the window system does: the owner is enabled again and the dialog hidden at once; the
    // window itself goes when the modal loop has returned.
    if (m_run->ownerDisabled && m_run->owner) {
        // Enabled before the dialog is hidden, since a disabled window cannot take over the
        // activation.
        m_run->owner->EnableWindow(TRUE);
        // Keeps DoModal from enabling the owner a second time.
        m_run->ownerDisabled = false;
    }
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::show(native, 0);
    // Wakes the loop, which looks at `ended` after each message.
    if (win32::NativeWindow native = nativeOf(m_hWnd)) win32::postMessage(native, WM_NULL, 0, 0);
}

long long CDialog::DoModal() {
    if (m_run) return -1;
    m_run = std::make_unique<Run>();
    Run& run = *m_run;

    CWnd* owner = m_pParentWnd && isLive(m_pParentWnd->m_hWnd) ? m_pParentWnd : nullptr;
    run.owner = owner;
    if (owner && owner->IsWindowEnabled()) {
        owner->EnableWindow(FALSE);
        run.ownerDisabled = true;
    }
    win32::NativeWindow ownerNative = owner ? nativeOf(owner->m_hWnd) : nullptr;

    const HWND self = registerWindow(this);
    // The dialog manager has made the controls when it sends WM_INITDIALOG: they get their
    // handles and objects first, and the window its place, before OnInitDialog runs.
    recordOf(self)->beforeInitDialog = [this, self, ownerNative] {
        Run& r = *m_run;
        WindowRecord* rec = recordOf(self);
        const std::vector<win32::NativeWindow> natives = win32::childWindows(rec->native);
        const std::size_t n = std::min(natives.size(), m_template.controls.size());
        for (std::size_t i = 0; i < n; ++i) {
            const ControlTemplate& ct = m_template.controls[i];
            auto object = controlObjectFor(ct.kind);
            const HWND h = registerWindow(object.get(), self, ct.id, &ct);
            setNativeWindow(h, natives[i]);
            win32::setHandleOf(natives[i], static_cast<std::uint32_t>(h));
            r.controls.push_back(std::move(object));
            if (isTextLabel(ct)) win32::fitLabelToText(natives[i]);
        }
        win32::placeDialog(rec->native, ownerNative);
    };
    win32::NativeWindow native = win32::createDialog(nativeDialog(m_template), ownerNative,
                                                     static_cast<std::uint32_t>(self));
    if (native) setNativeWindow(self, native);
    if (WindowRecord* r = recordOf(self); r && native && !run.ended) r->modalRunning = true;

    if (native && !run.ended && isLive(self)) {
        // Closed for the program's end as by its cancel button (WM_CLOSE gives IDCANCEL), behind
        // what is queued already.
        quorvel::internal::enterModalLoop(&run, this, [native] {
            win32::postMessage(native, WM_CLOSE, 0, 0);
        });
        win32::runModalLoop(&run.ended);
        quorvel::internal::leaveModalLoop(&run);
    }

    if (run.ownerDisabled && run.owner) run.owner->EnableWindow(TRUE);
    const int result = native ? run.result : -1;
    if (isLive(self)) destroyWindow(self);
    m_run.reset();
    return result;
}
