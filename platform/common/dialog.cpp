// CDialog as every backend has it: its table (OK, Cancel), the default dialog processing of the
// framework, and the control objects a template's controls get. Building, placing and running the
// window is the backend's (dialog.cpp beside each backend's window table).
#include "platform/dialog.h"

#include "platform/common/backend.h"
#include "platform/controls.h"

const CRuntimeClass CDialog::classCDialog = {"CDialog", &CWnd::classCWnd};
const CRuntimeClass* CDialog::GetRuntimeClass() const { return &classCDialog; }

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: {
            CWnd* cancel = GetDlgItem(IDCANCEL);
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

std::unique_ptr<CWnd> quorvel::internal::controlObjectFor(ControlKind kind) {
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
