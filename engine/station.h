// The station: everything the program does beyond the main dialog's own inspection. It keeps the
// capture archive, the workers that finish each capture, the listeners (the broker, the command
// per limit-over), the re-arm and the station's own start, the service manager's link, the log
// lines from other threads and the title's additions. The dialog owns one and calls it where it
// acts (a command begins, a device opens, the trigger is armed, a capture is written); the
// station answers on the dialog's window: its timers, its title, its log, and for the re-arm and
// the start its buttons, pressed as an operator would.
//
// Window thread only, except where a step says it runs on a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/capture_archive.h"
#include "engine/capture_worker.h"
#include "engine/command_queue.h"
#include "engine/log_mailbox.h"
#include "engine/service_link.h"
#include "engine/station_events.h"
#include "engine/station_start.h"
#include "engine/unattended.h"
#include "platform/file.h"

class CQuorvelDlg;

namespace quorvel {

// The station's messages to the dialog's window (kLogMailMessage, log_mailbox.h, is the first).
// The system asked the program to end (taken as the 終了 button).
inline constexpr UINT kEndRequestMessage = 0x8102;
// A capture's replacement failed on the worker.
inline constexpr UINT kCaptureFailedMessage = 0x8103;
// The worker finished a capture (its file, its archive, its listeners); wParam: its count.
inline constexpr UINT kCaptureDoneMessage = 0x8104;
// The window is up; the start command runs (QUORVEL_START).
inline constexpr UINT kStartMessage = 0x8105;

// What a station is made of: each piece as the environment asks for it as the dialog is made, or
// as a test gives it (before the window starts; the archive at any time between captures).
struct StationParts {
    // Lines for the log from other threads; first, so that it outlives the listeners that post
    // to it. In service mode the log goes to standard error line by line, failures with it.
    std::shared_ptr<LogMailbox> mailbox;
    std::vector<std::unique_ptr<StationListener>> listeners;
    std::optional<CaptureArchive> archive;
    RearmSetting rearm;  // the wait before each re-arm
    StationStart start;  // its settings over the window's defaults, and its start command
    std::unique_ptr<ServiceLink> service;  // the service manager's link, when it runs as one

    static StationParts fromEnvironment();
};

// The stop trigger as an inspection armed it: the board splits the captured block by its delay,
// and the archive and the listeners name its limits and share, whatever the held values say
// later.
struct ArmedTrigger {
    std::int32_t delay = 0;
    float upper = 0.0f;
    float lower = 0.0f;
    std::int16_t preTrigger = 0;
};

// One limit-over as the window wrote its capture file (into the file's sibling).
struct WrittenCapture {
    std::chrono::system_clock::time_point time;  // of the end message
    std::int32_t triggerIndex = 0;               // the header's
    std::span<const float> values;
    std::string bytes;  // the file's
    std::string file;   // its name, CP932
    std::int16_t deviceId = 0;
    float samplingClock = 0.0f;  // the clock the board was set to, in microseconds
};

class Station {
public:
    explicit Station(CQuorvelDlg& dlg, StationParts parts = StationParts::fromEnvironment());
    // Finishes every capture handed over, then tells the listeners the station went offline.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    StationParts parts;

    // ---- where the dialog calls it ----
    // Window start: the device field's name before the framework writes the fields; the rest
    // (the station's settings, the title, the start) once the defaults are held.
    const std::optional<std::string>& startDevice() const { return parts.start.device; }
    void windowStarted();
    // A command's turn, taken first: empty while another command runs, which it then follows.
    [[nodiscard]] CommandQueue::Turn turn(int buttonId);
    // A command leaves the watch: the re-arm's wait, and a start waiting to try again, end.
    void cancelRearm();
    void opened(const std::string& device);  // AioInit opened `device`
    void armed(const ArmedTrigger& trigger);
    const ArmedTrigger& armedTrigger() const { return m_armed; }
    // Tells every listener of the station's new state; without one, the same state again.
    void notifyState(StationState state);
    void notifyState() { notifyState(m_lastState); }
    void logged(const std::string& text);  // the log was replaced or appended to with `text`
    void errorReported();                  // a driver error's block was shown
    // The earlier capture's replacement is made (the capture file is held by it until then).
    void awaitEarlierReplacement();
    // Hands the capture over: its replacement, archive and listeners follow on the workers.
    void handOver(CFileReplacement replacement, const WrittenCapture& capture);
    // The service manager hears of the end first; the captures handed over are finished and told
    // before the station goes offline.
    void exiting();
    void exited();
    // The station's own messages and timers, and the driver's end message while a command runs:
    // the result when it took the message, nullopt when the dialog handles it.
    std::optional<LRESULT> message(UINT message, WPARAM wParam, LPARAM lParam);
    bool timer(UINT_PTR id);

    // Returns once every capture handed over is finished: flushed, archived, told.
    void finishHandedWork();
    // The queues each capture passes: its replacement, then its archive and its listeners.
    CaptureWorker& captureQueue() { return *m_worker; }
    CaptureWorker& archiveQueue() { return *m_archiveWorker; }
    // Limit-overs whose file was replaced (the capture queue's count), and the title's count.
    std::uint64_t limitOverCount() const { return m_nLimitOverCount; }
    std::uint64_t countShown() const { return m_nCountShown; }

    // The one-shot wait between a capture and the inspection that re-arms after it; the wait
    // before the start command is tried again; the service's watchdog.
    static constexpr UINT_PTR kRearmTimer = 2;
    static constexpr UINT_PTR kStartTimer = 3;
    static constexpr UINT_PTR kWatchdogTimer = 4;

private:
    // One finished capture, handed to the worker.
    struct CaptureJob {
        CFileReplacement replacement;
        HWND window = kNoWindow;
        LimitOver event;
        float samplingClock = 0.0f;  // the period the board's samples came at, in microseconds
        std::promise<void> replaced;  // set once the replacement is made or has failed
    };
    // The capture worker's steps for one capture, in this order; then the archive queue's.
    void finishCapture(const std::shared_ptr<CaptureJob>& job);
    void keepLimitOver(CaptureJob& job);
    bool replaceCaptureFile(CaptureJob& job);
    void announceReplacedCapture(CaptureJob& job);
    void removeStaleCaptureSiblingsOnce(const CaptureJob& job);
    void archiveCapture(CaptureJob& job);
    void limitOverCopied(LimitOver& event, const std::filesystem::path& copy);
    void tellListeners(CaptureJob& job);
    // The re-arm: scheduled after a written capture, cancelled by the commands that leave the
    // watch, run when its timer fires.
    void scheduleRearm();
    void rearm();
    // The start: the station's settings over the defaults, then 初期化処理 and the start
    // command, tried again after the re-arm's wait while a step fails.
    void applyStart();
    void runStart();
    // The title: the program's name, the board's note, the count while the station re-arms.
    void showTitle();

    CQuorvelDlg& m_dlg;
    CommandQueue m_commands;
    std::string m_strOpenedDevice;  // the device string of the last successful open
    ArmedTrigger m_armed;
    bool m_bEverArmed = false;
    StationState m_lastState = StationState::Online;
    bool m_bOfflineSent = false;
    std::uint64_t m_nErrorReports = 0;  // a command failed when it reported one
    bool m_bStartPending = false;
    // The latest capture asks for a re-arm once the worker has finished it; then the re-arm
    // waits on its timer.
    bool m_bRearmAwaited = false;
    bool m_bRearmPending = false;
    std::uint64_t m_nCountShown = 0;  // the count of the last finished capture reported
    std::shared_future<void> m_lastReplacement;
    // Captures whose replacement failed on the worker, for the window thread.
    std::mutex m_failedMutex;
    std::deque<CFileException> m_failedCaptures;
    // The capture queue's own.
    std::uint64_t m_nLimitOverCount = 0;
    bool m_bCaptureSiblingsChecked = false;
    // How many captures the archive may still have to do when the next capture re-arms.
    static constexpr std::uint64_t kArchiveBacklog = 1;
    static constexpr std::chrono::seconds kStaleCaptureSibling{60};
    // Each finished capture's flush and rename (after what they use, so that they end, finishing
    // what they were handed, before it goes); then, on a queue of its own, so that the next
    // capture's replacement never waits behind it, its archive and its listeners.
    std::unique_ptr<CaptureWorker> m_worker = std::make_unique<CaptureWorker>();
    std::unique_ptr<CaptureWorker> m_archiveWorker = std::make_unique<CaptureWorker>();
};

}  // namespace quorvel
