// The trace drawn on a tick, checked pixel by pixel on the plot area's image.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "engine/trace_math.h"
#include "platform/dc.h"
#include "tests/support/platform_internals.h"
#include "tests/engine/engine_fixture.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

class Trace : public EngineTest {
protected:
    // Runs `body` with the dialog open and initialized, in the given mode.
    void run(std::int16_t mode, const std::function<void()>& body) {
        runDialog(dlg, [&] {
            dlg.OnBnClickedInitialize();
            dlg.m_nMode = mode;
            CRect r;
            dlg.GetDlgItem(IDC_PLOT)->GetClientRect(&r);
            width = r.Width();
            height = r.Height();
            body();
        });
    }
    QImage plotImage() const {
        DrawSurface* s = internal::drawSurfaceOf(dlg.GetDlgItem(IDC_PLOT)->GetSafeHwnd());
        return s != nullptr ? s->image.convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    static std::set<int> rowsWith(const QImage& img, QRgb colour) {
        std::set<int> rows;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == colour) rows.insert(y);
        return rows;
    }
    static std::set<int> columnsWith(const QImage& img, QRgb colour) {
        std::set<int> columns;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == colour) columns.insert(x);
        return columns;
    }
    void deliver(std::vector<float> values, std::optional<std::int32_t> reported = std::nullopt) {
        driver.setSamples(SampleBlock{std::move(values), reported});
    }
    int width = 0;
    int height = 0;
};

TEST_F(Trace, AConstantSignalDrawsOneRedRowAcrossThePlot) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_bMarkerReady = false;
        dlg.OnTimer(1);
        const QImage img = plotImage();
        ASSERT_EQ(img.width(), width);
        ASSERT_EQ(img.height(), height);
        const int row = sampleRow(10, -10, 0, height);
        EXPECT_EQ(rowsWith(img, kRed), std::set<int>{row});
        // From column 0 to the last drawn point, which itself is not drawn.
        const int last = sampleColumn(996, horizontalScale(width, 1000));
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(img.pixel(x, row), x < last ? kRed : kWhite) << "column " << x;
        }
        EXPECT_TRUE(columnsWith(img, kBlue).empty());
        // What was drawn is what the control shows.
        const QImage shown = controlWidget(dlg, IDC_PLOT)->grab().toImage();
        EXPECT_GT(rowsWith(shown.convertToFormat(QImage::Format_ARGB32), kRed).size(), 0u);
        EXPECT_EQ(GdiObjectsAlive(), 0);
    });
}

TEST_F(Trace, PointsOutsideTheWindowAreClampedToRowsOneAndHMinusOne) {
    std::vector<float> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = (i / 5) % 2 ? 25.0f : -25.0f;
    deliver(values);
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.OnTimer(1);
        const std::set<int> rows = rowsWith(plotImage(), kRed);
        EXPECT_EQ(*rows.begin(), 1);
        EXPECT_EQ(*rows.rbegin(), height - 1);
        EXPECT_EQ(rowsWith(plotImage(), kRed).count(0), 0u);
    });
}

TEST_F(Trace, OnlyEveryFifthSampleFromSampleOneIsDrawn) {
    // Spikes on samples that are skipped must leave no trace.
    std::vector<float> values(1000, 0.0f);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i % 5 != 1) values[i] = 9.0f;
    values[0] = 0.0f;
    deliver(values);
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.OnTimer(1);
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{sampleRow(10, -10, 0, height)});
    });
}

TEST_F(Trace, FreeRunStatusFollowsTheLastDrawnPointAlone) {
    struct Row {
        const char* what;
        float earlier, last, afterLast;
        const char* status;
    };
    const Row rows[] = {
        {"last inside after excursions", 30.0f, 1.0f, 30.0f, "フリーランモード"},
        {"last above", 0.0f, 10.0f, 0.0f, "フリーランモード(上限値オーバー)"},
        {"last below, exactly at the lower limit", 0.0f, -10.0f, 0.0f,
         "フリーランモード(下限値オーバー)"},
    };
    run(CQuorvelDlg::kFreeRunMode, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            std::vector<float> values(1000, r.earlier);
            values[996] = r.last;
            for (std::size_t i = 997; i < 1000; ++i) values[i] = r.afterLast;
            deliver(values);
            dlg.OnTimer(1);
            EXPECT_EQ(dlg.m_strStatus, cp(r.status));
            EXPECT_EQ(controlText(IDC_STATUS), cp(r.status));
        }
    });
}

TEST_F(Trace, InspectionModeNeverTouchesTheStatus) {
    deliver(std::vector<float>(1000, 50.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_strStatus = "as it was";
        dlg.OnTimer(1);
        EXPECT_EQ(dlg.m_strStatus, "as it was");
    });
}

TEST_F(Trace, NoneOrOneSampleClearsTheAreaAndKeepsTheStatus) {
    run(CQuorvelDlg::kFreeRunMode, [&] {
        deliver(std::vector<float>(1000, 0.0f));
        dlg.OnTimer(1);
        ASSERT_FALSE(rowsWith(plotImage(), kRed).empty());
        for (std::size_t count : {0u, 1u}) {
            SCOPED_TRACE(count);
            dlg.m_strStatus = "kept";
            deliver(std::vector<float>(count, 30.0f));
            dlg.OnTimer(1);
            EXPECT_TRUE(rowsWith(plotImage(), kRed).empty());
            EXPECT_EQ(dlg.m_strStatus, "kept");
        }
    });
}

TEST_F(Trace, EqualLimitsPutEveryPointOnRowOneAsAbove) {
    deliver(std::vector<float>(1000, 3.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.m_fUpperLimit = dlg.m_fLowerLimit = 3.0f;
        dlg.OnTimer(1);
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{1});
        EXPECT_EQ(dlg.m_strStatus, cp("フリーランモード(上限値オーバー)"));
    });
}

TEST_F(Trace, InvertedLimitsFlipTheTrace) {
    deliver(std::vector<float>(1000, 5.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.m_fUpperLimit = -10.0f;
        dlg.m_fLowerLimit = 10.0f;
        dlg.OnTimer(1);
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{sampleRow(-10, 10, 5, height)});
        EXPECT_GT(sampleRow(-10, 10, 5, height), height / 2);
        EXPECT_EQ(dlg.m_strStatus, cp("フリーランモード"));
    });
}

TEST_F(Trace, TheDottedMarkerStandsAtThePreTriggerShare) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_bMarkerReady = true;
        for (std::int16_t share : {0, 50, 100}) {
            SCOPED_TRACE(share);
            dlg.m_nPreTrigger = share;
            dlg.OnTimer(1);
            const QImage img = plotImage();
            const int xm = width * share / 100;
            if (xm >= width) {
                EXPECT_TRUE(columnsWith(img, kBlue).empty());
                continue;
            }
            EXPECT_EQ(columnsWith(img, kBlue), std::set<int>{xm});
            const std::set<int> rows = rowsWith(img, kBlue);
            // Dotted, within rows 0 to H - 1, starting on row 0 and reaching the bottom part.
            EXPECT_EQ(*rows.begin(), 0);
            EXPECT_GE(*rows.rbegin(), height - 6);
            EXPECT_LT(rows.size(), static_cast<std::size_t>(height) * 3 / 4);
            EXPECT_GT(rows.size(), static_cast<std::size_t>(height) / 4);
        }
        // Not after stop, not outside inspection mode, not while unarmed.
        dlg.m_nPreTrigger = 50;
        for (int c = 0; c < 3; ++c) {
            dlg.m_bStopped = c == 0;
            dlg.m_nMode = c == 1 ? CQuorvelDlg::kFreeRunMode : CQuorvelDlg::kInspectionMode;
            dlg.m_bMarkerReady = c != 2;
            dlg.OnTimer(1);
            EXPECT_TRUE(columnsWith(plotImage(), kBlue).empty()) << "case " << c;
        }
        EXPECT_EQ(GdiObjectsAlive(), 0);
    });
}

TEST_F(Trace, AFailingReadAddsOneBlockATickAndDrawsNothing) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.OnTimer(1);
        const QImage before = plotImage();
        dlg.m_strLog = "free run\r\n";
        dlg.m_strStatus = "status";
        driver.failCall("AioGetAiSamplingDataEx", 50005);
        dlg.OnTimer(1);
        dlg.OnTimer(1);
        EXPECT_EQ(dlg.m_strLog, "free run\r\n" + errorBlock("AioGetAiSamplingDataEx", 50005) +
                                    errorBlock("AioGetAiSamplingDataEx", 50005));
        EXPECT_EQ(plotImage(), before);
        EXPECT_EQ(dlg.m_strStatus, "status");
    });
}

TEST_F(Trace, AFailedPenEndsTheTickAndStillReleasesTheContext) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_bMarkerReady = true;
        CPen::FailNextCreations(1);
        dlg.OnTimer(1);
        EXPECT_TRUE(rowsWith(plotImage(), kRed).empty());
        EXPECT_EQ(GdiObjectsAlive(), 0);
        // The next tick draws again.
        dlg.OnTimer(1);
        EXPECT_FALSE(rowsWith(plotImage(), kRed).empty());
        EXPECT_EQ(GdiObjectsAlive(), 0);
        CPen::FailNextCreations(0);
    });
}

TEST_F(Trace, ADriverReportingMoreThanAskedIsPlottedFromTheBlockOnly) {
    deliver(std::vector<float>(1000, 0.0f), 1'000'000);
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.OnTimer(1);  // under the address sanitizer a read past the block would stop here
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{sampleRow(10, -10, 0, height)});
        EXPECT_EQ(dlg.m_strStatus, cp("フリーランモード"));
    });
}

TEST_F(Trace, TicksComeFromTheDisplayTimer) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.OnBnClickedFreeRun();
        EXPECT_TRUE(waitUntil([&] { return driver.callCount("AioGetAiSamplingDataEx") >= 2; }));
        EXPECT_FALSE(rowsWith(plotImage(), kRed).empty());
    });
}

}  // namespace
}  // namespace quorvel::test
