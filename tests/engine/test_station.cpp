// The station on its own, without the dialog's window: what its listeners hear of each state
// (the device opened, the trigger as armed, the re-arm's wait), and a written capture handed over
// with the trigger it was armed with.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/quorvel_dlg.h"
#include "engine/station.h"
#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Kept apart from the listener because the station owns the listener through a unique_ptr: a test
// can still read the record after the station and its listener are gone.
struct Heard {
    std::vector<StationStatus> states;
    std::vector<LimitOver> limitOvers;
};

class HeardListener final : public StationListener {
public:
    explicit HeardListener(Heard& heard) : heard_(heard) {}
    void stateChanged(const StationStatus& status) override { heard_.states.push_back(status); }
    void limitOver(const LimitOver& event) override { heard_.limitOvers.push_back(event); }

private:
    // A reference, so the record has to outlive the station: stateChanged is called once more
    // while the station is being destroyed.
    Heard& heard_;
};

// A station with one listener, as the dialog makes it but with no window and no environment.
struct Listened {
    Heard heard;  // outlives the station, which goes offline as it ends
    // Declared after heard on purpose. Members are destroyed in reverse order, so the Offline
    // state sent while dlg goes still finds a live record; swapping the two would make that last
    // call write into a dead vector.
    CQuorvelDlg dlg{};
    Station& station = dlg.m_station;
    explicit Listened(std::optional<std::chrono::milliseconds> rearm = std::nullopt) {
        station.parts.listeners.push_back(std::make_unique<HeardListener>(heard));
        station.parts.rearm.wait = rearm;
    }
};

struct StateRow {
    const char* description;
    std::optional<std::chrono::milliseconds> rearm;
    // Run once the listener is registered and the re-arm's wait is set, so every notification the
    // steps cause is recorded.
    std::function<void(Station&)> steps;
    // What the last state heard says.
    StationState state;
    const char* device;
    std::optional<float> upper;
    std::optional<float> lower;
    std::optional<std::int16_t> preTrigger;
    std::optional<double> rearmSeconds;
};

// GoogleTest finds this by argument-dependent lookup and names the row in a failure, where it
// would otherwise print the struct's raw bytes.
void PrintTo(const StateRow& row, std::ostream* os) { *os << row.description; }

class StationStates : public testing::TestWithParam<StateRow> {};

TEST_P(StationStates, EachStateCarriesTheDeviceTheTriggerAsArmedAndTheRearm) {
    const StateRow& row = GetParam();
    Listened s(row.rearm);
    row.steps(s.station);
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(s.heard.states.empty());
    const StationStatus& last = s.heard.states.back();
    EXPECT_EQ(last.state, row.state);
    EXPECT_EQ(last.device, row.device);
    // Exact comparison works here: 2.5 and -1.25 have exact binary forms, and two empty optionals
    // compare equal, so a row without limits also checks that none were sent.
    EXPECT_EQ(last.upperV, row.upper);
    EXPECT_EQ(last.lowerV, row.lower);
    EXPECT_EQ(last.preTrigger, row.preTrigger);
    EXPECT_EQ(last.rearmSeconds, row.rearmSeconds);
    EXPECT_FALSE(last.driver.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StationStates,
    testing::Values(
        StateRow{"online before anything: no device, no trigger", std::nullopt,
                 [](Station& s) { s.notifyState(StationState::Online); }, StationState::Online,
                 "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        StateRow{"opened: the same state again, naming its device", std::nullopt,
                 [](Station& s) {
                     // The call without an argument repeats the state already held, so the last
                     // status heard is FreeRun again, now with the device that opened() recorded
                     // between the two.
                     s.notifyState(StationState::FreeRun);
                     s.opened("AIO003");
                     s.notifyState();
                 },
                 StationState::FreeRun, "AIO003", std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt},
        StateRow{"armed: its limits and share from then on", std::nullopt,
                 [](Station& s) {
                     // The delay is what remains of 1000 samples after the share before the
                     // trigger: 30 % leaves 700. The row ends on Stopped to show that the limits
                     // stay known after the armed state is left.
                     s.armed({.delay = 700, .upper = 2.5f, .lower = -1.25f, .preTrigger = 30});
                     s.notifyState(StationState::Armed);
                     s.notifyState(StationState::Stopped);
                 },
                 StationState::Stopped, "", 2.5f, -1.25f, std::int16_t{30}, std::nullopt},
        StateRow{"the re-arm's wait, in seconds", 1500ms,
                 [](Station& s) { s.notifyState(StationState::Online); }, StationState::Online,
                 "", std::nullopt, std::nullopt, std::nullopt, 1.5},
        StateRow{"offline once: nothing is heard after it", std::nullopt,
                 [](Station& s) {
                     // If the later Armed got through, it would be the last state heard and the
                     // row's expected Offline would fail.
                     s.notifyState(StationState::Offline);
                     s.notifyState(StationState::Armed);
                 },
                 StationState::Offline, "", std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt}));

TEST(StationEnd, GoesOfflineOnceAsItEnds) {
    // Outside the inner block, so it is still there to be read after the dialog's destructor has
    // run.
    Heard heard;
    {
        CQuorvelDlg dlg;
        dlg.m_station.parts.listeners.push_back(std::make_unique<HeardListener>(heard));
        dlg.m_station.notifyState(StationState::Armed);
    }
    // One entry for Armed and one for the destructor's Offline; a second Offline would make three.
    ASSERT_EQ(heard.states.size(), 2u);
    EXPECT_EQ(heard.states[1].state, StationState::Offline);
}

TEST(StationCapture, AHandedOverCaptureReachesTheListenersWithTheTriggerAsArmed) {
    // The capture is opened by a relative name, so the working directory is moved to a temporary
    // one first.
    TempCwd cwd{"quorvel-station"};
    Listened s;
    s.station.opened("AIO003");
    s.station.armed({.delay = 500, .upper = 2.0f, .lower = -2.0f, .preTrigger = 50});
    // The held values may change after the arming: the capture names the trigger as armed.
    CFile file;
    ASSERT_TRUE(file.Open("Quorvel.csv", CFile::modeCreate | CFile::modeWrite |
                                             CFile::shareExclusive | CFile::modeReplaceOnClose));
    const std::string bytes = "capture\r\n";
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    const std::vector<float> values{0.5f, 3.0f, -0.25f};
    // The trigger index points at 3.0, the first value beyond the armed upper limit of 2.0.
    s.station.handOver(file.Finish(), {.time = std::chrono::system_clock::now(),
                                       .triggerIndex = 1,
                                       .values = values,
                                       .bytes = bytes,
                                       .file = "Quorvel.csv",
                                       .deviceId = 1,
                                       .samplingClock = 100.0f});
    // Completes the work handed over above; the listener's record and the file's existence may be
    // checked only after it.
    s.station.finishHandedWork();
    ASSERT_EQ(s.heard.limitOvers.size(), 1u);
    const LimitOver& heard = s.heard.limitOvers[0];
    EXPECT_EQ(heard.count, 1u);
    EXPECT_EQ(s.station.limitOverCount(), 1u);
    EXPECT_EQ(heard.device, "AIO003");
    EXPECT_EQ(heard.upperV, 2.0f);
    EXPECT_EQ(heard.lowerV, -2.0f);
    EXPECT_EQ(heard.preTrigger, 50);
    // Worked out from the values {0.5, 3.0, -0.25}, not handed over with them.
    EXPECT_EQ(heard.minV, -0.25f);
    EXPECT_EQ(heard.maxV, 3.0f);
    EXPECT_EQ(heard.values, values);
    // The capture was handed over with a relative name, while listeners get an absolute path that
    // stays right for a reader with another working directory.
    EXPECT_EQ(heard.capture, std::filesystem::absolute("Quorvel.csv"));
    EXPECT_TRUE(std::filesystem::exists("Quorvel.csv")) << "the replacement was made";
}

}  // namespace
}  // namespace quorvel::test
