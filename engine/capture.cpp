// The limit-over capture: the driver's end message, handled in the default processing; the
// capture is then the station's to finish (station_capture.cpp).
#include <algorithm>
#include <array>
#include <chrono>

#include "device/aio.h"
#include "device/aio_driver.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/file.h"
#include "platform/number_format.h"
#include "probe/probe.h"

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

// Returns 1 when the capture ends early (read or open failure), 0 when the file was written. A
// failed write or close raises the file exception out of here; the window's message dispatch
// reports it, and the marker stays unarmed.
LRESULT captureLimitOver(CQuorvelDlg& dlg) {
    const auto endTime = std::chrono::system_clock::now();
    const auto& t = quorvel::engineTexts();
    dlg.ReplaceLog(t.limitOver);
    dlg.m_strStatus = t.limitOverStatus;

    // The alarm's error block, kept in the log whatever happens to the file afterwards.
    std::string alarmReport;
    if (dlg.m_bAlarmOutput) {
        // The alarm goes to its active level, the opposite of the idle level.
        const std::int16_t active = dlg.m_nAlarmEdge == 0 ? 1 : 0;
        const std::int32_t result = AioOutputDoBit(dlg.m_nDeviceId, dlg.m_nAlarmBit, active);
        if (result != 0) {
            dlg.ReportAioError(result, "AioOutputDoBit");
            alarmReport = dlg.m_strLog.substr(t.limitOver.size());
        }
    }

    std::array<float, CQuorvelDlg::kBlockSize> buffer{};
    std::int32_t n = dlg.m_nSampleCount;
    const std::int32_t result = AioGetAiSamplingDataEx(dlg.m_nDeviceId, &n, buffer.data());
    if (result != 0) {
        dlg.ReportAioError(result, "AioGetAiSamplingDataEx");
        return 1;
    }
    n = std::clamp<std::int32_t>(n, 0, CQuorvelDlg::kBlockSize);

    // The header names where the post-trigger samples start in this block: from the count the
    // board says the run delivered after its trigger, else from the delay it was armed with.
    const std::int32_t headerIndex =
        quorvel::postTriggerStart(n, dlg.m_station.armedTrigger().delay,
                                  quorvel::aioPostTriggerCount(dlg.m_nDeviceId));
    const std::string bytes = formatCapture(headerIndex, buffer.data(), n);
    // The earlier capture's replacement is made first (it normally is long since): the file is
    // held by it until then.
    dlg.m_station.awaitEarlierReplacement();
    std::optional<CFileReplacement> prepared;
    try {
        prepared = prepareCaptureFile(dlg.m_strCaptureFile, bytes);
    } catch (...) {
        // A failed write: the framework's box says so, and the window still shows the limit-over
        // it came from.
        dlg.RefreshControls();
        dlg.m_station.notifyState(quorvel::StationState::Tripped);
        throw;
    }
    if (!prepared) {
        dlg.ReplaceLog(t.cannotCreateFile + alarmReport);
        dlg.RefreshControls();
        dlg.m_station.notifyState(quorvel::StationState::Tripped);
        return 1;
    }
    dlg.RefreshControls();
    dlg.m_station.notifyState(quorvel::StationState::Tripped);
    dlg.m_station.handOver(std::move(*prepared),
                           {.time = endTime,
                            .triggerIndex = headerIndex,
                            .values = {buffer.data(), static_cast<std::size_t>(n)},
                            .bytes = bytes,
                            .file = dlg.m_strCaptureFile,
                            .deviceId = dlg.m_nDeviceId,
                            .samplingClock = dlg.m_fSamplingClock});
    return 0;
}

}  // namespace

LRESULT CQuorvelDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The station's own messages; the end message too while a command runs (it waits for it).
    if (const auto result = m_station.message(message, wParam, lParam)) return *result;
    if (message == AIOM_AIE_END) {
        QUORVEL_PROBE_SCOPE(Capture);
        if (m_nMode == kInspectionMode && !m_bStopped) {
            const LRESULT ended = captureLimitOver(*this);
            if (ended != 0) {
                return ended;
            }
        }
        m_bMarkerReady = true;
    }
    return CDialog::DefWindowProc(message, wParam, lParam);
}
