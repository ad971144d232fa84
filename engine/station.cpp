// The station on the window thread: its parts, its start with the window, the commands' turns,
// what its listeners hear, its messages and timers, the title and the re-arm.
#include "engine/station.h"

#include <algorithm>

#include "device/aio.h"
#include "device/aio_driver.h"
#include "device/drivers.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/window_title.h"
#include "platform/message_wait.h"
#include "probe/probe.h"
#include "platform/text_codec.h"
#include "ui/resource.h"

namespace quorvel {

StationParts StationParts::fromEnvironment() {
    StationParts parts;
    parts.mailbox = std::make_shared<LogMailbox>(ServiceLink::wanted());
    parts.listeners = stationListenersFromEnvironment(parts.mailbox);
    parts.archive = CaptureArchive::fromEnvironment();
    parts.rearm = rearmSettingFromEnvironment();
    parts.start = stationStart(environmentLookup());
    parts.service = ServiceLink::fromEnvironment();
    return parts;
}

Station::Station(CQuorvelDlg& dlg, StationParts stationParts)
    : parts(std::move(stationParts)), m_dlg(dlg) {
    if (!parts.mailbox) parts.mailbox = std::make_shared<LogMailbox>();
    // The archive's folder is read on its own queue as the window is made, before any capture
    // needs it: a folder of 100 000 captures never holds up a capture or the window.
    if (parts.archive) m_archiveWorker->hand([this] { parts.archive->open(); });
}

Station::~Station() {
    // However the window ended, the service manager hears that the program is ending.
    if (parts.service) parts.service->stopping();
    // The captures handed over are finished first: written, then archived and told.
    m_worker.reset();
    m_archiveWorker.reset();
    // However the window ended, the listeners hear that the station went offline.
    notifyState(StationState::Offline);
    parts.mailbox->detach();
}

void Station::windowStarted() {
    showTitle();
    applyStart();
    if (parts.rearm.bad) {
        const auto& u = unattendedTexts();
        m_dlg.AppendLog(u.badRearm1 + J(*parts.rearm.bad) + u.badRearm2);
        m_dlg.RefreshControls();
    }
    parts.mailbox->attach(m_dlg.GetSafeHwnd());
    notifyState(StationState::Online);
    if (parts.service && parts.service->watchdogPeriod()) {
        m_dlg.SetTimer(kWatchdogTimer, static_cast<UINT>(parts.service->watchdogPeriod()->count()),
                       nullptr);
    }
    // Once the window is up: the start command, and the service manager hears it is ready.
    if (parts.start.command != StartCommand::None || parts.service) {
        m_dlg.PostMessage(kStartMessage);
    }
}

CommandQueue::Turn Station::turn(int buttonId) {
    auto turn =
        m_commands.take(m_dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
    // An exit that waits for a command waiting for its device ends that wait at once: the command
    // is left with its device's failure, and the program ends right after it.
    if (!turn && buttonId == IDC_EXIT) giveUpWaits();
    return turn;
}

void Station::opened(const std::string& device) { m_strOpenedDevice = device; }

void Station::armed(const ArmedTrigger& trigger) {
    m_armed = trigger;
    m_bEverArmed = true;
}

void Station::notifyState(StationState state) {
    if (parts.listeners.empty() || m_bOfflineSent) return;
    m_bOfflineSent = state == StationState::Offline;
    m_lastState = state;
    StationStatus status;
    status.state = state;
    status.time = std::chrono::system_clock::now();
    status.device = m_strOpenedDevice;
    status.driver = std::string(programDriverName());
    if (m_bEverArmed) {
        status.upperV = m_armed.upper;
        status.lowerV = m_armed.lower;
        status.preTrigger = m_armed.preTrigger;
    }
    if (parts.rearm.wait) {
        status.rearmSeconds = static_cast<double>(parts.rearm.wait->count()) / 1000.0;
    }
    for (const auto& listener : parts.listeners) listener->stateChanged(status);
}

void Station::logged(const std::string& text) {
    if (parts.service) parts.service->log(text);
}

void Station::errorReported() { ++m_nErrorReports; }

void Station::exiting() {
    if (parts.service) parts.service->stopping();
}

void Station::exited() {
    // The captures handed over are told before the station goes offline.
    finishHandedWork();
    notifyState(StationState::Offline);
}

void Station::showTitle() {
    // The count shows while the watch re-arms by itself.
    m_dlg.SetWindowText(windowTitle(
        {.brokerDown = parts.mailbox->brokerDown(),
         .simulatedBoard = simulatedBoardInUse(),
         .limitOvers = parts.rearm.wait ? std::optional<std::uint64_t>(m_nCountShown)
                                        : std::nullopt}));
}

std::optional<LRESULT> Station::message(UINT message, WPARAM wParam, LPARAM lParam) {
    // The station's messages and the driver's end message wait for a running command, as they
    // would behind a blocking driver call.
    const bool own = message == kLogMailMessage || message == kCaptureDoneMessage ||
                     message == kCaptureFailedMessage || message == kStartMessage ||
                     message == kEndRequestMessage || message == AIOM_AIE_END;
    if (!own) return std::nullopt;
    if (m_commands.defer(m_dlg.GetSafeHwnd(), message, wParam, lParam)) {
        if (message == kEndRequestMessage) giveUpWaits();  // as for the exit button
        return 0;
    }
    switch (message) {
        case kLogMailMessage: {
            QUORVEL_PROBE_SCOPE(Mail);
            for (const std::string& line : parts.mailbox->take()) m_dlg.AppendLog(line);
            m_dlg.RefreshControls();
            showTitle();
            return 0;
        }
        case kCaptureDoneMessage:
            // With the re-arm set: the finished capture is counted in the title and, unless a
            // command left the watch meanwhile, the re-arm's wait begins. Told from two workers:
            // a count told late never takes the title back.
            m_nCountShown = std::max(m_nCountShown, static_cast<std::uint64_t>(wParam));
            showTitle();
            if (m_bRearmAwaited) {
                m_bRearmAwaited = false;
                scheduleRearm();
            }
            return 0;
        case kCaptureFailedMessage: {
            // A capture whose replacement failed on the worker (its flush or its rename): the
            // framework's box says so, as for a failed write, and its marker is not drawn.
            std::optional<CFileException> failed;
            {
                const std::lock_guard guard(m_failedMutex);
                if (!m_failedCaptures.empty()) {
                    failed = m_failedCaptures.front();
                    m_failedCaptures.pop_front();
                }
            }
            if (failed) {
                m_dlg.m_bMarkerReady = false;
                cancelRearm();  // a capture that failed is no reason to go on
                throw *failed;
            }
            return 0;
        }
        case kStartMessage:
            runStart();
            return 0;
        case kEndRequestMessage:
            m_dlg.OnBnClickedExit();
            return 0;
        default:
            return std::nullopt;  // the end message, for the dialog's capture
    }
}

bool Station::timer(UINT_PTR id) {
    switch (id) {
        case kRearmTimer:
            rearm();
            return true;
        case kStartTimer:
            runStart();
            return true;
        case kWatchdogTimer:
            if (parts.service) parts.service->alive();
            return true;
        default:
            return false;
    }
}

// The re-arm waits on a window timer of its own, so the trace goes on drawing the capture and its
// marker meanwhile; it then starts the inspection through the button's own handler.
void Station::scheduleRearm() {
    if (!parts.rearm.wait) return;
    m_bRearmPending = true;
    m_dlg.SetTimer(kRearmTimer, static_cast<UINT>(parts.rearm.wait->count()), nullptr);
}

void Station::cancelRearm() {
    // A command pressed while the start waits to try again takes the station over.
    if (m_bStartPending) {
        m_bStartPending = false;
        m_dlg.KillTimer(kStartTimer);
    }
    m_bRearmAwaited = false;
    if (!m_bRearmPending) return;
    m_bRearmPending = false;
    m_dlg.KillTimer(kRearmTimer);
}

void Station::rearm() {
    m_dlg.KillTimer(kRearmTimer);  // once
    if (!m_bRearmPending) return;
    m_bRearmPending = false;
    // A failing step shows its error block, as a press would; nothing tries again.
    m_dlg.OnBnClickedInspect();
}

}  // namespace quorvel
