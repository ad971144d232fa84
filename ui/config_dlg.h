// The limit and alarm settings dialog (template 129).
#pragma once

#include <cstdint>
#include <string>

#include "platform/controls.h"
#include "platform/dialog.h"

class CConfigDlg : public CDialog {
    DECLARE_DYNAMIC(CConfigDlg)

public:
    explicit CConfigDlg(CWnd* pParent = nullptr);

    float m_fUpperLimit = 0.0f;
    float m_fLowerLimit = 0.0f;
    // In percent, 0 to 100 like the slider's range; the post-trigger share is the rest.
    std::int16_t m_nPreTrigger = 0;
    bool m_bAlarmOutput = false;
    // 0 selects the rising edge and any other value the falling one; OK stores 0 or 1.
    std::int16_t m_nAlarmEdge = 0;
    std::int16_t m_nAlarmBit = 0;
    std::string m_strPreTriggerLabel;
    std::string m_strPostTriggerLabel;
    // Working copy for the check box; m_bAlarmOutput takes it over on OK.
    std::int32_t m_nAlarmCheck = 0;
    // Working copy for the edit field, so a cancel leaves m_nAlarmBit alone.
    std::int16_t m_nAlarmBitEdit = 0;
    CButton m_btnRising;
    CButton m_btnFalling;

    BOOL OnInitDialog() override;
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    void OnBnClickedOk();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void setShareLabels();

    DECLARE_MESSAGE_MAP()
};
