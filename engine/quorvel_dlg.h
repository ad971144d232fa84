// The main dialog: the inspection state, the operation log and the error reports, the commands,
// the trace and the limit-over capture. What the program does beyond them (the archive, the
// workers, the listeners, the re-arm, the start, the service) is its station's (station.h).
#pragma once

#include <cstdint>
#include <string>

#include "engine/station.h"
#include "platform/dialog.h"
#include "platform/tracked_text.h"

class CQuorvelDlg : public CDialog {
public:
    explicit CQuorvelDlg(CWnd* pParent = nullptr);
    ~CQuorvelDlg() override;

    // ---- inspection state, in declaration order ----
    HICON m_hIcon = kNoIcon;
    std::string m_strDeviceName;
    std::int16_t m_nDeviceId = kNoDeviceId;
    quorvel::TrackedText m_strLog;
    std::string m_strUpperLabel;
    std::string m_strLowerLabel;
    UINT_PTR m_nTimerId = 0;
    std::int32_t m_nTimerInterval = 0;
    float m_fSamplingClock = 0.0f;
    std::int32_t m_nSampleCount = 0;
    std::int16_t m_nMode = kFreeRunMode;
    std::int16_t m_nChannel = 0;
    std::int16_t m_nRange = 0;
    std::string m_strStatus;
    bool m_bStopped = false;
    bool m_bMarkerReady = false;
    std::string m_strCaptureFile;
    std::int16_t m_nPreTrigger = 0;
    float m_fUpperLimit = 0.0f;
    float m_fLowerLimit = 0.0f;
    bool m_bAlarmOutput = false;
    std::int16_t m_nAlarmBit = 0;
    std::int16_t m_nAlarmEdge = 0;

    // Before the first open the identifier is one no board hands out, so a command issued then
    // reaches the driver and its error block shows.
    static constexpr std::int16_t kNoDeviceId = -1;
    static constexpr std::int16_t kFreeRunMode = 0;
    static constexpr std::int16_t kInspectionMode = 1;
    static constexpr UINT_PTR kDisplayTimer = 1;
    // Each reader's local block holds this many values, the sample count.
    static constexpr std::int32_t kBlockSize = 1000;

    // ---- operation log ----
    void ReplaceLog(const std::string& text) {
        m_strLog = text;
        m_station.logged(text);
    }
    void AppendLog(const std::string& text) {
        m_strLog += text;
        m_station.logged(text);
    }
    void ClearLog() { m_strLog.clear(); }
    void RefreshControls() { UpdateData(FALSE); }
    BOOL ReadControls() { return UpdateData(TRUE); }
    // Appends the three-line block for a failed driver call and refreshes the controls.
    void ReportAioError(std::int32_t code, const char* functionName);

    // ---- commands (button handlers) ----
    void OnBnClickedInitialize();
    void OnBnClickedFreeRun();
    void OnBnClickedInspect();
    void OnBnClickedStop();
    void OnBnClickedExit();
    void OnBnClickedLimitAlarm();

    // ---- window ----
    BOOL OnInitDialog() override;
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    // One trace drawing per display-timer tick.
    void OnTimer(UINT_PTR nIDEvent);
    // Handles the driver's end message (the limit-over capture); everything else passes on.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- everything beyond: the station (constructed last, so it goes first) ----
    quorvel::Station m_station;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
