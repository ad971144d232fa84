// What the station tells its listeners: the state each command leaves, every limit-over with
// its figures and the trigger as it was armed; and log lines that reach the window from other
// threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/aio.h"
#include "engine/log_mailbox.h"
#include "engine/station_events.h"
#include "engine/capture_archive.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/resource.h"

namespace quorvel::test {
namespace {

struct Heard {
    std::vector<StationStatus> states;
    std::vector<LimitOver> limitOvers;
    std::vector<LimitOver> captured;  // as heard right after the capture file's replacement
    // For each capture heard: whether the archive held any file yet at that moment.
    std::vector<bool> archiveBegun;
    // Set by a test before the dialog runs and only read by the listener. While it is empty,
    // archiveBegun records false for each capture.
    std::filesystem::path archive;
};

class RecordingListener final : public StationListener {
public:
    explicit RecordingListener(Heard& heard) : heard_(heard) {}
    void stateChanged(const StationStatus& status) override { heard_.states.push_back(status); }
    void limitOver(const LimitOver& event) override { heard_.limitOvers.push_back(event); }
    // Looks into the archive directory during the call itself, so a test learns the order of the
    // two events from the disk, not from timing.
    void limitOverCaptured(const LimitOver& event) override {
        heard_.captured.push_back(event);
        std::error_code ec;
        // The error_code overload keeps a missing directory from throwing out of the listener. On
        // failure is_empty returns false, which alone would read as "holds files", so ec is
        // checked as well, and after the call that sets it.
        heard_.archiveBegun.push_back(!heard_.archive.empty() &&
                                      !std::filesystem::is_empty(heard_.archive, ec) && !ec);
    }

private:
    Heard& heard_;
};

// Keeps order and repeats, so a state sent twice, such as Online after an initialization, shows up
// as two entries.
std::vector<StationState> statesOf(const Heard& heard) {
    std::vector<StationState> out;
    for (const StationStatus& s : heard.states) out.push_back(s.state);
    return out;
}

// Within this namespace the fixture's name hides quorvel::Station, so the engine's class has to be
// written with its namespace here.
class Station : public EngineTest {
protected:
    // Registered before any dialog runs, so the Online state sent as the window opens is recorded
    // too.
    Station() {
        dlg.m_station.parts.listeners.push_back(std::make_unique<RecordingListener>(heard));
    }
    // The dialog outlives what its listener records into: it goes offline as it is destroyed.
    ~Station() override { dlg.m_station.parts.listeners.clear(); }
    Heard heard;
};

TEST_F(Station, EachCommandLeavesItsStateAndExitGoesOffline) {
    std::vector<float> block(1000, 1.0f);
    // 12 V lies beyond the default upper limit of 10 V; the other samples stay at 1 V, inside both
    // limits.
    block[600] = 12.0f;
    driver.queueSamples({block, std::nullopt});
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedFreeRun();
        dlg.OnBnClickedInspect();
        // A display tick reads samples with the same driver call as the capture does. Without
        // this, a tick could take the one queued block before the end event gets to it.
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        dlg.SendMessage(AIOM_AIE_END);
        finishHandedWork(dlg);
        dlg.OnBnClickedStop();
        dlg.OnBnClickedExit();
    });
    using S = StationState;
    // Online again once initialized: the same state, now naming its device.
    EXPECT_EQ(statesOf(heard), (std::vector{S::Online, S::Online, S::FreeRun, S::Armed, S::Tripped,
                                            S::Stopped, S::Offline}));
    EXPECT_EQ(heard.states.back().device, "AIO000");
    EXPECT_EQ(heard.states.front().device, "") << "nothing opened yet at the start";
    EXPECT_EQ(heard.states[1].device, "AIO000");
    // The limits and share as armed, from the first arming on; none before it.
    EXPECT_FALSE(heard.states[2].upperV || heard.states[2].lowerV || heard.states[2].preTrigger);
    // Index 3 is the Armed state, after Online, Online and FreeRun. The loop then covers Tripped,
    // Stopped and Offline, which must all still carry the trigger.
    for (std::size_t i = 3; i < heard.states.size(); ++i) {
        // Guards the dereferences below: reading an empty optional would be undefined, so the test
        // stops here instead.
        ASSERT_TRUE(heard.states[i].upperV && heard.states[i].lowerV && heard.states[i].preTrigger);
        EXPECT_FLOAT_EQ(*heard.states[i].upperV, 10.0f);
        EXPECT_FLOAT_EQ(*heard.states[i].lowerV, -10.0f);
        EXPECT_EQ(*heard.states[i].preTrigger, 50);
    }
    EXPECT_FALSE(heard.states.back().rearmSeconds) << "no re-arm set";
}

TEST_F(Station, ALimitOverIsHeardBeforeItsArchiveBegins) {
    test::TempDir dir;
    heard.archive = dir.path() / "archive";
    // Made beforehand and left empty. On a missing directory the listener's check would record
    // false because of its error code, and the test would pass whatever the order was.
    std::filesystem::create_directories(heard.archive);
    dlg.m_station.parts.archive = CaptureArchive(ArchiveSettings{heard.archive, 10, std::nullopt});
    std::vector<float> block(1000, 1.0f);
    block[500] = 12.0f;
    driver.queueSamples({block, std::nullopt});
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedInspect();
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        dlg.SendMessage(AIOM_AIE_END);
        // Both the first notice and the one after the archiving have to be in before the counts
        // are compared.
        finishHandedWork(dlg);
    });
    ASSERT_EQ(heard.captured.size(), 1u);
    ASSERT_EQ(heard.limitOvers.size(), 1u);
    // False at the moment of the first notice; together with the archived path checked at the end,
    // it proves that the archive was filled between the two notices.
    EXPECT_EQ(heard.archiveBegun, std::vector<bool>{false});
    EXPECT_EQ(heard.captured[0].count, 1u);
    // Both notices speak of one capture: the same bytes, first without and then with the archive's
    // copy.
    EXPECT_EQ(heard.captured[0].bytes, heard.limitOvers[0].bytes);
    EXPECT_TRUE(heard.captured[0].archived.empty());
    EXPECT_FALSE(heard.limitOvers[0].archived.empty()) << "the archive's copy, once it is made";
}

// Built on EngineTest itself, since each row needs a dialog that it can destroy and a record of
// its own.
TEST_F(EngineTest, TheStationGoesOfflineOnceHoweverTheWindowEnds) {
    struct Row {
        const char* how;
        bool exitButton;
    };
    for (const Row& row : {Row{"by the exit button", true}, Row{"by the window closing", false}}) {
        SCOPED_TRACE(row.how);
        // Declared before the dialog, so it outlives it even when the test leaves the loop early.
        Heard heard;
        // On the heap, so the destructor can be run by reset() before the states are compared.
        auto local = std::make_unique<CQuorvelDlg>();
        local->m_station.parts.listeners.push_back(std::make_unique<RecordingListener>(heard));
        runDialog(*local, [&] {
            // In the second row the body does nothing, and the window is closed by the end of
            // runDialog.
            if (row.exitButton) local->OnBnClickedExit();
        });
        // Destroying the station is the second chance to send Offline; the list below allows just
        // one.
        local.reset();
        EXPECT_EQ(statesOf(heard), (std::vector{StationState::Online, StationState::Offline}));
    }
}

TEST_F(Station, ALimitOverCarriesItsFiguresAndTheTriggerAsArmed) {
    std::vector<float> block(800, 1.5f);
    // Below the rest of the block but inside the limits: it serves only to give the minimum a
    // value of its own, as 12.5 does for the maximum.
    block[10] = -3.25f;
    block[400] = 12.5f;
    driver.queueSamples({block, std::nullopt});
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedInspect();  // armed at the defaults: +/-10 V, 50 %
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        // Were the event filled from the values held now, the checks below would see 4, -4 and 30
        // instead of 10, -10 and 50.
        dlg.m_fUpperLimit = 4.0f;  // changed while the board waits
        dlg.m_fLowerLimit = -4.0f;
        dlg.m_nPreTrigger = 30;
        dlg.SendMessage(AIOM_AIE_END);
        finishHandedWork(dlg);
    });
    ASSERT_EQ(heard.limitOvers.size(), 1u);
    const LimitOver& e = heard.limitOvers[0];
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(e.values, block);
    EXPECT_FLOAT_EQ(e.minV, -3.25f);
    EXPECT_FLOAT_EQ(e.maxV, 12.5f);
    EXPECT_FLOAT_EQ(e.upperV, 10.0f);
    EXPECT_FLOAT_EQ(e.lowerV, -10.0f);
    EXPECT_EQ(e.preTrigger, 50);
    EXPECT_EQ(e.device, "AIO000");
    EXPECT_TRUE(e.capture.is_absolute());
    EXPECT_EQ(e.capture.filename(), "Quorvel.csv");
    EXPECT_TRUE(e.archived.empty()) << "no archive without its setting";
    // The index comes from the counts, 800 - 500 = 300, not from a search of the values: the
    // sample beyond the limit stands at 400.
    EXPECT_EQ(e.triggerIndex, 300) << "800 delivered, armed with a delay of 500";
}

TEST_F(Station, ACaptureThatEndedEarlyIsNoLimitOverForTheListeners) {
    // Fails the call that fetches the samples, so the end event arrives but no capture can be made
    // from it.
    driver.failCall("AioGetAiSamplingDataEx", 20001);
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        dlg.OnBnClickedInspect();
        dlg.KillTimer(CQuorvelDlg::kDisplayTimer);
        dlg.SendMessage(AIOM_AIE_END);
        finishHandedWork(dlg);
    });
    EXPECT_TRUE(heard.limitOvers.empty());
}

TEST_F(EngineTest, LinesFromAnotherThreadReachTheLogInOrder) {
    runDialog(dlg, [&] {
        dlg.OnBnClickedInitialize();
        // Taken after the initialization, so its own output is not mistaken for the worker's
        // lines.
        const std::string before = controlText(IDC_LOG);
        std::thread worker([&] {
            dlg.m_station.parts.mailbox->post("first\r\n");
            dlg.m_station.parts.mailbox->post("second\r\n");
        });
        // Both posts are complete before the wait begins, so the first change the wait sees can
        // hold both lines and not just the first.
        worker.join();
        EXPECT_TRUE(waitUntil([&] { return controlText(IDC_LOG) != before; }));
        EXPECT_EQ(controlText(IDC_LOG), before + "first\r\nsecond\r\n");
    });
}

// A failure line reaches standard error once: by its own copy, or, in service mode, with the log
// the window writes there; once the window takes no more lines, by its copy again, and a line the
// window had not taken when it went is not lost.
TEST(LogMailboxFailure, ReachesStandardErrorOnceWhetherOrNotTheLogGoesThere) {
    // When detach() is called: not at all, before the failure is posted, or after it is posted but
    // before take().
    enum class Window { Stays, GoneBefore, GoesBeforeTaking };
    struct Row {
        const char* what;
        bool logOnStandardError;
        Window window;
        // The calls made to the mailbox's copy function, while forTheLog counts the lines that
        // take() still returns.
        std::size_t copies;
        std::size_t forTheLog;
    };
    const Row rows[] = {
        {"the log in the window only", false, Window::Stays, 1, 1},
        {"the log on standard error too", true, Window::Stays, 0, 1},
        {"the log on standard error, the window gone", true, Window::GoneBefore, 1, 0},
        {"the log on standard error, the window gone before it took the line", true,
         Window::GoesBeforeTaking, 1, 0},
        {"the log in the window only, the window gone", false, Window::GoneBefore, 1, 0},
        {"the log in the window only, the window gone before it took the line", false,
         Window::GoesBeforeTaking, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> copies;
        // The copy function records instead of writing to standard error. It turns the view into a
        // string because the view need not stay valid after the call.
        LogMailbox mailbox(row.logOnStandardError,
                           [&](std::string_view line) { copies.emplace_back(line); });
        if (row.window == Window::GoneBefore) mailbox.detach();
        mailbox.postFailure("broken\r\n");
        // With the log on standard error, postFailure makes no copy and this detach has to make
        // it. With the log in the window only, the copy was made at once, and detach must not make
        // a second one.
        if (row.window == Window::GoesBeforeTaking) mailbox.detach();
        // The line was posted with its line end and the copy comes without it. A count of 0 gives
        // an empty vector, so this also checks that nothing was copied.
        EXPECT_EQ(copies, std::vector<std::string>(row.copies, "broken"));
        EXPECT_EQ(mailbox.take().size(), row.forTheLog);
    }
}

}  // namespace
}  // namespace quorvel::test
