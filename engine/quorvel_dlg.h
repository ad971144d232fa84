// The main dialog: the whole inspection state, the operation log, the commands, the trace and
// the limit-over capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/capture_archive.h"
#include "engine/capture_worker.h"
#include "engine/command_queue.h"
#include "engine/log_mailbox.h"
#include "engine/service_link.h"
#include "engine/station_start.h"
#include "engine/station_events.h"
#include "engine/unattended.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/tracked_text.h"

namespace quorvel {
// Private to the main dialog: the system asked the program to end (taken as the 終了 button).
inline constexpr UINT kEndRequestMessage = 0x8102;
// Private to the main dialog: a capture's replacement failed on the worker.
inline constexpr UINT kCaptureFailedMessage = 0x8103;
// The worker finished a capture (its file, its archive, its listeners); wParam: its count.
inline constexpr UINT kCaptureDoneMessage = 0x8104;
// Private to the main dialog: the window is up; the start command runs (QUORVEL_START).
inline constexpr UINT kStartMessage = 0x8105;
}  // namespace quorvel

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
    // The delay the running inspection was armed with: the board splits the captured block by
    // it, so the capture header is computed from it, not from the share held later.
    std::int32_t m_nArmedDelay = 0;
    // The limits and share that inspection was armed with, for the archive and the listeners:
    // the held values may change while the board waits for the trigger.
    float m_fArmedUpper = 0.0f;
    float m_fArmedLower = 0.0f;
    std::int16_t m_nArmedPreTrigger = 0;
    // The device string of the last successful open.
    std::string m_strOpenedDevice;
    // Limit-overs since the program started whose file was written (the worker's).
    std::uint64_t m_nLimitOverCount = 0;
    // The capture archive, when the environment asks for one as the dialog is made.
    std::optional<quorvel::CaptureArchive> m_archive = quorvel::CaptureArchive::fromEnvironment();
    // Lines for the log from other threads, and those who hear of the station's state and its
    // limit-overs (the mailbox first, so that it outlives them).
    // In service mode the log goes to standard error line by line (see AppendLog), failure lines
    // with it.
    std::shared_ptr<quorvel::LogMailbox> m_logMailbox =
        std::make_shared<quorvel::LogMailbox>(quorvel::ServiceLink::wanted());
    std::vector<std::unique_ptr<quorvel::StationListener>> m_listeners =
        quorvel::stationListenersFromEnvironment(m_logMailbox);
    // The wait before each re-arm, when the environment asks for one as the dialog is made.
    quorvel::RearmSetting m_rearm = quorvel::rearmSettingFromEnvironment();
    // The station's own start: its settings and the command it starts with, as the dialog is
    // made; the service manager's link when it runs as a service.
    quorvel::StationStart m_start = quorvel::stationStart(quorvel::environmentLookup());
    std::unique_ptr<quorvel::ServiceLink> m_service = quorvel::ServiceLink::fromEnvironment();
    // Driver errors reported so far: a command failed when it reported one.
    std::uint64_t m_nErrorReports = 0;
    bool m_bStartPending = false;
    // The latest capture asks for a re-arm once the worker has finished it; then the re-arm waits
    // on its timer.
    bool m_bRearmAwaited = false;
    bool m_bRearmPending = false;
    // The count the title shows: the worker's count as its last finished capture reported it.
    std::uint64_t m_nCountShown = 0;
    // Each finished capture's flush and rename (after those it uses, so that it ends, finishing
    // what it was handed, before they go); then, on a queue of its own, so that the next
    // capture's replacement never waits behind it, its archive and its listeners.
    std::unique_ptr<quorvel::CaptureWorker> m_worker = std::make_unique<quorvel::CaptureWorker>();
    std::unique_ptr<quorvel::CaptureWorker> m_archiveWorker =
        std::make_unique<quorvel::CaptureWorker>();
    // How many captures the archive may still have to do when the next capture re-arms.
    static constexpr std::uint64_t kArchiveBacklog = 1;

    // Before the first open the identifier is one no board hands out, so a command issued then
    // reaches the driver and its error block shows.
    static constexpr std::int16_t kNoDeviceId = -1;
    static constexpr std::int16_t kFreeRunMode = 0;
    static constexpr std::int16_t kInspectionMode = 1;
    static constexpr UINT_PTR kDisplayTimer = 1;
    // The one-shot wait between a capture and the inspection that re-arms after it.
    static constexpr UINT_PTR kRearmTimer = 2;
    // The wait before the start command is tried again, and the service's watchdog.
    static constexpr UINT_PTR kStartTimer = 3;
    static constexpr UINT_PTR kWatchdogTimer = 4;
    // Each reader's local block holds this many values, the sample count.
    static constexpr std::int32_t kBlockSize = 1000;

    // ---- operation log ----
    void ReplaceLog(const std::string& text) {
        m_strLog = text;
        if (m_service) m_service->log(text);
    }
    void AppendLog(const std::string& text) {
        m_strLog += text;
        if (m_service) m_service->log(text);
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
    // Returns once every capture handed to the worker is finished: flushed, archived, told.
    void FinishHandedWork();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    // One finished capture, handed to the worker.
    struct CaptureJob {
        CFileReplacement replacement;
        HWND window = kNoWindow;
        quorvel::LimitOver event;
        float samplingClock = 0.0f;  // the period the board's samples came at, in microseconds
        std::promise<void> replaced;  // set once the replacement is made or has failed
    };
    LRESULT captureLimitOver();
    // The capture worker's steps for one capture, in this order; then the archive queue's.
    void finishCapture(const std::shared_ptr<CaptureJob>& job);
    void keepLimitOver(CaptureJob& job);
    bool replaceCaptureFile(CaptureJob& job);
    void announceReplacedCapture(CaptureJob& job);
    void removeStaleCaptureSiblingsOnce(const CaptureJob& job);
    bool m_bCaptureSiblingsChecked = false;  // the capture worker's
    static constexpr std::chrono::seconds kStaleCaptureSibling{60};
    void archiveCapture(CaptureJob& job);
    void limitOverCopied(quorvel::LimitOver& event, const std::filesystem::path& copy);
    void tellListeners(CaptureJob& job);
    std::shared_future<void> m_lastReplacement;
    std::mutex m_failedMutex;
    std::deque<CFileException> m_failedCaptures;
    // Tells every listener of the station's new state.
    void NotifyState(quorvel::StationState state);
    bool m_bOfflineSent = false;
    quorvel::StationState m_lastState = quorvel::StationState::Online;
    bool m_bEverArmed = false;
    void startDisplayTimer();
    // The re-arm: scheduled after a written capture, cancelled by the commands that leave the
    // watch, run when its timer fires.
    void scheduleRearm();
    void cancelRearm();
    void rearm();
    // The start: the station's settings over the defaults, then 初期化処理 and the start command,
    // tried again after the re-arm's wait while a step fails.
    void applyStationStart();
    void runStart();
    // The title: the program's name, the board's note, the count while the station re-arms.
    void ShowTitle();
    // One command at a time: a command pressed while another waits for its device, and a message
    // of the program's own that comes meanwhile, run once it has ended.
    quorvel::CommandQueue m_commands;
    quorvel::CommandQueue::Turn takeTurn(int buttonId);

    DECLARE_MESSAGE_MAP()
};
