// Construction, window start, the data binding, the message table, the icon, and the error
// reporter.
#include "engine/quorvel_dlg.h"

#include <cstdlib>
#include <cstring>

#include "device/aio.h"
#include "engine/texts.h"
#include "platform/app.h"
#include "platform/dc.h"
#include "platform/ddx.h"
#include "platform/number_format.h"
#include "ui/resource.h"
#include "ui/templates.h"

// The driver's end message has no entry here; DefWindowProc handles it.
BEGIN_MESSAGE_MAP(CQuorvelDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_INITIALIZE, &CQuorvelDlg::OnBnClickedInitialize)
ON_BN_CLICKED(IDC_LIMIT_ALARM, &CQuorvelDlg::OnBnClickedLimitAlarm)
ON_BN_CLICKED(IDC_FREE_RUN, &CQuorvelDlg::OnBnClickedFreeRun)
ON_BN_CLICKED(IDC_INSPECT, &CQuorvelDlg::OnBnClickedInspect)
ON_BN_CLICKED(IDC_STOP, &CQuorvelDlg::OnBnClickedStop)
ON_BN_CLICKED(IDC_EXIT, &CQuorvelDlg::OnBnClickedExit)
ON_WM_TIMER()
END_MESSAGE_MAP()

CQuorvelDlg::CQuorvelDlg(CWnd* pParent)
    : CDialog(quorvel::mainDialogTemplate(), pParent),
      m_hIcon(LoadIconResource(IDR_MAINFRAME)),
      m_strDeviceName("AIO000"),
      m_strUpperLabel("10.000V"),
      m_strLowerLabel("-10.000V"),
      m_station(*this) {}

CQuorvelDlg::~CQuorvelDlg() = default;

// Runs in both directions: ReadControls() copies the controls into these members,
// RefreshControls() copies the members out. A member changed in code shows only after a refresh,
// and a read before that overwrites it with the control's text.
void CQuorvelDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_DEVICE_NAME, m_strDeviceName);
    DDX_Text(pDX, IDC_LOG, m_strLog);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_UPPER_LABEL, m_strUpperLabel);
    DDX_Text(pDX, IDC_LOWER_LABEL, m_strLowerLabel);
}

BOOL CQuorvelDlg::OnInitDialog() {
    // The framework's own start writes the construction-time texts into the controls; the
    // defaults below are assigned afterwards and not written again. A station's device name is
    // in the field from the start.
    if (m_station.startDevice()) m_strDeviceName = *m_station.startDevice();
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_nTimerInterval = 100;
    m_fSamplingClock = 100.0f;
    m_nSampleCount = kBlockSize;
    m_nChannel = 0;
    m_nRange = 0;
    m_bStopped = false;
    m_bMarkerReady = true;
    m_strCaptureFile = "Quorvel.csv";
    m_nPreTrigger = 50;
    m_fUpperLimit = 10.0f;
    m_fLowerLimit = -10.0f;
    m_bAlarmOutput = true;
    m_nAlarmBit = 0;
    m_nAlarmEdge = 0;
    // The title, the station's settings over these defaults, and its start once the window is up.
    m_station.windowStarted();
    return TRUE;
}

void CQuorvelDlg::OnPaint() {
    if (IsIconic()) {
        // Constructing the paint context validates the update region, without which WM_PAINT would
        // keep coming. It is made only in this branch, because the base class does its own
        // painting in the other.
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // The added 1 rounds an odd gap up: a client width of 37 and an icon width of 32 give (5 +
        // 1) / 2 = 3.
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CQuorvelDlg::OnQueryDragIcon() { return m_hIcon; }

void CQuorvelDlg::ReportAioError(std::int32_t code, const char* functionName) {
    m_station.errorReported();
    const auto& t = quorvel::engineTexts();
    // The driver fills at most this buffer; whatever it leaves, nothing past its last byte is
    // read.
    char buffer[256] = {};
    AioGetErrorString(code, buffer);
    std::string driverText(buffer, strnlen(buffer, sizeof buffer));
    if (driverText.empty()) {
        driverText = t.noErrorText;
    }
    const std::string block = t.errorFunction1 + functionName + t.errorFunction2 + t.errorCode +
                              quorvel::formatInt(code) + t.crlf + t.errorText + driverText +
                              t.crlf;
    AppendLog(block);
#ifdef QUORVEL_PROBE
    // The benchmark's long failing run in seconds (bench/window_thread.sh): with
    // QUORVEL_PROBE_LOG_FILL=BYTES, each error block is repeated, up to 256 KB a tick, until the
    // log holds that many bytes; the control meets the same text, appended a tick at a time.
    static const std::size_t fill = [] {
        const char* v = std::getenv("QUORVEL_PROBE_LOG_FILL");
        return v != nullptr ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : 0;
    }();
    for (std::size_t added = 0; m_strLog.size() < fill && added < 256 * 1024;
         added += block.size()) {
        AppendLog(block);
    }
#endif
    RefreshControls();
}
