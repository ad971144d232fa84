// The end message and the capture file, checked as bytes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "device/aio.h"
#include "engine/capture_archive.h"
#include "platform/message_box.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Each test writes in a folder of its own: the capture file lands in the current directory.
class Capture : public EngineTest {
protected:
    // Initializes, starts an inspection with the given share, then runs `body`.
    void inspect(std::int16_t share, const std::function<void()>& body) {
        runDialog(dlg, [&] {
            dlg.OnBnClickedInitialize();
            dlg.m_nPreTrigger = share;
            dlg.OnBnClickedInspect();
            dlg.KillTimer(CQuorvelDlg::kDisplayTimer);  // ticks would read samples too
            body();
        });
    }
    // Delivers the end message the way the board does, through the window's message queue.
    void endMessage() {
        const int reads = driver.callCount("AioGetAiSamplingDataEx");
        ASSERT_TRUE(::PostMessage(dlg.GetSafeHwnd(), AIOM_AIE_END, 0, 0));
        // The handler reads the block and writes the file in one go.
        ASSERT_TRUE(waitUntil([&] { return driver.callCount("AioGetAiSamplingDataEx") > reads; }));
        // The file is replaced on the worker.
        dlg.m_station.finishHandedWork();
    }
    static std::string file(const fs::path& path = "Quorvel.csv") {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::string header(int index) {
        return cp("ポストトリガ開始位置：") + std::to_string(index) + "\r\n";
    }
    static std::string lines(std::size_t count, const char* value) {
        std::string s;
        for (std::size_t i = 0; i < count; ++i) s += std::string(value) + "\r\n";
        return s;
    }

    TempCwd cwd{"quorvel-capture"};
    const fs::path& folder = cwd.path();
};

TEST_F(Capture, HeaderBytesAreTheFixedCp932Text) {
    const std::string h = header(500);
    const unsigned char expected[] = {0x83, 0x7C, 0x83, 0x58, 0x83, 0x67, 0x83, 0x67,
                                      0x83, 0x8A, 0x83, 0x4B, 0x8A, 0x4A, 0x8E, 0x6E,
                                      0x88, 0xCA, 0x92, 0x75, 0x81, 0x46};
    ASSERT_EQ(h.size(), sizeof expected + 5);
    EXPECT_EQ(h.substr(0, sizeof expected),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(Capture, ALimitOverWritesTheBlockAndArmsTheMarker) {
    driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    inspect(50, [&] {
        endMessage();
        EXPECT_EQ(controlText(IDC_LOG), cp("リミットオーバーが発生しました\r\n"));
        EXPECT_EQ(controlText(IDC_STATUS), cp("リミットオーバー"));
    });
    EXPECT_EQ(file(), header(500) + lines(1000, "1.000"));
    EXPECT_TRUE(dlg.m_bMarkerReady);
}

TEST_F(Capture, ValuesAreWrittenWithThreeDecimalsRoundedHalfAwayFromZero) {
    struct Row {
        float value;
        const char* text;
    };
    const Row rows[] = {
        {0.5f, "0.500"},       {-0.0004f, "-0.000"}, {10.0f, "10.000"},        {-10.0f, "-10.000"},
        {9.9996f, "10.000"},   {0.3125f, "0.313"},   {-1.0625f, "-1.063"},     {2.5f, "2.500"},
        {-3.14159f, "-3.142"}, {0.0f, "0.000"},      {1234.5678f, "1234.568"},
    };
    std::vector<float> values;
    std::string expected;
    for (const Row& r : rows) {
        values.push_back(r.value);
        expected += std::string(r.text) + "\r\n";
    }
    driver.setSamples({values, std::nullopt});
    inspect(50, [&] { endMessage(); });
    // Fewer values than asked: the header counts from what was delivered (11 - 500 < 0).
    EXPECT_EQ(file(), header(0) + expected);
}

TEST_F(Capture, HeaderCountsFromTheDelayTheBoardWasArmedWith) {
    struct Row {
        const char* what;
        std::int16_t armedShare;
        std::int16_t shareAtEvent;
        std::size_t delivered;
        int index;
        // What the board says the run delivered after its trigger (nothing: the caio driver).
        std::optional<std::int32_t> postTriggerCount = std::nullopt;
    };
    const Row rows[] = {
        {"defaults", 50, 50, 1000, 500},
        {"share 0", 0, 0, 1000, 0},
        {"share 100", 100, 100, 1000, 1000},
        {"share changed after arming", 30, 80, 1000, 300},
        {"early trigger: fewer values than the delay", 50, 50, 300, 0},
        {"early trigger: fewer values than asked", 50, 50, 700, 200},
        {"nothing delivered", 50, 50, 0, 0},
        {"a run cut short 160 samples after its trigger", 50, 50, 1000, 840, 160},
        {"the board's count as armed", 50, 50, 1000, 500, 500},
        {"the board's count beyond the block", 50, 50, 300, 0, 500},
        {"the board's count of none: the trigger past the block", 50, 50, 1000, 1000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RecordingDriver local;
        ScopedAioDriver use(local);
        local.setSamples({std::vector<float>(r.delivered, -2.0f), std::nullopt});
        local.setPostTriggerCount(r.postTriggerCount);
        CQuorvelDlg d;
        runDialog(d, [&] {
            d.OnBnClickedInitialize();
            d.m_nPreTrigger = r.armedShare;
            d.OnBnClickedInspect();
            d.KillTimer(CQuorvelDlg::kDisplayTimer);
            d.m_nPreTrigger = r.shareAtEvent;
            d.SendMessage(AIOM_AIE_END);
            d.m_station.finishHandedWork();
        });
        EXPECT_EQ(file(), header(r.index) + lines(r.delivered, "-2.000"));
    }
}

TEST_F(Capture, EndMessageOutsideAnArmedInspectionOnlyArmsTheMarker) {
    for (const char* state : {"free run", "stopped"}) {
        SCOPED_TRACE(state);
        RecordingDriver local;
        ScopedAioDriver use(local);
        CQuorvelDlg d;
        runDialog(d, [&] {
            d.OnBnClickedInitialize();
            if (std::string(state) == "free run") {
                d.OnBnClickedInspect();
                d.OnBnClickedFreeRun();
            } else {
                d.OnBnClickedInspect();
                d.OnBnClickedStop();
            }
            d.m_strLog = "log\r\n";
            d.m_strStatus = "status";
            d.m_bMarkerReady = false;
            local.clearCalls();
            d.SendMessage(AIOM_AIE_END);
            d.m_station.finishHandedWork();
        });
        EXPECT_FALSE(fs::exists("Quorvel.csv"));
        EXPECT_TRUE(d.m_bMarkerReady);
        EXPECT_EQ(d.m_strLog, "log\r\n");
        EXPECT_EQ(d.m_strStatus, "status");
        EXPECT_EQ(local.callCount("AioGetAiSamplingDataEx"), 0);
    }
}

TEST_F(Capture, TwoLimitOversInARowKeepOnlyTheLastBlock) {
    driver.queueSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    driver.queueSamples({std::vector<float>(400, 2.0f), std::nullopt});
    inspect(50, [&] {
        endMessage();
        endMessage();
    });
    EXPECT_EQ(file(), header(0) + lines(400, "2.000"));
}

// A run killed while it wrote the capture leaves its unfinished sibling beside Quorvel.csv: the
// next run's first capture removes those older than a minute, and nothing else.
TEST_F(Capture, OldUnfinishedSiblingsBesideTheCaptureFileGoAtTheFirstCapture) {
    // Each system's file layer names its siblings in its own way.
#ifdef _WIN32
    const char* const old = "~Quorvel.csv.1.1.tmp";
    const char* const fresh = "~Quorvel.csv.1.2.tmp";
#else
    const char* const old = ".quorvel-1-1.tmp";
    const char* const fresh = ".quorvel-1-2.tmp";
#endif
    const auto touch = [&](const char* name) { std::ofstream(folder / name) << "half"; };
    touch(old);
    fs::last_write_time(folder / old, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    touch(fresh);  // fresh: maybe another program's, being written now
    touch(".quorvel-notes.tmp");
    driver.queueSamples({std::vector<float>(10, 1.0f), std::nullopt});
    inspect(50, [&] { endMessage(); });
    EXPECT_FALSE(fs::exists(folder / old));
    EXPECT_TRUE(fs::exists(folder / fresh));
    EXPECT_TRUE(fs::exists(folder / ".quorvel-notes.tmp"));
    EXPECT_EQ(file(), header(0) + lines(10, "1.000")) << "the capture itself as ever";
}

// An archive held up (a slow disk) holds neither the capture file's replacement nor the window:
// only the re-arm, once the archive is more than one capture behind, until it has caught up.
TEST_F(Capture, AnArchiveHeldUpHoldsOnlyTheRearmNotTheFileNorTheWindow) {
    dlg.m_station.parts.archive.emplace(ArchiveSettings{folder / "archive", 100, std::nullopt});
    dlg.m_station.parts.rearm.wait = std::chrono::milliseconds(0);
    driver.setSamples({std::vector<float>(10, 1.0f), std::nullopt});
    inspect(50, [&] {
        std::promise<void> go;
        std::shared_future<void> gate = go.get_future().share();
        for (int i = 0; i < 2; ++i) dlg.m_station.archiveQueue().hand([gate] { gate.wait(); });
        EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 0);
        dlg.m_station.captureQueue().finish();  // the replacement, done while the archive is held
        EXPECT_EQ(file(), header(0) + lines(10, "1.000"));
        (void)waitUntil([] { return false; }, 20);  // what was posted meanwhile is handled
        EXPECT_EQ(dlg.m_station.countShown(), 0u)
            << "the re-arm is told only once the archive caught up";
        go.set_value();
        EXPECT_TRUE(waitUntil([&] { return dlg.m_station.countShown() == 1; }));
        dlg.m_station.finishHandedWork();
        std::size_t copies = 0;
        for (const auto& entry : fs::directory_iterator(folder / "archive"))
            copies += entry.path().extension() == ".csv" && entry.path().filename() != "index.csv";
        EXPECT_EQ(copies, 1u) << "archived once the archive went on";
    });
}

TEST_F(Capture, TheAlarmBitGoesToItsActiveLevel) {
    struct Row {
        bool enabled;
        std::int16_t edge;
        std::vector<std::string> outputs;  // AioOutputDoBit calls after the inspection start
    };
    const Row rows[] = {
        {true, 0, {"AioOutputDoBit(1,5,1)"}},
        {true, 1, {"AioOutputDoBit(1,5,0)"}},
        {false, 0, {}},
        {false, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.enabled) + "/" + std::to_string(r.edge));
        RecordingDriver local;
        ScopedAioDriver use(local);
        CQuorvelDlg d;
        runDialog(d, [&] {
            d.OnBnClickedInitialize();
            d.m_bAlarmOutput = r.enabled;
            d.m_nAlarmEdge = r.edge;
            d.m_nAlarmBit = 5;
            d.OnBnClickedInspect();
            d.KillTimer(CQuorvelDlg::kDisplayTimer);
            local.clearCalls();
            d.SendMessage(AIOM_AIE_END);
            d.m_station.finishHandedWork();
        });
        std::vector<std::string> outputs;
        for (const std::string& c : local.calls())
            if (c.rfind("AioOutputDoBit", 0) == 0) outputs.push_back(c);
        EXPECT_EQ(outputs, r.outputs);
        EXPECT_TRUE(fs::exists("Quorvel.csv"));
    }
}

TEST_F(Capture, AFailingAlarmOutputIsReportedAndTheCaptureGoesOn) {
    driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    inspect(50, [&] {
        driver.failCall("AioOutputDoBit", 60006);
        endMessage();
    });
    EXPECT_EQ(dlg.m_strLog,
              cp("リミットオーバーが発生しました\r\n") + errorBlock("AioOutputDoBit", 60006));
    EXPECT_EQ(file(), header(500) + lines(1000, "1.000"));
    EXPECT_TRUE(dlg.m_bMarkerReady);
}

TEST_F(Capture, AFailedReadEndsTheCaptureWithoutTouchingTheFile) {
    std::ofstream("Quorvel.csv", std::ios::binary) << "earlier";
    inspect(50, [&] {
        driver.failCall("AioGetAiSamplingDataEx", 70007);
        EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 1);
        EXPECT_EQ(controlText(IDC_STATUS), cp("リミットオーバー"));
    });
    EXPECT_EQ(dlg.m_strLog, cp("リミットオーバーが発生しました\r\n") +
                                errorBlock("AioGetAiSamplingDataEx", 70007));
    EXPECT_FALSE(dlg.m_bMarkerReady);
    EXPECT_EQ(file(), "earlier");
}

TEST_F(Capture, AFileThatCannotBeOpenedLeavesTheEarlierOneAlone) {
    struct Row {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> release;
    };
    int lockFd = -1;
    std::optional<CFile> holder;  // on Windows: another handle without sharing
    const Row rows[] = {
        {"a directory of that name", [] { fs::create_directory("Quorvel.csv"); },
         [] { fs::remove("Quorvel.csv"); }},
        {"a file held open and locked elsewhere",
         [&] {
             std::ofstream("Quorvel.csv", std::ios::binary) << "earlier";
#ifdef _WIN32
             holder.emplace();
             ASSERT_TRUE(holder->Open(std::string("Quorvel.csv"),
                                      CFile::modeWrite | CFile::shareExclusive));
             (void)lockFd;
#else
             lockFd = ::open("Quorvel.csv", O_RDONLY);
             ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
#endif
         },
#ifdef _WIN32
         [&] { holder.reset(); }},
#else
         [&] { ::close(lockFd); }},
#endif
        {"a folder that does not exist", [&] { dlg.m_strCaptureFile = "missing/Quorvel.csv"; },
         [&] { dlg.m_strCaptureFile = "Quorvel.csv"; }},
    };
    inspect(50, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            r.prepare();
            dlg.m_bMarkerReady = false;
            EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 1);
            EXPECT_EQ(dlg.m_strLog, cp("ファイルの作成ができません。\r\n"));
            EXPECT_EQ(controlText(IDC_LOG), cp("ファイルの作成ができません。\r\n"));
            EXPECT_EQ(controlText(IDC_STATUS), cp("リミットオーバー"));
            EXPECT_FALSE(dlg.m_bMarkerReady);
            r.release();
            if (fs::is_regular_file("Quorvel.csv")) {
                EXPECT_EQ(file(), "earlier");
            }
        }
    });
}

// The replacement fails on the worker, after the window thread was done (here: the folder made
// immutable between the sibling's write and its rename, which stops even root): the box comes
// back through the window's queue, the marker goes, the earlier capture stays, and the window
// still shows the limit-over.
TEST_F(Capture, AReplacementThatFailsOnTheWorkerRaisesTheBoxAndKeepsTheEarlierCapture) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: an immutable folder (FS_IOC_SETFLAGS)";
#else
    std::ofstream("Quorvel.csv", std::ios::binary) << "earlier";
    std::vector<MessageBoxRecord> boxes;
    setMessageBoxHandler([&](const MessageBoxRecord& box) {
        boxes.push_back(box);
        return IDOK;
    });
    auto setImmutable = [&](bool on) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) ::close(fd);
        return ok;
    };
    driver.setSamples({std::vector<float>(1000, 1.0f), std::nullopt});
    bool immutable = false;
    inspect(50, [&] {
        // The worker is held until the folder is made immutable.
        std::promise<void> go;
        std::shared_future<void> gate = go.get_future().share();
        dlg.m_station.captureQueue().hand([gate] { gate.wait(); });
        EXPECT_EQ(dlg.SendMessage(AIOM_AIE_END), 0);
        EXPECT_TRUE(dlg.m_bMarkerReady);
        immutable = setImmutable(true);
        go.set_value();
        dlg.m_station.finishHandedWork();
        if (!immutable) return;
        EXPECT_TRUE(waitUntil([&] { return !boxes.empty(); }));
        EXPECT_FALSE(dlg.m_bMarkerReady);
        EXPECT_EQ(controlText(IDC_LOG), cp("リミットオーバーが発生しました\r\n"));
        EXPECT_EQ(controlText(IDC_STATUS), cp("リミットオーバー"));
    });
    setImmutable(false);
    if (!immutable) GTEST_SKIP() << "no immutable folders here";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Access denied while accessing " + (folder / "Quorvel.csv").string() +
                                 ".");
    EXPECT_EQ(file(), "earlier");
    // Nothing else under a capture's name (the folder kept even the hidden sibling from going).
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename();
        EXPECT_TRUE(name == "Quorvel.csv" || isSiblingName(name)) << name;
    }
#endif
}

}  // namespace
}  // namespace quorvel::test
