// The main dialog's benchmarks, on Qt's offscreen platform (or a real X display when
// QT_QPA_PLATFORM=xcb) with the simulated board: one display tick, back to back and paced at the
// tick period with its screen update; one limit-over capture, with the texts and the file as the
// program meets them; the capture's formatting of 1000 values; memory across 10,000 ticks; ticks
// while the log is long; and the delay from the end of the post-trigger samples to the end of
// the capture on the real steady clock.
//
// The dialog runs modally, as in the program; every benchmark runs inside its modal loop, from a
// QTimer::singleShot(0) that ends the dialog afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/aio.h"
#include "device/aio_driver.h"
#include "device/simulated_board.h"
#include "engine/capture_archive.h"
#include "engine/quorvel_dlg.h"
#include "engine/texts.h"
#include "platform/controls.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"
#include "platform/post_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_application.h"
#include "ui/resource.h"
#include "ui/templates.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The default signal of the program's board: 2.5 V with noise, above +10 V for 30 ms one second
// after the start and every 3 s after that.
constexpr const char* kDefaultSignal =
    "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=1";

// Records when the end message has been handled completely (file closed, controls refreshed).
class TimedDlg : public CQuorvelDlg {
public:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CQuorvelDlg::DefWindowProc(message, wParam, lParam);
        if (message == AIOM_AIE_END) {
            endHandled = Steady::now();
            ++endCount;
        }
        return result;
    }
    Steady::time_point endHandled{};
    int endCount = 0;
};

TimedDlg* g_dlg = nullptr;
fs::path g_folder;

long residentKb() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A board on a manual clock, installed behind the 18 functions for the life of the object; the
// dialog is initialized on it and its display timer is stopped, so that only the benchmark calls
// OnTimer.
struct BoardSetup {
    explicit BoardSetup(const std::string& faults = "", bool postEnd = false)
        : board(quorvel::SimulatedBoardOptions{
              .clock = clock,
              .poster = postEnd ? quorvel::MessagePoster([](HWND h, UINT m, WPARAM w, LPARAM l) {
                  ::PostMessage(h, m, w, l);
              })
                                : quorvel::MessagePoster{},
              .signalSetting = kDefaultSignal,
              .faultSetting = faults,
          }),
          previous(quorvel::setActiveAioDriver(&board)) {
        g_dlg->m_strDeviceName = "AIO000";
        g_dlg->RefreshControls();
        g_dlg->OnBnClickedInitialize();
    }
    ~BoardSetup() {
        g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
        g_dlg->OnBnClickedStop();
        AioExit(g_dlg->m_nDeviceId);
        quorvel::setActiveAioDriver(previous);
    }
    void advance(quorvel::Clock::Duration step) {
        clock->advance(step);
        board.waitForIdle();
    }

    std::shared_ptr<quorvel::ManualClock> clock = std::make_shared<quorvel::ManualClock>();
    quorvel::SimulatedBoard board;
    quorvel::AioDriver* previous;
};

void freeRun(BoardSetup& setup) {
    g_dlg->OnBnClickedFreeRun();
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    setup.advance(200ms);  // the ring holds more than a block
}

// One display tick in free run: read 1000 values, fill, 200 segments, one refresh. The
// clock moves 100 ms per tick, as between two timer messages, so each tick draws new values.
// With paint=1 the queued repaint of the plot and the labels runs too (processEvents).
void BM_Tick(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    BoardSetup setup;
    freeRun(setup);
    for (auto _ : state) {
        setup.clock->advance(100ms);
        g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
        if (paint) QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Tick)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

long long cpuNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// What a free-run tick costs the process as the program runs it: one tick every 100 ms, the
// event loop idle in between (caches and branch predictors go cold as they do in the program),
// and the screen update the tick queued (the plot's paint and its flush) run before the figure
// is taken. The figure is the process's processor time (every thread) from the tick's start to
// the end of its screen update, so it includes what the toolkit pays; the wall time is reported
// as a counter.
void BM_TickPaced(benchmark::State& state) {
    BoardSetup setup;
    freeRun(setup);
    QCoreApplication::processEvents();
    auto next = Steady::now();
    double wallSum = 0.0;
    for (auto _ : state) {
        next += 100ms;
        while (Steady::now() < next) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_until(std::min(next, Steady::now() + 5ms));
        }
        setup.clock->advance(100ms);
        const long long cpu0 = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        const auto wall0 = Steady::now();
        g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const long long cpu1 = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
        wallSum += std::chrono::duration<double, std::micro>(Steady::now() - wall0).count();
        state.SetIterationTime(static_cast<double>(cpu1 - cpu0) * 1e-9);
    }
    state.counters["wall_us"] = wallSum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TickPaced)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A tick in inspection mode after the limit-over: the board has stopped, the marker is armed, so
// the dotted marker is drawn as well.
void BM_TickWithMarker(benchmark::State& state) {
    BoardSetup setup;
    g_dlg->OnBnClickedInspect();
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    setup.advance(1100ms);
    g_dlg->m_bMarkerReady = true;
    for (auto _ : state) {
        g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
    }
}
BENCHMARK(BM_TickWithMarker)->Unit(benchmark::kMicrosecond);

// One limit-over capture: the end message handled in inspection mode: the log and status
// replaced, the block of 1000 read, the capture file (header and 1000 lines) rewritten and
// closed, the controls refreshed.
//
// changed_texts:0 repeats the same capture, so the refresh finds its texts shown already;
// changed_texts:1 first (outside the timing) shows the inspection start's log and status, as the
// controls do when the board trips. synced_file:0 replaces a file written a moment ago, still in
// the page cache, as the program's previous capture is; synced_file:1 first writes it to disk and
// drops it from the cache.
void BM_Capture(benchmark::State& state) {
    const bool changedTexts = state.range(0) != 0;
    const bool syncedFile = state.range(1) != 0;
    BoardSetup setup;
    const std::string path = (g_folder / "Quorvel.csv").string();
    g_dlg->m_strCaptureFile = path;
    g_dlg->OnBnClickedInspect();
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    setup.advance(1100ms);  // tripped at 1 s; the board has stopped with its block
    g_dlg->DefWindowProc(AIOM_AIE_END, 0, 0);
    const auto& texts = quorvel::engineTexts();
    double workerSeconds = 0.0;
    for (auto _ : state) {
        if (changedTexts || syncedFile) {
            state.PauseTiming();
            if (changedTexts) {
                g_dlg->ReplaceLog(texts.inspectionStarted);
                g_dlg->m_strStatus = texts.inRangeStatus;
                g_dlg->RefreshControls();
                QCoreApplication::processEvents();
            }
            if (syncedFile) {
                const int fd = ::open(path.c_str(), O_RDONLY);
                if (fd >= 0) {
                    ::fdatasync(fd);
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(fd);
                }
            }
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(g_dlg->DefWindowProc(AIOM_AIE_END, 0, 0));
        // The replacement's flush and rename run on the worker: not the window thread's time.
        state.PauseTiming();
        const auto handed = std::chrono::steady_clock::now();
        g_dlg->m_station.finishHandedWork();
        workerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - handed)
                             .count();
        state.ResumeTiming();
    }
    // The worker's part that was still to do when the window thread was done (its flush, the
    // rename, the folder's flush), per capture.
    state.counters["worker_us"] =
        benchmark::Counter(workerSeconds * 1e6 / static_cast<double>(state.iterations()));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(g_dlg->m_strCaptureFile));
    g_dlg->m_strCaptureFile = "Quorvel.csv";
}
BENCHMARK(BM_Capture)
    ->ArgNames({"changed_texts", "synced_file"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Limit-over captures back to back beside an archive folder that holds 100 000 captures (ten
// times its default bound, from a run with a larger one): the window thread's time for each end
// message, the archive left to run behind as in the program. The slowest is max_ms.
void BM_CaptureBesideAFullArchive(benchmark::State& state) {
    BoardSetup setup;
    const fs::path archiveFolder = g_folder / "archive";
    fs::create_directories(archiveFolder);
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    for (int i = 0; i < 100000; ++i) {
        const std::string base =
            quorvel::archiveBaseName(quorvel::localStamp(old + std::chrono::seconds(i)), 1);
        for (const char* extension : {".csv", ".png"}) {
            if (std::FILE* f = std::fopen((archiveFolder / (base + extension)).c_str(), "wb"))
                std::fclose(f);
        }
    }
    g_dlg->m_station.parts.archive.emplace(
        quorvel::ArchiveSettings{archiveFolder, quorvel::kDefaultArchiveKeep, std::nullopt});
    g_dlg->m_strCaptureFile = (g_folder / "Quorvel.csv").string();
    g_dlg->OnBnClickedInspect();
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    setup.advance(1100ms);  // tripped at 1 s; the board has stopped with its block
    double slowest = 0.0;
    for (auto _ : state) {
        const auto start = Steady::now();
        benchmark::DoNotOptimize(g_dlg->DefWindowProc(AIOM_AIE_END, 0, 0));
        const double took = std::chrono::duration<double>(Steady::now() - start).count();
        state.SetIterationTime(took);
        slowest = std::max(slowest, took * 1e3);
        // The messages the workers posted (log lines, the count) are handled as they come.
        QCoreApplication::processEvents();
    }
    state.counters["max_ms"] = slowest;
    g_dlg->m_station.finishHandedWork();
    g_dlg->m_station.parts.archive.reset();
    g_dlg->m_strCaptureFile = "Quorvel.csv";
    std::error_code ignored;
    fs::remove_all(archiveFolder, ignored);
}
BENCHMARK(BM_CaptureBesideAFullArchive)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Select all and copy (Ctrl+C) in a log of 10.5 MB (the driver's error block over and over, as
// a failing run leaves it): the window thread's time for the key; clipboard_ms is the time until
// the clipboard holds the whole text.
void BM_CopyLongLog(benchmark::State& state) {
    const std::string block = J("関数\"AioGetAiSamplingDataEx\"でエラーが発生しました。\r\n"
                                "エラーコード:20001\r\nエラー内容：サンプリングデータの取得に失敗しました。\r\n");
    std::string log;
    while (log.size() < 10'500'000) log += block;
    g_dlg->ReplaceLog(log);
    g_dlg->RefreshControls();
    CWnd* edit = g_dlg->GetDlgItem(IDC_LOG);
    edit->SetFocus();
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (focused == nullptr || clipboard == nullptr) {
        state.SkipWithError("no log control with the focus, or no clipboard");
        return;
    }
    double clipboardSeconds = 0.0;
    for (auto _ : state) {
        clipboard->setText(QStringLiteral("before"));
        static_cast<CEdit*>(edit)->SetSel(0, -1);
        const auto start = Steady::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::sendEvent(focused, &press);
        const auto sent = Steady::now();
        state.SetIterationTime(std::chrono::duration<double>(sent - start).count());
        while (clipboard->text().size() < 1000) QCoreApplication::processEvents();
        clipboardSeconds += std::chrono::duration<double>(Steady::now() - start).count();
    }
    state.counters["clipboard_ms"] =
        benchmark::Counter(clipboardSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["log_bytes"] = static_cast<double>(log.size());
    g_dlg->ReplaceLog("");
    g_dlg->RefreshControls();
}
BENCHMARK(BM_CopyLongLog)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The capture's formatting alone: 1000 values of a block around a limit-over (2.5 V with noise,
// then above +10 V) as "%5.3f" lines with CR LF, into one text.
void BM_Format1000(benchmark::State& state) {
    std::vector<float> block(1000);
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = (i < 500 ? 2.5f : 11.5f) + noise(random);
    }
    std::string text;
    for (auto _ : state) {
        text.clear();
        for (const float v : block) {
            text += quorvel::formatFixed5_3(static_cast<double>(v));
            text += "\r\n";
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Format1000)->Unit(benchmark::kMicrosecond);

// 10,000 free-run ticks (16 minutes of program time); resident memory before and after, after a
// first 1,000 ticks that let the allocator and Qt's caches settle.
void BM_MemoryAcrossTicks(benchmark::State& state) {
    BoardSetup setup;
    freeRun(setup);
    auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            setup.clock->advance(100ms);
            g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
            if (i % 10 == 0) QCoreApplication::processEvents();
        }
    };
    for (auto _ : state) {
        ticks(1000);
        const long before = residentKb();
        ticks(10000);
        QCoreApplication::processEvents();
        const long after = residentKb();
        state.counters["rss_before_kb"] = static_cast<double>(before);
        state.counters["rss_after_kb"] = static_cast<double>(after);
        state.counters["rss_growth_kb"] = static_cast<double>(after - before);
    }
}
BENCHMARK(BM_MemoryAcrossTicks)->Iterations(1)->Unit(benchmark::kSecond);

// 10,000 limit-over captures (file rewritten each time); resident memory before and after, after
// 1,000 first ones.
void BM_MemoryAcrossCaptures(benchmark::State& state) {
    BoardSetup setup;
    g_dlg->m_strCaptureFile = (g_folder / "Quorvel.csv").string();
    g_dlg->OnBnClickedInspect();
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    setup.advance(1100ms);
    auto captures = [&](int count) {
        for (int i = 0; i < count; ++i) {
            g_dlg->DefWindowProc(AIOM_AIE_END, 0, 0);
            if (i % 10 == 0) QCoreApplication::processEvents();
        }
    };
    for (auto _ : state) {
        captures(1000);
        const long before = residentKb();
        captures(10000);
        QCoreApplication::processEvents();
        const long after = residentKb();
        state.counters["rss_before_kb"] = static_cast<double>(before);
        state.counters["rss_after_kb"] = static_cast<double>(after);
        state.counters["rss_growth_kb"] = static_cast<double>(after - before);
    }
    g_dlg->m_strCaptureFile = "Quorvel.csv";
}
BENCHMARK(BM_MemoryAcrossCaptures)->Iterations(1)->Unit(benchmark::kSecond);

// Error blocks like the ones a failing read appends, up to `bytes`.
std::string logOf(std::size_t bytes) {
    std::string block;
    {
        BoardSetup probe("AioGetAiSamplingDataEx=20001");
        g_dlg->ClearLog();
        g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
        block = g_dlg->m_strLog;
    }
    std::string log;
    while (log.size() + block.size() <= bytes) log += block;
    return log;
}

// A tick whose read fails: one error block appended to a log of `log_kb` KiB and the controls
// refreshed. Every 100 ticks the log goes back to its starting size (outside the timing), so the
// small-log case stays small.
void BM_FailingTickWithLog(benchmark::State& state) {
    const std::string start = logOf(static_cast<std::size_t>(state.range(0)) * 1024);
    BoardSetup setup("AioGetAiSamplingDataEx=20001");
    g_dlg->OnBnClickedFreeRun();
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    int sinceReset = 100;
    for (auto _ : state) {
        if (sinceReset == 100) {
            state.PauseTiming();
            g_dlg->m_strLog = start;
            g_dlg->RefreshControls();
            sinceReset = 0;
            state.ResumeTiming();
        }
        g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
        ++sinceReset;
    }
    state.counters["log_bytes"] = static_cast<double>(g_dlg->m_strLog.size());
    g_dlg->ClearLog();
    g_dlg->RefreshControls();
}
BENCHMARK(BM_FailingTickWithLog)
    ->ArgName("log_kb")
    ->Arg(0)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

// A free-run tick that draws while the log is long (reads that failed earlier left their blocks):
// its refresh passes the whole log through the data exchange.
void BM_FreeRunTickWithLog(benchmark::State& state) {
    const std::string start = logOf(static_cast<std::size_t>(state.range(0)) * 1024);
    BoardSetup setup;
    freeRun(setup);
    g_dlg->m_strLog = start;
    g_dlg->RefreshControls();
    for (auto _ : state) {
        setup.clock->advance(100ms);
        g_dlg->OnTimer(CQuorvelDlg::kDisplayTimer);
    }
    g_dlg->ClearLog();
    g_dlg->RefreshControls();
}
BENCHMARK(BM_FreeRunTickWithLog)
    ->ArgName("log_kb")
    ->Arg(0)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(10240)
    ->Unit(benchmark::kMicrosecond);

// On the real steady clock, with the display timer running as in the program: inspection start,
// then the event loop runs until the end message has been handled. The delay is measured from the
// moment the last post-trigger sample is due to the end of the handler (file closed, controls
// refreshed). The signal trips at sample 200 (20 ms); with the default delay of 500 samples at
// 100 µs, the last post-trigger sample, 699, is due 69.9 ms after the start. The start happens
// inside the inspection command, so the due moment is taken from the moment just before that
// command: the figure can only be overstated, by the command's own time (reported too).
void BM_CaptureDelaySteadyClock(benchmark::State& state) {
    quorvel::SimulatedBoard board(quorvel::SimulatedBoardOptions{
        .clock = std::make_shared<quorvel::SteadyClock>(),
        .poster = [](HWND h, UINT m, WPARAM w, LPARAM l) { ::PostMessage(h, m, w, l); },
        .signalSetting = "dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.03,start=0.01995",
        .faultSetting = "",
    });
    quorvel::AioDriver* previous = quorvel::setActiveAioDriver(&board);
    g_dlg->m_strCaptureFile = (g_folder / "Quorvel.csv").string();
    g_dlg->OnBnClickedInitialize();
    constexpr auto kLastDue = 69'900us;
    std::vector<double> delays;
    std::vector<double> commandTimes;
    for (auto _ : state) {
        const int seen = g_dlg->endCount;
        const auto before = Steady::now();
        g_dlg->OnBnClickedInspect();
        const auto after = Steady::now();
        while (g_dlg->endCount == seen && Steady::now() - before < 5s) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const auto done = g_dlg->endHandled;
        delays.push_back(
            std::chrono::duration<double, std::milli>(done - (before + kLastDue)).count());
        commandTimes.push_back(std::chrono::duration<double, std::milli>(after - before).count());
        state.SetIterationTime(std::chrono::duration<double>(done - before).count());
    }
    g_dlg->KillTimer(CQuorvelDlg::kDisplayTimer);
    g_dlg->OnBnClickedStop();
    AioExit(g_dlg->m_nDeviceId);
    quorvel::setActiveAioDriver(previous);
    g_dlg->m_strCaptureFile = "Quorvel.csv";

    std::sort(delays.begin(), delays.end());
    std::sort(commandTimes.begin(), commandTimes.end());
    auto at = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    state.counters["delay_median_ms"] = at(delays, 0.5);
    state.counters["delay_min_ms"] = at(delays, 0.0);
    state.counters["delay_p90_ms"] = at(delays, 0.9);
    state.counters["delay_max_ms"] = at(delays, 1.0);
    state.counters["inspect_cmd_max_ms"] = at(commandTimes, 1.0);
}
BENCHMARK(BM_CaptureDelaySteadyClock)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const quorvel::test::TempDir folder("quorvel-bench");
    g_folder = folder.path();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        quorvel::test::TestApplication app(argc, argv);
        quorvel::registerResources();

        TimedDlg dlg;
        g_dlg = &dlg;
        QTimer::singleShot(0, [&] {
            benchmark::RunSpecifiedBenchmarks();
            dlg.EndDialog(0);
        });
        dlg.DoModal();
        g_dlg = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
