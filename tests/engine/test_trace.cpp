// The trace drawn on a tick, checked pixel by pixel on the plot area's image.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "device/aio.h"
#include "engine/trace_math.h"
#include "platform/dc.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/platform_internals.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Qt orders a QRgb as alpha, red, green, blue. The opaque alpha matters, because pixels are
// compared as whole values.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

// A test loads a block with deliver(), opens the dialog with run(), draws by calling OnTimer(1)
// itself and then looks at plotImage().
class Trace : public EngineTest {
protected:
    // Runs `body` with the dialog open and initialized, in the given mode.
    void run(std::int16_t mode, const std::function<void()>& body) {
        runDialog(dlg, [&] {
            dlg.OnBnClickedInitialize();
            // Set directly and not by pressing a command: the commands start the display timer,
            // and its ticks would draw between the test's own.
            dlg.m_nMode = mode;
            CRect r;
            dlg.GetDlgItem(IDC_PLOT)->GetClientRect(&r);
            width = r.Width();
            height = r.Height();
            body();
        });
    }
    // Reads the surface the plot draws on, not the screen. Gives a null image if the control has
    // no surface yet, and the helpers below then find no rows or columns.
    QImage plotImage() const {
        DrawSurface* s = internal::drawSurfaceOf(dlg.GetDlgItem(IDC_PLOT)->GetSafeHwnd());
        // One fixed format, so that pixels can be compared with the colour constants and whole
        // images with each other.
        return s != nullptr ? s->image.convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    // Matches the colour exactly. The set is sorted, so its first element is the topmost row and
    // its last the lowest one.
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
    // Without a reported count the driver gives the block's own size; with one it claims that
    // number, whatever the block really holds.
    void deliver(std::vector<float> values, std::optional<std::int32_t> reported = std::nullopt) {
        driver.setSamples(SampleBlock{std::move(values), reported});
    }
    // Zero until run() has measured the plot, so expected positions may be worked out only inside
    // its body.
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
        // Taken from the engine's own formula, so this test checks the drawing and not the
        // scaling.
        const int row = sampleRow(10, -10, 0, height);
        EXPECT_EQ(rowsWith(img, kRed), std::set<int>{row});
        // From column 0 to the last drawn point, which itself is not drawn.
        const int last = sampleColumn(996, horizontalScale(width, 1000));
        // Goes over every column, so a gap in the line or a pixel past its end is found, which the
        // set of rows alone would not show.
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(img.pixel(x, row), x < last ? kRed : kWhite) << "column " << x;
        }
        EXPECT_TRUE(columnsWith(img, kBlue).empty());
        // What was drawn is what the control shows.
        const QImage shown = controlWidget(dlg, IDC_PLOT)->grab().toImage();
        EXPECT_GT(rowsWith(shown.convertToFormat(QImage::Format_ARGB32), kRed).size(), 0u);
        // Pens and contexts made during the tick have to be released by its end; with a tick on
        // every timer event a leak would add up.
        EXPECT_EQ(GdiObjectsAlive(), 0);
    });
}

// A tick paints again only what its drawing changed, so what reaches the screen must still be
// the whole drawing: through a run of ticks that move the trace, show and drop the marker, and
// leave the area empty, the screen shows the plot's image after each.
TEST_F(Trace, TheScreenShowsEveryTicksWholeDrawing) {
    struct Step {
        const char* what;
        std::vector<float> block;
        bool marker;
    };
    std::vector<float> spikes(1000, 0.0f);
    // Indices 1, 51, 101 and so on all lie on drawn samples, since each leaves 1 when divided by
    // 5. Spikes elsewhere would not appear in the trace.
    for (std::size_t i = 1; i < spikes.size(); i += 50) spikes[i] = 25.0f;
    // The order matters: each step leaves something that the next has to erase, such as the marker
    // that is dropped over an unchanged trace, or the trace that gives way to an empty block.
    const Step steps[] = {
        {"flat at 0 V", std::vector<float>(1000, 0.0f), false},
        {"flat at 5 V", std::vector<float>(1000, 5.0f), false},
        {"spikes to the top", spikes, false},
        {"flat at 5 V with the marker", std::vector<float>(1000, 5.0f), true},
        {"flat at 5 V again, marker dropped", std::vector<float>(1000, 5.0f), false},
        {"no values", {}, false},
        {"below the window", std::vector<float>(1000, -30.0f), true},
        {"flat at -5 V", std::vector<float>(1000, -5.0f), false},
    };
    run(CQuorvelDlg::kInspectionMode, [&] {
        // Gives the marker its place: with 500 of 1000 samples after the trigger it stands in the
        // middle.
        dlg.m_station.armed({.delay = 500});
        QWidget* plot = controlWidget(dlg, IDC_PLOT);
        auto onScreen = [&] {
            QCoreApplication::processEvents();  // the queued paint and its flush
            const QRect client = plot->contentsRect();
            // grabWindow counts from the window's corner, so the plot's inner area, without its
            // frame, is mapped to window coordinates first.
            const QPoint at = plot->mapTo(plot->window(), client.topLeft());
            // Reads back what is on the screen. QWidget::grab would have the widget paint itself
            // anew and so hide an area that the tick forgot to update.
            return plot->screen()
                ->grabWindow(plot->window()->winId(), at.x(), at.y(), client.width(),
                             client.height())
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        };
        // Gets the paint of the opening window out of the way, so that the first step has to rely
        // on its own update.
        onScreen();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            dlg.m_bMarkerReady = step.marker;
            deliver(step.block);
            dlg.OnTimer(1);
            const QImage drawn = plotImage();
            // Makes sure that the step really showed or dropped the marker; otherwise the
            // comparison below could agree on the wrong drawing.
            ASSERT_EQ(columnsWith(drawn, kBlue).empty(), !step.marker);
            EXPECT_EQ(onScreen(), drawn);
        }
    });
}

TEST_F(Trace, PointsOutsideTheWindowAreClampedToRowsOneAndHMinusOne) {
    std::vector<float> values(1000);
    // The sign changes every five samples, which is also the distance between drawn points: sample
    // 1 is at -25 V, sample 6 at 25 V, and so on, so each line runs from one edge to the other.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = (i / 5) % 2 ? 25.0f : -25.0f;
    deliver(values);
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.OnTimer(1);
        const std::set<int> rows = rowsWith(plotImage(), kRed);
        // Row 0 stays free even for values far above the limit, while the lowest row of the area
        // is used.
        EXPECT_EQ(*rows.begin(), 1);
        EXPECT_EQ(*rows.rbegin(), height - 1);
        EXPECT_EQ(rowsWith(plotImage(), kRed).count(0), 0u);
    });
}

TEST_F(Trace, OnlyEveryFifthSampleFromSampleOneIsDrawn) {
    // Spikes on samples that are skipped must leave no trace.
    std::vector<float> values(1000, 0.0f);
    // Leaves 0 V only on samples 1, 6, 11 up to 996. A stride or a start that is off by one would
    // meet 9 V and draw on another row.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i % 5 != 1) values[i] = 9.0f;
    // Put back to 0 V, so the test makes no claim about sample 0: a line begun there would stay on
    // the same row.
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
        // The values for samples 0 to 995, for sample 996 and for samples 997 to 999. Only the
        // middle one may decide the status.
        float earlier, last, afterLast;
        const char* status;
    };
    // A value equal to a limit already counts as over it, on either side: 10.0 is above and -10.0
    // is below.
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
            // The held text and the control are checked separately, since the status has to be
            // both set and shown by the same tick.
            EXPECT_EQ(dlg.m_strStatus, cp(r.status));
            EXPECT_EQ(controlText(IDC_STATUS), cp(r.status));
        }
    });
}

// One refresh after the last drawn point against a refresh after every point, the order in
// which the trace was first written: on the same dialog, from the same held values and the same
// text typed into the fields, both must leave the same status, held values and control texts.
struct RefreshCase {
    const char* what;
    std::int16_t mode;
    std::vector<float> block;
    float upper = 10.0f;
    float lower = -10.0f;
    // Includes the closing line end, so it must be at least 2: prepare() subtracts those two bytes
    // from an unsigned number, and a smaller value would wrap around.
    std::size_t logBytes = 20;
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.what; }

// Runs of `every` samples at a, then at b; `every` must not be 0. With 25, -25 and 5, sample 996
// falls in run 199, an odd one, so the last drawn point is at -25 V.
std::vector<float> alternating(std::size_t count, float a, float b, std::size_t every) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = (i / every) % 2 ? b : a;
    return v;
}
// A position past the end is ignored and the block keeps its plain body, so nothing is written out
// of range.
std::vector<float> endingWith(std::size_t count, float body, std::size_t at, float last) {
    std::vector<float> v(count, body);
    if (at < count) v[at] = last;
    return v;
}

class TraceRefresh : public Trace, public testing::WithParamInterface<RefreshCase> {
protected:
    struct Seen {
        std::string status, log, deviceName;
        std::vector<std::string> controls;
        // Compares member by member, with the control texts in the order in which seen() collected
        // them.
        bool operator==(const Seen&) const = default;
        // Gives only the log's length and cuts each control's text to 40 bytes, because one case
        // has a log of 300 KiB.
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << "status [" << s.status << "] device [" << s.deviceName << "] log of "
                << s.log.size() << " bytes, controls:";
            for (const std::string& c : s.controls) *os << " [" << c.substr(0, 40) << "]";
        }
    };
    Seen seen() const {
        Seen s{dlg.m_strStatus, dlg.m_strLog, dlg.m_strDeviceName, {}};
        for (int id : {IDC_STATUS, IDC_LOG, IDC_DEVICE_NAME, IDC_UPPER_LABEL, IDC_LOWER_LABEL}) {
            s.controls.push_back(controlText(id));
        }
        return s;
    }
    // The held values differ from what the controls show, as after an operator's typing.
    void prepare(const RefreshCase& c) {
        dlg.m_nMode = c.mode;
        dlg.m_fUpperLimit = c.upper;
        dlg.m_fLowerLimit = c.lower;
        dlg.m_strLog = std::string(c.logBytes - 2, 'x') + "\r\n";
        dlg.m_strStatus = "shown";
        dlg.m_strUpperLabel = "10.000V";
        // Puts the first set of texts into the controls. The assignments after it change only the
        // held values, so that a refresh has something to bring over.
        dlg.RefreshControls();
        dlg.m_strStatus = "held";
        dlg.m_strUpperLabel = "9.000V";
        // Typed after the refresh, so a refresh has to deal with text in a field that differs from
        // the held value. Refreshing once and refreshing 200 times must end the same way.
        replaceFieldText(dlg, IDC_DEVICE_NAME, "typed");
        typeText(controlWidget(dlg, IDC_LOG), QStringLiteral("typed"));
    }
    // Every drawn point sets its status and refreshes the controls.
    void refreshPerPoint(const RefreshCase& c) {
        // Capped at 1000 values, the size of a full block.
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(c.block.size(), 1000));
        // The same points as the trace draws. A block of 995 ends at 991, two values give the
        // single point 1, and one value or none gives no pass at all, so nothing is refreshed.
        for (std::int32_t i = 1; i < n; i += 5) {
            const ClampedRow point =
                clampRow(sampleRow(c.upper, c.lower, c.block[static_cast<std::size_t>(i)], height),
                         height);
            // In inspection mode this does nothing, so the case expects a tick to leave the
            // prepared state exactly as it was.
            if (c.mode != CQuorvelDlg::kFreeRunMode) continue;
            dlg.m_strStatus = point.where == RowClass::Below   ? cp("フリーランモード(下限値オーバー)")
                              : point.where == RowClass::Above ? cp("フリーランモード(上限値オーバー)")
                                                               : cp("フリーランモード");
            dlg.RefreshControls();
        }
    }
};

TEST_P(TraceRefresh, OneRefreshATickShowsWhatARefreshPerPointShows) {
    const RefreshCase& c = GetParam();
    run(c.mode, [&] {
        prepare(c);
        refreshPerPoint(c);
        // Copied before the second prepare() resets the dialog.
        const Seen perPoint = seen();

        // The same dialog is prepared again, so that the two results can differ only in how often
        // the controls were refreshed.
        prepare(c);
        deliver(c.block);
        dlg.OnTimer(1);
        EXPECT_EQ(seen(), perPoint);
    });
}

// GoogleTest uses each `what` as part of the test's name, so it has to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TraceRefresh,
    testing::Values(
        RefreshCase{"inside", CQuorvelDlg::kFreeRunMode, std::vector<float>(1000, 0.0f)},
        RefreshCase{"last_inside_after_excursions", CQuorvelDlg::kFreeRunMode,
                    endingWith(1000, 30.0f, 996, 1.0f)},
        RefreshCase{"last_above", CQuorvelDlg::kFreeRunMode, endingWith(1000, 0.0f, 996, 10.0f)},
        RefreshCase{"last_below_at_the_lower_limit", CQuorvelDlg::kFreeRunMode,
                    endingWith(1000, 0.0f, 996, -10.0f)},
        RefreshCase{"alternating_each_drawn_point", CQuorvelDlg::kFreeRunMode,
                    alternating(1000, 25.0f, -25.0f, 5)},
        RefreshCase{"short_block_last_drawn_991", CQuorvelDlg::kFreeRunMode,
                    endingWith(995, 0.0f, 991, 50.0f)},
        RefreshCase{"two_values_one_point", CQuorvelDlg::kFreeRunMode, {0.0f, -30.0f}},
        RefreshCase{"one_value_no_point", CQuorvelDlg::kFreeRunMode, {30.0f}},
        RefreshCase{"empty_block", CQuorvelDlg::kFreeRunMode, {}},
        RefreshCase{"equal_limits", CQuorvelDlg::kFreeRunMode, std::vector<float>(1000, 3.0f),
                    3.0f, 3.0f},
        RefreshCase{"inverted_limits", CQuorvelDlg::kFreeRunMode,
                    endingWith(1000, 0.0f, 996, 9.5f), -10.0f, 10.0f},
        RefreshCase{"long_log", CQuorvelDlg::kFreeRunMode, alternating(1000, 0.0f, 20.0f, 7),
                    10.0f, -10.0f, 300 * 1024},
        RefreshCase{"inspection_mode", CQuorvelDlg::kInspectionMode,
                    alternating(1000, 25.0f, -25.0f, 5)}),
    [](const testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.what); });

TEST_F(Trace, InspectionModeNeverTouchesTheStatus) {
    // 50 V is far over the limit, so in free run the same tick would change the status.
    deliver(std::vector<float>(1000, 50.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_strStatus = "as it was";
        dlg.OnTimer(1);
        EXPECT_EQ(dlg.m_strStatus, "as it was");
    });
}

TEST_F(Trace, NoneOrOneSampleClearsTheAreaAndKeepsTheStatus) {
    run(CQuorvelDlg::kFreeRunMode, [&] {
        // Draws a trace first, so that the ticks below have something to clear.
        deliver(std::vector<float>(1000, 0.0f));
        dlg.OnTimer(1);
        ASSERT_FALSE(rowsWith(plotImage(), kRed).empty());
        // The first drawn point is sample 1, so neither count has a point to draw. With one value,
        // the 30 V at sample 0 must not be reported as over the limit.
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
        // With equal limits there is no range to scale by. The value equals both of them, and the
        // outcome is fixed as above, on the topmost row the trace may use.
        dlg.m_fUpperLimit = dlg.m_fLowerLimit = 3.0f;
        dlg.OnTimer(1);
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{1});
        EXPECT_EQ(dlg.m_strStatus, cp("フリーランモード(上限値オーバー)"));
    });
}

TEST_F(Trace, InvertedLimitsFlipTheTrace) {
    deliver(std::vector<float>(1000, 5.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        // Upper and lower trade places, and the value of 5 V still lies between them, so the
        // status stays the plain one.
        dlg.m_fUpperLimit = -10.0f;
        dlg.m_fLowerLimit = 10.0f;
        dlg.OnTimer(1);
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{sampleRow(-10, 10, 5, height)});
        // With the limits the right way round 5 V would lie in the upper half; this makes sure
        // that the expected row is truly flipped and not just equal to the formula.
        EXPECT_GT(sampleRow(-10, 10, 5, height), height / 2);
        EXPECT_EQ(dlg.m_strStatus, cp("フリーランモード"));
    });
}

TEST_F(Trace, TheMarkerIsDrawnOnlyInARunningArmedInspection) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_nPreTrigger = 50;
        // 500 samples after the trigger in a block of 1000 put it at sample 500, which is half the
        // width.
        dlg.m_station.armed({.delay = 500});
        dlg.m_bMarkerReady = true;
        dlg.OnTimer(1);
        // Shows that the marker appears when all conditions hold, so that its absence in the loop
        // means something.
        ASSERT_EQ(columnsWith(plotImage(), kBlue), std::set<int>{width / 2});
        // Not after stop, not outside inspection mode, not while unarmed.
        for (int c = 0; c < 3; ++c) {
            // Each pass breaks one condition and sets the other two right again: case 0 is
            // stopped, case 1 is in free run, case 2 has no marker ready.
            dlg.m_bStopped = c == 0;
            dlg.m_nMode = c == 1 ? CQuorvelDlg::kFreeRunMode : CQuorvelDlg::kInspectionMode;
            dlg.m_bMarkerReady = c != 2;
            dlg.OnTimer(1);
            EXPECT_TRUE(columnsWith(plotImage(), kBlue).empty()) << "case " << c;
        }
        EXPECT_EQ(GdiObjectsAlive(), 0);
    });
}

// The marker after a real capture: the block's count, the share the inspection was armed with,
// the share held when the tick draws, and the plot's width. The marker's column must name the
// sample the capture header names, W * header / n, in every row.
struct MarkerCase {
    const char* what;
    // How many values the driver hands over. Fewer than 1000 means that the trigger came before
    // the share in front of it was filled.
    std::int32_t delivered;
    std::int16_t armedShare;
    // Put into the dialog after the arming. It must not affect the marker, so a case in which it
    // differs from armedShare shows which of the two is used.
    std::int16_t shareNow;
    int width;
    int column;  // -1: no marker
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.what; }

class TraceMarker : public Trace, public testing::WithParamInterface<MarkerCase> {
protected:
    // The index the capture file's header names.
    static int headerIndex() {
        std::ifstream in("Quorvel.csv", std::ios::binary);
        std::string line;
        std::getline(in, line);
        const std::string prefix = cp("ポストトリガ開始位置：");
        // A missing file or another first line gives a negative number, which the check for header
        // >= 0 in the test then reports.
        if (line.rfind(prefix, 0) != 0) return -1000;
        // stoi reads the digits and stops at whatever follows them, such as a carriage return that
        // getline left in place.
        return std::stoi(line.substr(prefix.size()));
    }
    TempCwd cwd{"quorvel-marker"};  // the capture file lands here
};

TEST_P(TraceMarker, StandsOnTheSampleTheCaptureHeaderNames) {
    const MarkerCase& c = GetParam();
    deliver(std::vector<float>(static_cast<std::size_t>(c.delivered), 0.0f));
    runDialog(dlg, [&] {
        // The plot takes the row's width before anything draws on it.
        QWidget* plot = controlWidget(dlg, IDC_PLOT);
        CRect client;
        dlg.GetDlgItem(IDC_PLOT)->GetClientRect(&client);
        // The widget is wider than its client area by the frame. That difference is kept and the
        // wanted client width added to it.
        plot->resize(plot->width() - client.Width() + c.width, plot->height());
        dlg.GetDlgItem(IDC_PLOT)->GetClientRect(&client);
        // The expected columns hold for this width only, so a layout that did not accept the size
        // ends the case here.
        ASSERT_EQ(client.Width(), c.width);
        const int h = client.Height();

        dlg.OnBnClickedInitialize();
        // Set before the inspection is started, which is when the delay is worked out from it.
        dlg.m_nPreTrigger = c.armedShare;
        dlg.OnBnClickedInspect();
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);  // only the ticks below draw
        dlg.m_nPreTrigger = c.shareNow;
        dlg.DefWindowProc(AIOM_AIE_END, 0, 0);
        // The header is read from the file just below, so the handed-over capture has to be
        // finished first.
        dlg.m_station.finishHandedWork();
        ASSERT_TRUE(dlg.m_bMarkerReady);
        const int header = headerIndex();
        ASSERT_GE(header, 0);
        dlg.OnTimer(1);

        const QImage img = plotImage();
        ASSERT_EQ(img.width(), c.width);
        const std::set<int> blue = columnsWith(img, kBlue);
        if (c.column < 0) {
            EXPECT_TRUE(blue.empty());
            // With a share of 100 % the delay is 0 and the header names sample 1000 of 1000, one
            // past the last. The empty block gets here too, with 0 equal to 0, and so does not
            // reach the division by `delivered` below.
            EXPECT_EQ(header, c.delivered);  // the trigger lies past the block's last value
            return;
        }
        EXPECT_EQ(blue, std::set<int>{c.column});
        // Integer division, rounded down: 800 values with the trigger at sample 100 give 150 * 100
        // / 800 = 18 and 126 * 100 / 800 = 15.
        EXPECT_EQ(c.column, c.width * header / c.delivered) << "header " << header;
        // Dotted, within rows 0 to H - 1, starting on row 0 and reaching the bottom part.
        const std::set<int> rows = rowsWith(img, kBlue);
        EXPECT_EQ(*rows.begin(), 0);
        // The last few rows may fall into a gap of the dotted line, so it need not end on the very
        // last row.
        EXPECT_GE(*rows.rbegin(), h - 6);
        EXPECT_LT(*rows.rbegin(), h);
        // Together with the next check this tells a dotted line from a solid one, which would fill
        // all rows, and from a few stray dots.
        EXPECT_LT(rows.size(), static_cast<std::size_t>(h) * 3 / 4);
        EXPECT_GT(rows.size(), static_cast<std::size_t>(h) / 4);
        EXPECT_EQ(GdiObjectsAlive(), 0);
    });
}

// The header is the count less the armed delay, but not below 0. Armed at 30 %, the delay is 700:
// 1000 values give sample 300 and column 150 * 300 / 1000 = 45, whatever the share is now. With
// 300 values and a delay of 500 the difference is negative, so the marker stands at column 0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TraceMarker,
    testing::Values(
        // A full block and an unchanged share: W * share / 100.
        MarkerCase{"full_126_share_0", 1000, 0, 0, 126, 0},
        MarkerCase{"full_126_share_50", 1000, 50, 50, 126, 63},
        MarkerCase{"full_126_share_100_past_the_area", 1000, 100, 100, 126, -1},
        MarkerCase{"full_150_share_0", 1000, 0, 0, 150, 0},
        MarkerCase{"full_150_share_50", 1000, 50, 50, 150, 75},
        MarkerCase{"full_150_share_100_past_the_area", 1000, 100, 100, 150, -1},
        // Trigger at sample 100 with 30 %: 800 values, not 30 % of the width (sample 240).
        MarkerCase{"early_trigger_150", 800, 30, 30, 150, 18},
        MarkerCase{"early_trigger_126", 800, 30, 30, 126, 15},
        // The share changed while armed: the armed delay counts, not the new share (120).
        MarkerCase{"share_changed_while_armed", 1000, 30, 80, 150, 45},
        MarkerCase{"share_changed_to_100_while_armed", 1000, 50, 100, 150, 75},
        // Fewer values than the delay: the trigger is the first value.
        MarkerCase{"block_shorter_than_the_delay", 300, 50, 50, 150, 0},
        MarkerCase{"no_post_trigger_part_in_a_short_block", 600, 100, 100, 150, -1},
        MarkerCase{"empty_block", 0, 50, 50, 150, -1}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.what); });

TEST_F(Trace, AFailingReadAddsOneBlockATickAndDrawsNothing) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.OnTimer(1);
        // The image of a good tick, to be compared after the failing ones.
        const QImage before = plotImage();
        dlg.m_strLog = "free run\r\n";
        dlg.m_strStatus = "status";
        // Given without a count, so both ticks below fail.
        driver.failCall("AioGetAiSamplingDataEx", 50005);
        dlg.OnTimer(1);
        dlg.OnTimer(1);
        // Two failing ticks give two blocks: a repeated error is neither merged nor left out.
        EXPECT_EQ(dlg.m_strLog, "free run\r\n" + errorBlock("AioGetAiSamplingDataEx", 50005) +
                                    errorBlock("AioGetAiSamplingDataEx", 50005));
        // A tick that cannot read leaves the old trace standing; it does not clear the area as an
        // empty block does.
        EXPECT_EQ(plotImage(), before);
        EXPECT_EQ(dlg.m_strStatus, "status");
    });
}

TEST_F(Trace, AFailedPenEndsTheTickAndStillReleasesTheContext) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kInspectionMode, [&] {
        dlg.m_bMarkerReady = true;
        // Only the next pen fails, so the second tick can show that the failure left nothing
        // broken behind.
        FailNextPenCreations(1);
        dlg.OnTimer(1);
        EXPECT_TRUE(rowsWith(plotImage(), kRed).empty());
        // Zero also after the early exit: the context obtained before the pen has to be given back
        // on that path too.
        EXPECT_EQ(GdiObjectsAlive(), 0);
        // The next tick draws again.
        dlg.OnTimer(1);
        EXPECT_FALSE(rowsWith(plotImage(), kRed).empty());
        EXPECT_EQ(GdiObjectsAlive(), 0);
        // Clears the injected failure, which would otherwise reach into whichever test runs next.
        FailNextPenCreations(0);
    });
}

TEST_F(Trace, ADriverReportingMoreThanAskedIsPlottedFromTheBlockOnly) {
    // The block holds 1000 values while the driver claims a million; the count used for drawing
    // has to be held to what was asked for.
    deliver(std::vector<float>(1000, 0.0f), 1'000'000);
    run(CQuorvelDlg::kFreeRunMode, [&] {
        dlg.OnTimer(1);  // under the address sanitizer a read past the block would stop here
        // The same single row as for an honest count, so the inflated number has no effect on the
        // trace.
        EXPECT_EQ(rowsWith(plotImage(), kRed), std::set<int>{sampleRow(10, -10, 0, height)});
        EXPECT_EQ(dlg.m_strStatus, cp("フリーランモード"));
    });
}

TEST_F(Trace, TicksComeFromTheDisplayTimer) {
    deliver(std::vector<float>(1000, 0.0f));
    run(CQuorvelDlg::kFreeRunMode, [&] {
        // Pressed like a button, because here the command's own timer has to make the ticks; this
        // test does not call OnTimer.
        dlg.OnBnClickedFreeRun();
        // Two reads show that the timer repeats; a single one could come from the command itself.
        EXPECT_TRUE(waitUntil([&] { return driver.callCount("AioGetAiSamplingDataEx") >= 2; }));
        EXPECT_FALSE(rowsWith(plotImage(), kRed).empty());
    });
}

}  // namespace
}  // namespace quorvel::test
