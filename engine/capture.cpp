// The limit-over capture: the driver's end message, handled in the default processing.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "device/aio.h"
#include "device/drivers.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/file.h"
#include "platform/number_format.h"
#include "platform/probe.h"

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

// Replaces the capture file with `bytes` as a whole: the earlier capture stays until the new one
// is complete. False when the file cannot be created. A failed write or close raises the file
// exception, and the earlier capture is still there.
bool writeCaptureFile(const std::string& name, const std::string& bytes) {
    CFile file;
    if (!file.Open(name, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                             CFile::modeReplaceOnClose)) {
        return false;
    }
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Close();
    return true;
}

}  // namespace

LRESULT CQuorvelDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == quorvel::kLogMailMessage) {
        for (const std::string& line : m_logMailbox->take()) AppendLog(line);
        RefreshControls();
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

    // The header names where the post-trigger samples start in this block, from the delay the
    // board was armed with.
    const std::int32_t headerIndex = quorvel::postTriggerStart(n, m_nArmedDelay);
    const std::string bytes = formatCapture(headerIndex, buffer.data(), n);
    if (!writeCaptureFile(m_strCaptureFile, bytes)) {
        ReplaceLog(t.cannotCreateFile + alarmReport);
        RefreshControls();
        return 1;
    }
    // Only a capture whose file closed without error reaches here.
    ++m_nLimitOverCount;
    std::filesystem::path archived;
    if (m_archive) {
        const auto failed = m_archive->archive({bytes,
                                                endTime,
                                                headerIndex,
                                                {buffer.data(), static_cast<std::size_t>(n)},
                                                m_fArmedUpper,
                                                m_fArmedLower,
                                                m_nArmedPreTrigger},
                                               &archived);
        if (failed) AppendLog(*failed);
    }
    RefreshControls();
    NotifyState(quorvel::StationState::Tripped);
    if (!m_listeners.empty()) {
        quorvel::LimitOver event;
        event.count = m_nLimitOverCount;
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
        event.capture = std::filesystem::absolute(m_strCaptureFile, error);
        event.archived = archived;
        for (const auto& listener : m_listeners) listener->limitOver(event);
    }
    return 0;
}
