/*
 * Lets the operator edit limits, trigger share and alarm output, with the members carrying the
 * values in and out. Values set before the dialog opens are turned into control states by
 * OnInitDialog, and DoDataExchange moves texts and the check box between members and controls. The
 * slider changes m_nPreTrigger as it moves, before OK; the alarm members change only in
 * OnBnClickedOk, after a successful exchange.
 */
#include "ui/config_dlg.h"

#include "platform/ddx.h"
#include "platform/number_format.h"
#include "ui/resource.h"
#include "ui/templates.h"

IMPLEMENT_DYNAMIC(CConfigDlg, CDialog)

BEGIN_MESSAGE_MAP(CConfigDlg, CDialog)
ON_WM_HSCROLL()
ON_BN_CLICKED(IDOK, &CConfigDlg::OnBnClickedOk)
END_MESSAGE_MAP()

CConfigDlg::CConfigDlg(CWnd* pParent) : CDialog(quorvel::configDialogTemplate(), pParent) {}

void CConfigDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_PRETRIGGER_LABEL, m_strPreTriggerLabel);
    DDX_Text(pDX, IDC_POSTTRIGGER_LABEL, m_strPostTriggerLabel);
    DDX_Text(pDX, IDC_UPPER_LIMIT, m_fUpperLimit);
    DDX_Text(pDX, IDC_LOWER_LIMIT, m_fLowerLimit);
    DDX_Check(pDX, IDC_ALARM_OUTPUT, m_nAlarmCheck);
    DDX_Text(pDX, IDC_ALARM_BIT, m_nAlarmBitEdit);
    DDX_Control(pDX, IDC_EDGE_RISING, m_btnRising);
    DDX_Control(pDX, IDC_EDGE_FALLING, m_btnFalling);
}

// The shares add up to 100: 30 gives "30%" and "70%". Only the members change here; the caller's
// UpdateData(FALSE) shows them.
void CConfigDlg::setShareLabels() {
    m_strPreTriggerLabel = quorvel::formatInt(m_nPreTrigger) + "%";
    m_strPostTriggerLabel = quorvel::formatInt(100 - m_nPreTrigger) + "%";
}

BOOL CConfigDlg::OnInitDialog() {
    // Comes first, so that the exchange has attached the two edge buttons before SetCheck uses
    // them.
    CDialog::OnInitDialog();

    CSliderCtrl slider;
    slider.Attach(GetDlgItem(IDC_PRETRIGGER_SLIDER)->GetSafeHwnd());
    slider.SetRange(0, 100, FALSE);
    slider.SetPos(m_nPreTrigger);

    setShareLabels();
    m_nAlarmBitEdit = m_nAlarmBit;
    m_nAlarmCheck = m_bAlarmOutput == 1 ? 1 : 0;
    if (m_nAlarmEdge != 0) {
        m_btnFalling.SetCheck(BST_CHECKED);
    } else {
        m_btnRising.SetCheck(BST_CHECKED);
    }
    UpdateData(FALSE);
    return TRUE;
}

void CConfigDlg::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) {
    CWnd* sliderWnd = GetDlgItem(IDC_PRETRIGGER_SLIDER);
    // Other scroll bars go straight to the base class and leave the share alone.
    if (pScrollBar != nullptr && sliderWnd != nullptr &&
        pScrollBar->GetSafeHwnd() == sliderWnd->GetSafeHwnd()) {
        CSliderCtrl slider;
        slider.Attach(sliderWnd->GetSafeHwnd());
        m_nPreTrigger = static_cast<std::int16_t>(slider.GetPos());
        setShareLabels();
        UpdateData(FALSE);
    }
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

void CConfigDlg::OnBnClickedOk() {
    // An unreadable field stops here: the dialog stays open and the alarm members keep their old
    // values.
    if (!UpdateData(TRUE)) {
        return;
    }
    m_bAlarmOutput = m_nAlarmCheck == 1;
    // Anything but a checked rising button is stored as 1, falling.
    m_nAlarmEdge = m_btnRising.GetCheck() == BST_CHECKED ? 0 : 1;
    m_nAlarmBit = m_nAlarmBitEdit;
    CDialog::OnOK();
}
