// The trace drawn on every display-timer tick.
#include <algorithm>
#include <array>

#include "device/aio.h"
#include "device/aio_driver.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/dc.h"
#include "probe/probe.h"
#include "ui/resource.h"

void CQuorvelDlg::OnTimer(UINT_PTR nIDEvent) {
    // The station's own timers (the re-arm, the start, the watchdog) are not the display timer.
    if (m_station.timer(nIDEvent)) return;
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
    // The pens outlive the device context's guard: it selects the context's own pen back and
    // releases the context on every way out of the tick, before a pen is deleted.
    CPen tracePen;
    CPen markerPen;
    struct PlotContext {
        CWnd* plot;
        CDC* dc;
        CPen* previousPen = nullptr;
        bool penSelected = false;
        PlotContext(CWnd* p, CDC* d) : plot(p), dc(d) {}
        PlotContext(const PlotContext&) = delete;
        PlotContext& operator=(const PlotContext&) = delete;
        ~PlotContext() {
            if (dc == nullptr) return;
            if (penSelected) dc->SelectObject(previousPen);
            plot->ReleaseDC(dc);
        }
    } context{plot, plot->GetDC()};
    CDC* dc = context.dc;
    if (dc == nullptr) {
        return;
    }
    CRect rect;
    plot->GetClientRect(&rect);
    const int width = rect.Width();
    const int height = rect.Height();
    dc->FillSolidRect(rect, RGB(255, 255, 255));

    if (!tracePen.CreatePen(PS_SOLID, 1, RGB(255, 0, 0))) {
        return;
    }
    context.previousPen = dc->SelectObject(&tracePen);
    context.penSelected = true;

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
    // with, or by the count of post-trigger samples the board says its run delivered where it
    // knows one (a run cut short after its trigger); the index the capture header names. A
    // trigger past the last value, as with a share of 100 or an empty block, has no column.
    //
    //   block:   [ pre-trigger ......... | post-trigger (armed delay) ]
    //            0                       t = n - delay                n
    const std::int32_t trigger =
        quorvel::postTriggerStart(n, m_station.armedTrigger().delay,
                                  quorvel::aioPostTriggerCount(m_nDeviceId));
    if (m_nMode == kInspectionMode && !m_bStopped && m_bMarkerReady && trigger < n) {
        if (!markerPen.CreatePen(PS_DOT, 1, RGB(0, 0, 255))) {
            return;
        }
        dc->SelectObject(&markerPen);
        const std::int32_t xm = quorvel::triggerColumn(width, trigger, n);
        dc->MoveTo(xm, 0);
        dc->LineTo(xm, height);
    }

    CDialog::OnTimer(nIDEvent);
}
