// The limit-over capture: the driver's end message, handled in the default processing.
#include <algorithm>
#include <array>
#include <chrono>

#include "device/aio.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/file.h"
#include "platform/number_format.h"

LRESULT CQuorvelDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == AIOM_AIE_END) {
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

    if (m_bAlarmOutput) {
        // The alarm goes to its active level, the opposite of the idle level.
        const std::int16_t active = m_nAlarmEdge == 0 ? 1 : 0;
        const std::int32_t result = AioOutputDoBit(m_nDeviceId, m_nAlarmBit, active);
        if (result != 0) {
            ReportAioError(result, "AioOutputDoBit");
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

    CFile file;
    if (!file.Open(m_strCaptureFile,
                   CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
        ReplaceLog(t.cannotCreateFile);
        RefreshControls();
        return 1;
    }
    // The header names where the post-trigger samples start in this block, from the delay the
    // board was armed with.
    const std::int32_t headerIndex = quorvel::postTriggerStart(n, m_nArmedDelay);
    std::string line = t.captureHeader + quorvel::formatInt(headerIndex) + t.crlf;
    std::string written;  // the file's bytes, for the archive
    if (m_archive) written.reserve(static_cast<std::size_t>(n) * 8 + 32);
    file.Write(line.data(), static_cast<UINT>(line.size()));
    if (m_archive) written += line;
    for (std::int32_t i = 0; i < n; ++i) {
        line = quorvel::formatFixed5_3(static_cast<double>(buffer[static_cast<std::size_t>(i)]));
        line += t.crlf;
        file.Write(line.data(), static_cast<UINT>(line.size()));
        if (m_archive) written += line;
    }
    file.Close();
    // Only a capture whose file closed without error reaches here.
    if (m_archive) {
        const auto failed = m_archive->archive({written,
                                                endTime,
                                                headerIndex,
                                                {buffer.data(), static_cast<std::size_t>(n)},
                                                m_fUpperLimit,
                                                m_fLowerLimit,
                                                m_nPreTrigger});
        if (failed) AppendLog(*failed);
    }
    RefreshControls();
    return 0;
}
