/*
 * Moves values between a window's controls and its variables: m_bSaveAndValidate TRUE reads the
 * controls, FALSE fills them. UpdateData builds a CDataExchange and runs the virtual
 * DoDataExchange, whose DDX calls prepare a control before using it, so the exchange remembers
 * which one to focus when its field is rejected. Fail then throws, which skips the remaining
 * fields, and UpdateData turns that into FALSE. Fields read before the failure keep their new
 * values.
 */
#include "platform/ddx.h"

#include <cmath>
#include <limits>

#include "platform/controls.h"
#include "platform/common/attach.h"
#include "platform/common/backend.h"
#include "platform/message_box.h"
#include "platform/number_format.h"

namespace {

// Thrown by CDataExchange::Fail, caught by UpdateData; never leaves the layer.
struct DataExchangeFailed {};

// What the window system's text fetch into a buffer of 400 and 64 bytes leaves readable.
// Texts this long are written without comparing first.
constexpr std::size_t kCompareLimit = 256;

CWnd* controlOf(CDataExchange* pDX, HWND h) {
    (void)pDX;
    return CWnd::FromHandle(h);
}

void setTextIfDifferent(CWnd* control, const std::string& text) {
    // The size counts bytes: 255 are compared first, 256 go straight to SetWindowText.
    if (text.size() >= kCompareLimit ||
        !quorvel::internal::windowTextIs(control->GetSafeHwnd(), text)) {
        control->SetWindowText(text);
    }
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    // A missing control overwrites the remembered handle too, so it no longer names the previous
    // field's control.
    m_hWndLastControl = control ? control->m_hWnd : kNoWindow;
    m_bEditLastControl = false;
    return m_hWndLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    // Has to follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = true;
    return h;
}

// Does not return: the numeric DDX_Text functions dereference their optional right after this call
// and rely on the throw.
void CDataExchange::Fail() {
    if (CWnd* control = CWnd::FromHandle(m_hWndLastControl)) {
        control->SetFocus();
        if (m_bEditLastControl) {
            CEdit edit;  // a passing handle on the control, whatever object owns it
            edit.Attach(m_hWndLastControl);
            // Selects the whole text, so that typing replaces the rejected entry.
            edit.SetSel(0, -1);
            edit.Detach();
        }
    }
    throw DataExchangeFailed{};
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
    CWnd* control = controlOf(pDX, pDX->PrepareEditCtrl(nIDC));
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        value = control->GetWindowText();
    } else {
        setTextIfDifferent(control, value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, quorvel::TrackedText& value) {
    CWnd* control = controlOf(pDX, pDX->PrepareEditCtrl(nIDC));
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        value = control->GetWindowText();
    } else if (value.size() >= kCompareLimit ||
               !quorvel::internal::windowTextIs(control->m_hWnd, value.str())) {
        // The lineage travels only with a written text; a short text that already matches leaves
        // the control untouched.
        quorvel::internal::writeTrackedText(control->m_hWnd, value.str(), value.lineage());
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, float& value) {
    CWnd* control = controlOf(pDX, pDX->PrepareEditCtrl(nIDC));
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        // Only the leading number counts: "12abc" gives 12, while "abc" and "nan" are refused and
        // leave value as it was.
        const auto parsed = quorvel::readFloatField(control->GetWindowText());
        if (!parsed) {
            AfxMessageBox("Please enter a number.", MB_OK | MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = *parsed;
    } else {
        // Six significant digits, so 1234567 is shown as 1.23457e+006 and reads back as 1234570.
        setTextIfDifferent(control, quorvel::formatGeneral(value, 6));
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::int16_t& value) {
    CWnd* control = controlOf(pDX, pDX->PrepareEditCtrl(nIDC));
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        // "3.7" reads as 3; 32768 is refused, -32768 is accepted.
        const auto parsed = quorvel::readShortField(control->GetWindowText());
        if (!parsed) {
            AfxMessageBox("Please enter an integer.", MB_OK | MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = *parsed;
    } else {
        setTextIfDifferent(control, quorvel::formatInt(value));
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!controlOf(pDX, h)) return;
    CButton button;
    button.Attach(h);
    if (pDX->m_bSaveAndValidate) {
        value = button.GetCheck();
    } else {
        // 1 checked, 2 indeterminate (shown checked); anything else unchecked.
        button.SetCheck(value == 1 || value == 2 ? BST_CHECKED : BST_UNCHECKED);
    }
    button.Detach();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
    // An object attached by an earlier pass is left alone, so UpdateData can run the same
    // DoDataExchange repeatedly, in either direction.
    if (control.m_hWnd != kNoWindow) return;
    quorvel::internal::attachControlObject(pDX->PrepareCtrl(nIDC), control);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailed&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}
