// Construction, window start, the data binding, the message table, the icon, and the error
// reporter.
#include "engine/quorvel_dlg.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "device/aio.h"
#include "device/drivers.h"
#include "engine/texts.h"
#include "engine/window_title.h"
#include "platform/app.h"
#include "platform/dc.h"
#include "platform/ddx.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"
#include "ui/resource.h"
#include "ui/templates.h"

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
      m_strLowerLabel("-10.000V") {
    // The archive's folder is read on its own queue as the window is made, before any capture
    // needs it: a folder of 100 000 captures never holds up a capture or the window.
    if (m_archive) m_archiveWorker->hand([this] { m_archive->open(); });
}

CQuorvelDlg::~CQuorvelDlg() {
    // However the window ended, the service manager hears that the program is ending.
    if (m_service) m_service->stopping();
    // The captures handed over are finished first: written, then archived and told.
    m_worker.reset();
    m_archiveWorker.reset();
    // However the window ended, the listeners hear that the station went offline.
    NotifyState(quorvel::StationState::Offline);
    m_logMailbox->detach();
}

void CQuorvelDlg::NotifyState(quorvel::StationState state) {
    if (m_listeners.empty() || m_bOfflineSent) return;
    m_bOfflineSent = state == quorvel::StationState::Offline;
    m_lastState = state;
    quorvel::StationStatus status;
    status.state = state;
    status.time = std::chrono::system_clock::now();
    status.device = m_strOpenedDevice;
    status.driver = std::string(quorvel::programDriverName());
    if (m_bEverArmed) {
        status.upperV = m_fArmedUpper;
        status.lowerV = m_fArmedLower;
        status.preTrigger = m_nArmedPreTrigger;
    }
    if (m_rearm.wait) status.rearmSeconds = static_cast<double>(m_rearm.wait->count()) / 1000.0;
    for (const auto& listener : m_listeners) listener->stateChanged(status);
}

void CQuorvelDlg::ShowTitle() {
    // The count shows while the watch re-arms by itself.
    SetWindowText(quorvel::windowTitle(
        {.brokerDown = m_logMailbox->brokerDown(),
         .simulatedBoard = quorvel::simulatedBoardInUse(),
         .limitOvers = m_rearm.wait ? std::optional<std::uint64_t>(m_nCountShown)
                                    : std::nullopt}));
}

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
    if (m_start.device) m_strDeviceName = *m_start.device;
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    ShowTitle();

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
    applyStationStart();

    if (m_rearm.bad) {
        const auto& u = quorvel::unattendedTexts();
        AppendLog(u.badRearm1 + J(*m_rearm.bad) + u.badRearm2);
        RefreshControls();
    }

    m_logMailbox->attach(GetSafeHwnd());
    NotifyState(quorvel::StationState::Online);
    if (m_service && m_service->watchdogPeriod()) {
        SetTimer(kWatchdogTimer, static_cast<UINT>(m_service->watchdogPeriod()->count()), nullptr);
    }
    // Once the window is up: the start command, and the service manager hears it is ready.
    if (m_start.command != quorvel::StartCommand::None || m_service) {
        PostMessage(quorvel::kStartMessage);
    }
    return TRUE;
}

void CQuorvelDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CQuorvelDlg::OnQueryDragIcon() { return m_hIcon; }

void CQuorvelDlg::ReportAioError(std::int32_t code, const char* functionName) {
    ++m_nErrorReports;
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
