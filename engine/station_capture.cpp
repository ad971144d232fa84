// The station's part of each limit-over: the capture file's replacement, made on the capture
// worker, then the archive and the listeners on the archive's queue.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "device/aio_driver.h"
#include "device/drivers.h"
#include "engine/quorvel_dlg.h"
#include "engine/station.h"
#include "platform/post_message.h"
#include "platform/text_codec.h"

namespace quorvel {

void Station::awaitEarlierReplacement() {
    if (m_lastReplacement.valid()) m_lastReplacement.wait();
}

// The rest goes to the worker, in order: the replacement's flush and rename, then for a capture
// whose file was replaced without error the archive, and the listeners, which hear of it after
// the archive (on the archive's own queue).
void Station::handOver(CFileReplacement replacement, const WrittenCapture& capture) {
    auto job = std::make_shared<CaptureJob>();
    job->replacement = std::move(replacement);
    job->window = m_dlg.GetSafeHwnd();
    // The period the samples came at: the board's delivered rate where it knows one (a sigrok
    // device set to its nearest rate), else the clock it was set to.
    const auto deliveredHz = aioDeliveredRateHz(capture.deviceId);
    job->samplingClock = deliveredHz && *deliveredHz > 0.0 ? static_cast<float>(1e6 / *deliveredHz)
                                                           : capture.samplingClock;
    LimitOver& event = job->event;
    event.time = capture.time;
    event.triggerIndex = capture.triggerIndex;
    event.values.assign(capture.values.begin(), capture.values.end());
    event.bytes = capture.bytes;
    if (!capture.values.empty()) {
        const auto [lo, hi] = std::minmax_element(capture.values.begin(), capture.values.end());
        event.minV = *lo;
        event.maxV = *hi;
    }
    event.upperV = m_armed.upper;
    event.lowerV = m_armed.lower;
    event.preTrigger = m_armed.preTrigger;
    event.device = m_strOpenedDevice;
    event.driver = std::string(programDriverName());
    std::error_code error;
    const std::string name = utf8FromCp932(capture.file);
    event.capture = std::filesystem::absolute(
        std::filesystem::path(std::u8string(name.begin(), name.end())), error);
    m_lastReplacement = job->replaced.get_future().share();
    m_bRearmAwaited = parts.rearm.wait.has_value();
    m_worker->hand([this, job] { finishCapture(job); });
}

// On the capture worker, in the order of the captures: the limit-over kept on disk for whoever
// must not lose it (the broker's spool), the replacement, then the re-arm may go on; the archive
// and the listeners follow on the archive's queue, in the same order.
void Station::finishCapture(const std::shared_ptr<CaptureJob>& job) {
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
bool Station::replaceCaptureFile(CaptureJob& job) {
    try {
        job.replacement.Commit();
    } catch (const CFileException& failed) {
        for (const auto& listener : parts.listeners) listener->limitOverAbandoned(job.event);
        job.replaced.set_value();
        {
            const std::lock_guard guard(m_failedMutex);
            m_failedCaptures.push_back(failed);
        }
        ::PostMessage(job.window, kCaptureFailedMessage, 0, 0);
        return false;
    }
    job.replaced.set_value();
    return true;
}

// Capture worker: only a capture whose file was replaced without error is counted; the re-arm
// and the title's count follow on the window thread (the setting is fixed since the window
// started), without waiting for the archive.
void Station::announceReplacedCapture(CaptureJob& job) {
    job.event.count = ++m_nLimitOverCount;
    if (!parts.rearm.wait) return;
    const HWND window = job.window;
    const auto count = static_cast<WPARAM>(job.event.count);
    const auto post = [window, count] { ::PostMessage(window, kCaptureDoneMessage, count, 0); };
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
void Station::removeStaleCaptureSiblingsOnce(const CaptureJob& job) {
    if (m_bCaptureSiblingsChecked) return;
    m_bCaptureSiblingsChecked = true;
    std::filesystem::path folder = job.event.capture.parent_path();
    if (folder.empty()) folder = ".";
    const std::u8string text = folder.u8string();
    removeStaleSiblings(std::string(text.begin(), text.end()), kStaleCaptureSibling);
}

// Archive queue: the copy, the picture, the index line and the bound's removals.
void Station::archiveCapture(CaptureJob& job) {
    if (!parts.archive) return;
    LimitOver& event = job.event;
    std::filesystem::path archived;
    const auto failed = parts.archive->archive({event.bytes,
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
    if (failed) parts.mailbox->postFailure(*failed);
    for (const auto& listener : parts.listeners) listener->archiveResult(failed);
    event.archived = archived;
}

// Capture worker, right before the capture file's replacement and the archive: whoever must not
// lose the limit-over (the broker's spool) has it on disk, flushed, before anything else may take
// long or fail, so that a kill at any moment from the replacement on leaves its message. It
// carries the number the capture gets once its file is replaced; a replacement that fails
// abandons it again.
void Station::keepLimitOver(CaptureJob& job) {
    job.event.count = m_nLimitOverCount + 1;
    for (const auto& listener : parts.listeners) listener->limitOverCaptured(job.event);
}

// Archive queue: the listeners hear of the capture after its archive (they name its copy).
void Station::tellListeners(CaptureJob& job) {
    for (const auto& listener : parts.listeners) listener->limitOver(job.event);
}

// Archive queue, once the archive's copy is whole: the broker's message can carry its path and go
// without waiting for the picture and the index.
void Station::limitOverCopied(LimitOver& event, const std::filesystem::path& copy) {
    event.archived = copy;
    for (const auto& listener : parts.listeners) listener->limitOverCopied(event);
}

void Station::finishHandedWork() {
    // The capture worker first: what it finishes hands on to the archive's queue.
    if (m_worker) m_worker->finish();
    if (m_archiveWorker) m_archiveWorker->finish();
}

}  // namespace quorvel
