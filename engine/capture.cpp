// The limit-over capture: the driver's end message, handled in the default processing.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "device/aio.h"
#include "device/aio_driver.h"
#include "device/drivers.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/file.h"
#include "platform/message_wait.h"
#include "platform/number_format.h"
#include "platform/post_message.h"
#include "platform/probe.h"
#include "platform/text_codec.h"

namespace {

// The capture file's bytes: the header naming the index of the block's first post-trigger
// sample, then one line per delivered value, in acquisition order, every line ending in CR LF.
std::string formatCapture(std::int32_t postTriggerIndex, const float* values, std::int32_t n) {
    const auto& t = quorvel::engineTexts();
    std::string bytes;
    bytes.reserve(t.captureHeader.size() + 16 + static_cast<std::size_t>(n) * 10);
    bytes += t.captureHeader;
    bytes += quorvel::formatInt(postTriggerIndex);
    bytes += t.crlf;
    for (std::int32_t i = 0; i < n; ++i) {
        bytes += quorvel::formatFixed5_3(static_cast<double>(values[i]));
        bytes += t.crlf;
    }
    return bytes;
}

// Writes `bytes` for the capture file into its sibling: the earlier capture stays until the
// replacement handed back is committed. Nothing when the file cannot be created. A failed write
// raises the file exception, and the earlier capture is still there.
std::optional<CFileReplacement> prepareCaptureFile(const std::string& name,
                                                   const std::string& bytes) {
    CFile file;
    if (!file.Open(name, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                             CFile::modeReplaceOnClose)) {
        return std::nullopt;
    }
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return file.Finish();
}

}  // namespace

LRESULT CQuorvelDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The program's own messages wait for a running command, as behind a blocking driver call.
    const bool own = message == quorvel::kLogMailMessage ||
                     message == quorvel::kCaptureDoneMessage ||
                     message == quorvel::kCaptureFailedMessage ||
                     message == quorvel::kStartMessage || message == quorvel::kEndRequestMessage ||
                     message == AIOM_AIE_END;
    if (own && m_commands.defer(GetSafeHwnd(), message, wParam, lParam)) {
        if (message == quorvel::kEndRequestMessage) quorvel::giveUpWaits();  // as for 終了
        return 0;
    }
    if (message == quorvel::kLogMailMessage) {
        QUORVEL_PROBE_SCOPE(Mail);
        for (const std::string& line : m_logMailbox->take()) AppendLog(line);
        RefreshControls();
        ShowTitle();
        return 0;
    }
    if (message == quorvel::kCaptureDoneMessage) {
        // With the re-arm set: the finished capture is counted in the title and, unless a command
        // left the watch meanwhile, the re-arm's wait begins.
        // Told from two workers: a count told late never takes the title back.
        m_nCountShown = std::max(m_nCountShown, static_cast<std::uint64_t>(wParam));
        ShowTitle();
        if (m_bRearmAwaited) {
            m_bRearmAwaited = false;
            scheduleRearm();
        }
        return 0;
    }
    if (message == quorvel::kCaptureFailedMessage) {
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
            m_bMarkerReady = false;
            cancelRearm();  // a capture that failed is no reason to go on
            throw *failed;
        }
        return 0;
    }
    if (message == quorvel::kStartMessage) {
        runStart();
        return 0;
    }
    if (message == quorvel::kEndRequestMessage) {
        OnBnClickedExit();
        return 0;
    }
    if (message == AIOM_AIE_END) {
        QUORVEL_PROBE_SCOPE(Capture);
        if (m_nMode == kInspectionMode && !m_bStopped) {
            const LRESULT ended = captureLimitOver();
            if (ended != 0) {
                return ended;
            }
        }
        m_bMarkerReady = true;
    }
    return CDialog::DefWindowProc(message, wParam, lParam);
}

// Returns 1 when the capture ends early (read or open failure), 0 when the file was written. A
// failed write or close raises the file exception out of here; the window's message dispatch
// reports it, and the marker stays unarmed.
LRESULT CQuorvelDlg::captureLimitOver() {
    const auto endTime = std::chrono::system_clock::now();
    const auto& t = quorvel::engineTexts();
    ReplaceLog(t.limitOver);
    m_strStatus = t.limitOverStatus;

    // The alarm's error block, kept in the log whatever happens to the file afterwards.
    std::string alarmReport;
    if (m_bAlarmOutput) {
        // The alarm goes to its active level, the opposite of the idle level.
        const std::int16_t active = m_nAlarmEdge == 0 ? 1 : 0;
        const std::int32_t result = AioOutputDoBit(m_nDeviceId, m_nAlarmBit, active);
        if (result != 0) {
            ReportAioError(result, "AioOutputDoBit");
            alarmReport = m_strLog.substr(t.limitOver.size());
        }
    }

    std::array<float, kBlockSize> buffer{};
    std::int32_t n = m_nSampleCount;
    const std::int32_t result = AioGetAiSamplingDataEx(m_nDeviceId, &n, buffer.data());
    if (result != 0) {
        ReportAioError(result, "AioGetAiSamplingDataEx");
        return 1;
    }
    n = std::clamp<std::int32_t>(n, 0, kBlockSize);

    // The header names where the post-trigger samples start in this block: from the count the
    // board says the run delivered after its trigger, else from the delay it was armed with.
    const std::int32_t headerIndex =
        quorvel::postTriggerStart(n, m_nArmedDelay, quorvel::aioPostTriggerCount(m_nDeviceId));
    const std::string bytes = formatCapture(headerIndex, buffer.data(), n);
    // The earlier capture's replacement is made first (it normally is long since): the file is
    // held by it until then.
    if (m_lastReplacement.valid()) m_lastReplacement.wait();
    std::optional<CFileReplacement> prepared;
    try {
        prepared = prepareCaptureFile(m_strCaptureFile, bytes);
    } catch (...) {
        // A failed write: the framework's box says so, and the window still shows the limit-over
        // it came from.
        RefreshControls();
        NotifyState(quorvel::StationState::Tripped);
        throw;
    }
    if (!prepared) {
        ReplaceLog(t.cannotCreateFile + alarmReport);
        RefreshControls();
        NotifyState(quorvel::StationState::Tripped);
        return 1;
    }
    RefreshControls();
    NotifyState(quorvel::StationState::Tripped);

    // The rest goes to the worker, in order: the replacement's flush and rename, then for a
    // capture whose file was replaced without error the archive, and the listeners, which hear
    // of it after the archive (on the archive's own queue).
    auto job = std::make_shared<CaptureJob>();
    job->replacement = std::move(*prepared);
    job->window = GetSafeHwnd();
    // The period the samples came at: the board's delivered rate where it knows one (a sigrok
    // device set to its nearest rate), else the clock it was set to.
    const auto deliveredHz = quorvel::aioDeliveredRateHz(m_nDeviceId);
    job->samplingClock =
        deliveredHz && *deliveredHz > 0.0 ? static_cast<float>(1e6 / *deliveredHz) : m_fSamplingClock;
    quorvel::LimitOver& event = job->event;
    event.time = endTime;
    event.triggerIndex = headerIndex;
    event.values.assign(buffer.data(), buffer.data() + n);
    event.bytes = bytes;
    if (n > 0) {
        const auto [lo, hi] = std::minmax_element(buffer.data(), buffer.data() + n);
        event.minV = *lo;
        event.maxV = *hi;
    }
    event.upperV = m_fArmedUpper;
    event.lowerV = m_fArmedLower;
    event.preTrigger = m_nArmedPreTrigger;
    event.device = m_strOpenedDevice;
    event.driver = std::string(quorvel::programDriverName());
    std::error_code error;
    const std::string name = quorvel::utf8FromCp932(m_strCaptureFile);
    event.capture =
        std::filesystem::absolute(std::filesystem::path(std::u8string(name.begin(), name.end())), error);
    m_lastReplacement = job->replaced.get_future().share();
    m_bRearmAwaited = m_rearm.wait.has_value();
    m_worker->hand([this, job] { finishCapture(job); });
    return 0;
}

// On the capture worker, in the order of the captures: the limit-over kept on disk for whoever
// must not lose it (the broker's spool), the replacement, then the re-arm may go on; the archive
// and the listeners follow on the archive's queue, in the same order.
void CQuorvelDlg::finishCapture(const std::shared_ptr<CaptureJob>& job) {
    keepLimitOver(*job);
    if (!replaceCaptureFile(*job)) return;
    announceReplacedCapture(*job);
    removeStaleCaptureSiblingsOnce(*job);
    m_archiveWorker->hand([this, job] {
        archiveCapture(*job);
        tellListeners(*job);
    });
}

// Capture worker: the capture file's flush and rename. False when it failed: the window is told
// (its box), and nothing more is done for the capture.
bool CQuorvelDlg::replaceCaptureFile(CaptureJob& job) {
    try {
        job.replacement.Commit();
    } catch (const CFileException& failed) {
        for (const auto& listener : m_listeners) listener->limitOverAbandoned(job.event);
        job.replaced.set_value();
        {
            const std::lock_guard guard(m_failedMutex);
            m_failedCaptures.push_back(failed);
        }
        ::PostMessage(job.window, quorvel::kCaptureFailedMessage, 0, 0);
        return false;
    }
    job.replaced.set_value();
    return true;
}

// Capture worker: only a capture whose file was replaced without error is counted; the re-arm
// and the title's count follow on the window thread (the setting is fixed since the dialog was
// made), without waiting for the archive.
void CQuorvelDlg::announceReplacedCapture(CaptureJob& job) {
    job.event.count = ++m_nLimitOverCount;
    if (!m_rearm.wait) return;
    const HWND window = job.window;
    const auto count = static_cast<WPARAM>(job.event.count);
    const auto post = [window, count] {
        ::PostMessage(window, quorvel::kCaptureDoneMessage, count, 0);
    };
    // A disk too slow for the archive to keep up holds the re-arm, never this worker (the next
    // capture's replacement) nor the window: with the archive more than this far behind, the
    // re-arm is told once the archive has caught up, so that it never falls further back and the
    // end of the program waits for little.
    if (m_archiveWorker->behind() <= kArchiveBacklog) {
        post();
    } else {
        m_archiveWorker->hand(post);
    }
}

// Capture worker, after the first capture's replacement: unfinished siblings of the capture
// file (".quorvel-PID-N.tmp") that a run killed while writing left beside it, older than a
// minute (a younger one may be another program's, at work now), as the archive does in its
// folder.
void CQuorvelDlg::removeStaleCaptureSiblingsOnce(const CaptureJob& job) {
    if (m_bCaptureSiblingsChecked) return;
    m_bCaptureSiblingsChecked = true;
    std::filesystem::path folder = job.event.capture.parent_path();
    if (folder.empty()) folder = ".";
    const std::u8string text = folder.u8string();
    quorvel::removeStaleSiblings(std::string(text.begin(), text.end()), kStaleCaptureSibling);
}

// Archive queue: the copy, the picture, the index line and the bound's removals.
void CQuorvelDlg::archiveCapture(CaptureJob& job) {
    if (!m_archive) return;
    quorvel::LimitOver& event = job.event;
    std::filesystem::path archived;
    const auto failed = m_archive->archive({event.bytes,
                                            event.time,
                                            event.triggerIndex,
                                            {event.values.data(), event.values.size()},
                                            event.upperV,
                                            event.lowerV,
                                            event.preTrigger,
                                            event.device,
                                            event.driver,
                                            job.samplingClock},
                                           &archived,
                                           [&](const std::filesystem::path& copy) {
                                               limitOverCopied(event, copy);
                                           });
    if (failed) m_logMailbox->postFailure(*failed);
    for (const auto& listener : m_listeners) listener->archiveResult(failed);
    event.archived = archived;
}

// Capture worker, right before the capture file's replacement and the archive: whoever must not
// lose the limit-over (the broker's spool) has it on disk, flushed, before anything else may take
// long or fail, so that a kill at any moment from the replacement on leaves its message. It
// carries the number the capture gets once its file is replaced; a replacement that fails
// abandons it again.
void CQuorvelDlg::keepLimitOver(CaptureJob& job) {
    job.event.count = m_nLimitOverCount + 1;
    for (const auto& listener : m_listeners) listener->limitOverCaptured(job.event);
}

// Archive queue: the listeners hear of the capture after its archive (they name its copy).
void CQuorvelDlg::tellListeners(CaptureJob& job) {
    for (const auto& listener : m_listeners) listener->limitOver(job.event);
}

// Archive queue, once the archive's copy is whole: the broker's message can carry its path and go
// without waiting for the picture and the index.
void CQuorvelDlg::limitOverCopied(quorvel::LimitOver& event, const std::filesystem::path& copy) {
    event.archived = copy;
    for (const auto& listener : m_listeners) listener->limitOverCopied(event);
}

void CQuorvelDlg::FinishHandedWork() {
    // The capture worker first: what it finishes hands on to the archive's queue.
    if (m_worker) m_worker->finish();
    if (m_archiveWorker) m_archiveWorker->finish();
}
