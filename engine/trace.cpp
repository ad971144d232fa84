// The trace drawn on every display-timer tick.
#include <algorithm>
#include <array>

#include "device/aio.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/dc.h"
#include "platform/probe.h"
#include "ui/resource.h"

void CQuorvelDlg::OnTimer(UINT_PTR nIDEvent) {
    QUORVEL_PROBE_SCOPE(Tick);
    const auto& t = quorvel::engineTexts();

    std::array<float, kBlockSize> buffer{};
    std::int32_t n = m_nSampleCount;
    const std::int32_t result = AioGetAiSamplingDataEx(m_nDeviceId, &n, buffer.data());
    if (result != 0) {
        ReportAioError(result, "AioGetAiSamplingDataEx");
        return;
    }
    // A driver that reports more values than the block holds gets only the block plotted.
    n = std::clamp<std::int32_t>(n, 0, kBlockSize);

    CWnd* plot = GetDlgItem(IDC_PLOT);
    if (plot == nullptr) {
        return;
    }
    CDC* dc = plot->GetDC();
    if (dc == nullptr) {
        return;
    }
    CRect rect;
    plot->GetClientRect(&rect);
    const int width = rect.Width();
    const int height = rect.Height();
    dc->FillSolidRect(rect, RGB(255, 255, 255));

    CPen tracePen;
    if (!tracePen.CreatePen(PS_SOLID, 1, RGB(255, 0, 0))) {
        plot->ReleaseDC(dc);
        return;
    }
    CPen* previousPen = dc->SelectObject(&tracePen);

    const float xs = quorvel::horizontalScale(width, n);
    const float upper = m_fUpperLimit;
    const float lower = m_fLowerLimit;

    if (n > 0) {
        const std::int32_t first = quorvel::sampleRow(upper, lower, buffer[0], height);
        dc->MoveTo(0, quorvel::clampRow(first, height).row);
    }
    // The free-run status is that of the last drawn point. No message is handled between the
    // points of a tick, so one refresh after the last point shows exactly what a refresh after
    // every point would: the last point's status and every field written back once.
    const bool freeRun = m_nMode == kFreeRunMode;
    const std::string* status = nullptr;
    for (std::int32_t i = 1; i < n; i += 5) {
        const quorvel::ClampedRow point =
            quorvel::clampRow(quorvel::sampleRow(upper, lower, buffer[i], height), height);
        if (freeRun) {
            switch (point.where) {
                case quorvel::RowClass::Below:
                    status = &t.freeRunBelowStatus;
                    break;
                case quorvel::RowClass::Above:
                    status = &t.freeRunAboveStatus;
                    break;
                case quorvel::RowClass::Inside:
                    status = &t.freeRunStatus;
                    break;
            }
        }
        dc->LineTo(quorvel::sampleColumn(i, xs), point.row);
    }
    if (status != nullptr) {
        m_strStatus = *status;
        RefreshControls();
    }

    // The marker stands on the trigger's column in the block just drawn: the first value after
    // the pre-trigger part, counted back from the block's end by the delay the board was armed
    // with (the index the capture header names). A trigger past the last value, as with a share
    // of 100 or an empty block, has no column.
    //
    //   block:   [ pre-trigger ......... | post-trigger (armed delay) ]
    //            0                       t = n - delay                n
    CPen markerPen;
    const std::int32_t trigger = quorvel::postTriggerStart(n, m_nArmedDelay);
    if (m_nMode == kInspectionMode && !m_bStopped && m_bMarkerReady && trigger < n) {
        if (!markerPen.CreatePen(PS_DOT, 1, RGB(0, 0, 255))) {
            dc->SelectObject(previousPen);
            plot->ReleaseDC(dc);
            return;
        }
        dc->SelectObject(&markerPen);
        const std::int32_t xm = quorvel::triggerColumn(width, trigger, n);
        dc->MoveTo(xm, 0);
        dc->LineTo(xm, height);
    }

    // Both pens are deselected before they are deleted at the end of the scope.
    dc->SelectObject(previousPen);
    plot->ReleaseDC(dc);
    CDialog::OnTimer(nIDEvent);
}
