// Sampling in time, the ring memory, the out-of-range stop with its pre/post split, and the end
// message. All on a manual clock, but one real-time check.
#include <gtest/gtest.h>

#include <thread>

#include "device/error_codes.h"
#include "device/signal.h"
#include "tests/device/board_harness.h"

namespace quorvel::test {
namespace {

constexpr auto kPeriod = 100us;  // the program's clock of 100.0

std::vector<float> expectedBlock(const std::string& setting, std::int64_t first, std::int64_t count,
                                 double periodSeconds = 1e-4) {
    const auto parsed = parseSignalSetting(setting);
    EXPECT_TRUE(parsed.signal) << parsed.problem;
    std::vector<float> out(static_cast<std::size_t>(count));
    parsed.signal->fill(first, out.size(), periodSeconds, -10.24, 10.24, out.data());
    return out;
}

// Noise that can never leave ±1 V, and a 5 V step that starts exactly at sample `trigger`.
std::string stepAt(std::int64_t trigger) {
    // Half a period early, so that rounding of i × period cannot move the step.
    const double start = (static_cast<double>(trigger) - 0.5) * 1e-4;
    return "noise=0.01,seed=3;pulse=5,period=1000,width=500,start=" + std::to_string(start);
}

// ---- the pre/post split ----

struct SplitRow {
    const char* description;
    std::int64_t trigger;  // index of the first sample outside the window
    std::int32_t delay;
    std::int64_t expectedCount;
};

void PrintTo(const SplitRow& row, std::ostream* os) { *os << row.description; }

class TriggerSplit : public ::testing::TestWithParam<SplitRow> {};

TEST_P(TriggerSplit, ReadAfterTheEndHoldsTheBlockAroundTheTrigger) {
    const SplitRow& row = GetParam();
    const std::string signal = row.trigger == 0 ? "dc=5;noise=0.01,seed=3" : stepAt(row.trigger);
    BoardHarness h(signal);
    h.configure();
    h.startInspection(1.0f, -1.0f, row.delay);

    // The last stored sample is T + d − 1 (d = 0: sampling ends as T comes, T not stored).
    const std::int64_t endIndex = row.trigger + std::max<std::int64_t>(row.delay, 1) - 1;
    if (endIndex > 0) {
        h.advance(kPeriod * endIndex - 1ns);
        EXPECT_TRUE(h.watch.isSampling("AIO000"));
        EXPECT_EQ(h.posts.count(), 0u) << "no end message before the last sample is due";
        h.advance(1ns);
    } else {
        h.board->waitForIdle();  // due at the start itself
    }
    EXPECT_FALSE(h.watch.isSampling("AIO000"));
    ASSERT_EQ(h.posts.count(), 1u);

    const std::vector<float> block = h.read(1000);
    ASSERT_EQ(static_cast<std::int64_t>(block.size()), row.expectedCount);
    const std::int64_t first = row.trigger + row.delay - row.expectedCount;
    EXPECT_EQ(block, expectedBlock(signal, first, row.expectedCount));

    // The value at index count − delay is the first one outside the window.
    const std::int64_t triggerIndex = row.expectedCount - row.delay;
    for (std::int64_t i = 0; i < row.expectedCount; ++i) {
        const bool outside = block[i] > 1.0f || block[i] < -1.0f;
        ASSERT_EQ(outside, i >= triggerIndex) << "index " << i;
    }

    // The memory keeps that block, however long one waits.
    h.advance(10s);
    EXPECT_EQ(h.read(1000), block);
    EXPECT_EQ(h.posts.count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TriggerSplit,
    ::testing::Values(SplitRow{"delay 0: all 1000 before the trigger", 5000, 0, 1000},
                      SplitRow{"delay 1: the trigger is the last value", 5000, 1, 1000},
                      SplitRow{"delay 500: the default half and half", 5000, 500, 1000},
                      SplitRow{"delay 999: one value before the trigger", 5000, 999, 1000},
                      SplitRow{"delay 1000: the trigger is the first value", 5000, 1000, 1000},
                      SplitRow{"trigger before 1000 - delay values are stored", 100, 500, 600},
                      SplitRow{"trigger before anything with delay 0", 300, 0, 300},
                      SplitRow{"trigger in the very first sample, delay 500", 0, 500, 500},
                      SplitRow{"trigger in the very first sample, delay 1000", 0, 1000, 1000},
                      SplitRow{"trigger in the very first sample, delay 0: nothing stored", 0, 0,
                               0}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(TriggerWindow, AboveUpperBelowLowerAndInvertedOrEqualLimitsFollowTheSameComparison) {
    struct Row {
        const char* description;
        std::string signal;
        float upper, lower;
        std::int64_t expectedTrigger;  // −1: never within the run
    };
    const Row rows[] = {
        {"above the upper limit", "dc=0;pulse=3,period=10,width=1,start=0.00995", 2, -2, 100},
        {"below the lower limit", "dc=0;pulse=-3,period=10,width=1,start=0.00995", 2, -2, 100},
        {"equal to a limit is inside", "dc=2", 2, 2, -1},
        {"equal limits: anything else is outside", "dc=2;pulse=0.5,period=10,width=1,start=0.00995",
         2, 2, 100},
        {"inverted limits: every value is outside", "dc=0", -1, 1, 0},
        {"saturation at the range's edge still exceeds 10 V",
         "dc=0;pulse=50,period=10,width=1,start=0.00995", 10, -10, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        BoardHarness h(row.signal);
        h.configure();
        h.startInspection(row.upper, row.lower, 0);
        h.advance(1s);
        const auto block = h.read(100000);
        if (row.expectedTrigger < 0) {
            EXPECT_TRUE(h.watch.isSampling("AIO000"));
            EXPECT_EQ(h.posts.count(), 0u);
        } else {
            EXPECT_FALSE(h.watch.isSampling("AIO000"));
            EXPECT_EQ(static_cast<std::int64_t>(block.size()), row.expectedTrigger);
            EXPECT_EQ(h.posts.count(), 1u);
        }
    }
}

// ---- reads while sampling and after the stop ----

TEST(RingMemory, ReadsGiveTheNewestValuesOldestFirstWithoutConsumingThem) {
    const std::string signal = "noise=1,seed=11";
    BoardHarness h(signal);
    h.configure();
    h.startFreeRun();

    EXPECT_EQ(h.read(1000), expectedBlock(signal, 0, 1)) << "sample 0 is due at the start";
    h.advance(50ms);  // samples 0..500 are due
    EXPECT_EQ(h.read(1000), expectedBlock(signal, 0, 501));
    h.advance(100ms);  // 0..1500: a read of 1000 every 100 ms sees the newest 100 ms
    const auto block = h.read(1000);
    EXPECT_EQ(block, expectedBlock(signal, 501, 1000));
    EXPECT_EQ(h.read(1000), block) << "reading does not consume";
    EXPECT_EQ(h.read(10), expectedBlock(signal, 1491, 10));
    EXPECT_TRUE(h.read(0).empty());

    h.advance(99999ns);  // not yet the next sample
    EXPECT_EQ(h.read(1000), block);

    ASSERT_EQ(h.board->stopAi(h.id), 0);
    EXPECT_FALSE(h.watch.isSampling("AIO000"));
    h.advance(5s);
    EXPECT_EQ(h.read(1000), block) << "after the stop every read gives the same final block";
    EXPECT_EQ(h.board->stopAi(h.id), 0) << "stopping again succeeds";

    // A new start begins from an empty memory.
    ASSERT_EQ(h.board->startAi(h.id), 0);
    EXPECT_EQ(h.read(1000), expectedBlock(signal, 0, 1));
    EXPECT_EQ(h.posts.count(), 0u);
}

TEST(RingMemory, SampleCountFollowsElapsedTimeWithoutDriftForAnyClock) {
    struct Row {
        float clockMicroseconds;
        std::chrono::nanoseconds elapsed;
        std::int64_t expectedDue;
    };
    const Row rows[] = {
        {100.0f, 1s, 10001},   {1.0f, 100ms, 100001}, {33.3f, 1s, 30031},
        {1'000'000.0f, 2s, 3}, {100.0f, 99'999ns, 1}, {7.5f, 3ms, 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clockMicroseconds);
        BoardHarness h("dc=1");
        h.configure(row.clockMicroseconds);
        ASSERT_EQ(h.board->setAiMemoryType(h.id, 0), 0);  // FIFO: a read counts what is due
        h.startFreeRun();
        // Many small steps must add up exactly as one step does.
        const auto step = row.elapsed / 1000;
        for (int i = 0; i < 1000; ++i) h.clock->advance(step);
        h.clock->advance(row.elapsed - step * 1000);
        std::int64_t total = 0;
        for (std::int32_t n = 1; n > 0;) {
            n = static_cast<std::int32_t>(h.read(100000).size());
            total += n;
        }
        EXPECT_EQ(total, row.expectedDue);
    }
}

TEST(FifoMemory, ReadsConsumeOldestFirst) {
    const std::string signal = "noise=1,seed=5";
    BoardHarness h(signal);
    h.configure();
    ASSERT_EQ(h.board->setAiMemoryType(h.id, 0), 0);
    h.startFreeRun();
    h.advance(kPeriod * 99);  // 100 samples due
    EXPECT_EQ(h.read(60), expectedBlock(signal, 0, 60));
    EXPECT_EQ(h.read(60), expectedBlock(signal, 60, 40));
    EXPECT_TRUE(h.read(60).empty());
}

TEST(RingMemory, ValuesAreClippedToTheRangeAndAnotherRangeClipsElsewhere) {
    BoardHarness h("dc=7");
    h.configure();
    ASSERT_EQ(h.board->setAiRange(h.id, 0, 1), 0);  // ±5 V
    h.startFreeRun();
    EXPECT_EQ(h.read(1), std::vector<float>{5.12f});
}

TEST(RingMemory, ReadBeforeAnyStartDeliversNothing) {
    BoardHarness h;
    h.configure();
    EXPECT_TRUE(h.read(1000).empty());
}

TEST(RingMemory, NeverWritesMoreThanWanted) {
    BoardHarness h("dc=1");
    h.configure();
    h.startFreeRun();
    h.advance(1s);
    for (const std::int32_t wanted : {0, 1, 999, 1000}) {
        std::vector<float> buffer(static_cast<std::size_t>(wanted) + 8, -99.0f);
        std::int32_t n = wanted;
        ASSERT_EQ(h.board->getAiSamplingDataEx(h.id, &n, buffer.data()), 0);
        EXPECT_EQ(n, wanted);
        for (std::size_t i = static_cast<std::size_t>(wanted); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], -99.0f) << "wrote past " << wanted;
        }
    }
}

// ---- the end message ----

TEST(EndMessage, PostedOnceToTheWindowGivenAtTheStart) {
    BoardHarness h(stepAt(2000));
    h.configure();
    h.startInspection(1.0f, -1.0f, 500, HWND{7});
    ASSERT_EQ(h.board->setAiEvent(h.id, HWND{8}, AIE_END), 0);  // applies from the next start
    h.advance(1s);
    ASSERT_EQ(h.posts.count(), 1u);
    EXPECT_EQ(h.posts.posts()[0].window, HWND{7});
    EXPECT_EQ(h.posts.posts()[0].message, 0x1002u);

    // Later reads, stops and waiting post nothing more.
    h.read(1000);
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    h.advance(10s);
    EXPECT_EQ(h.posts.count(), 1u);
}

TEST(EndMessage, NotPostedForAStopByCommandNorWithoutTheEventBitNorInFreeRun) {
    struct Row {
        const char* description;
        std::function<void(BoardHarness&)> act;
    };
    const Row rows[] = {
        {"AioStopAi before the trigger",
         [](BoardHarness& h) {
             h.startInspection(1, -1, 500);
             h.advance(100ms);
             ASSERT_EQ(h.board->stopAi(h.id), 0);
         }},
        {"AioStopAi between the trigger and the last sample",
         [](BoardHarness& h) {
             h.startInspection(1, -1, 500);
             h.advance(kPeriod * 2100);
             ASSERT_EQ(h.board->stopAi(h.id), 0);
         }},
        {"re-arming an inspection stops the armed one",
         [](BoardHarness& h) {
             h.startInspection(1, -1, 500);
             h.advance(100ms);
             h.startInspection(1, -1, 500);  // starts at 100 ms: the step is 2000 samples later
             ASSERT_EQ(h.board->stopAi(h.id), 0);
         }},
        {"event mask 0", [](BoardHarness& h) { h.startInspection(1, -1, 500, kWindow, 0); }},
        {"free run with the end event asked for",
         [](BoardHarness& h) {
             ASSERT_EQ(h.board->setAiStopTrigger(h.id, 4), 0);
             ASSERT_EQ(h.board->setAiEvent(h.id, kWindow, AIE_END), 0);
             ASSERT_EQ(h.board->startAi(h.id), 0);
         }},
        {"reset while armed",
         [](BoardHarness& h) {
             h.startInspection(1, -1, 500);
             ASSERT_EQ(h.board->resetDevice(h.id), 0);
         }},
        {"exit while armed",
         [](BoardHarness& h) {
             h.startInspection(1, -1, 500);
             ASSERT_EQ(h.board->exit(h.id), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        BoardHarness h(stepAt(2000));
        h.configure();
        row.act(h);
        h.advance(10s);
        EXPECT_EQ(h.posts.count(), 0u);
    }
}

TEST(EndMessage, AStopJustAfterTheEndBeforeTheThreadRanStillPostsOnce) {
    BoardHarness h(stepAt(2000));
    h.configure();
    h.startInspection(1, -1, 500);
    // Move the clock without letting the board's thread catch up, then stop at once.
    h.clock->advance(1s);
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    h.board->waitForIdle();
    EXPECT_EQ(h.posts.count(), 1u) << "sampling had ended by its condition before the stop";
    EXPECT_EQ(h.read(1000).size(), 1000u);
}

TEST(EndMessage, EveryInspectionThatTripsPostsItsOwnMessage) {
    BoardHarness h(stepAt(2000));
    h.configure();
    for (int i = 1; i <= 3; ++i) {
        h.startInspection(1, -1, 500);
        h.advance(1s);
        EXPECT_EQ(h.posts.count(), static_cast<std::size_t>(i));
    }
}

TEST(EndMessage, ArrivesInRealTimeFromTheBoardsThread) {
    PostRecorder posts;
    std::thread::id poster;
    std::chrono::steady_clock::time_point arrived;
    std::mutex mutex;
    MessagePoster record = [&, inner = posts.poster()](HWND w, UINT m, WPARAM wp, LPARAM lp) {
        {
            std::lock_guard lock(mutex);
            poster = std::this_thread::get_id();
            arrived = std::chrono::steady_clock::now();
        }
        inner(w, m, wp, lp);
    };
    SimulatedBoard board(SimulatedBoardOptions{
        .clock = std::make_shared<SteadyClock>(),
        .poster = record,
        .signalSetting = "dc=0;pulse=5,period=100,width=1,start=0.04995",
        .faultSetting = "",
    });
    char name[] = "AIO000";
    std::int16_t id = -1;
    ASSERT_EQ(board.init(name, &id), 0);
    ASSERT_EQ(board.setAiMemoryType(id, 1), 0);
    ASSERT_EQ(board.setAiSamplingClock(id, 100.0f), 0);
    ASSERT_EQ(board.setAiStopTrigger(id, 5), 0);
    ASSERT_EQ(board.setAiStopOutRangeEx(id, 0, 1, -1, 1), 0);
    ASSERT_EQ(board.setAiStopDelayTimes(id, 100), 0);
    ASSERT_EQ(board.setAiEvent(id, kWindow, AIE_END), 0);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(board.startAi(id), 0);

    ASSERT_TRUE(posts.waitFor(1));
    std::lock_guard lock(mutex);
    EXPECT_NE(poster, std::this_thread::get_id());
    // Not before the last of the 100 samples from the trigger on is due (trigger at 50 ms).
    EXPECT_GE(arrived - before, 50ms + 99 * kPeriod);
    std::int32_t n = 1000;
    float data[1000];
    ASSERT_EQ(board.getAiSamplingDataEx(id, &n, data), 0);
    ASSERT_EQ(n, 600);
    EXPECT_EQ(data[499], 0.0f);
    EXPECT_EQ(data[500], 5.0f);
}

// Calls from a user-interface thread while the board's thread works: run under ThreadSanitizer.
TEST(BoardThreads, CallsFromAnotherThreadWhileTheBoardThreadRuns) {
    PostRecorder posts;
    BoardWatch watch;
    SimulatedBoard board(SimulatedBoardOptions{
        .clock = std::make_shared<SteadyClock>(),
        .poster = posts.poster(),
        // Outside the window from the first sample on: with a delay of 0 or 1 every run ends by
        // its condition at its start, while the other thread reads and sets outputs.
        .signalSetting = "dc=5;noise=0.3,seed=2",
        .faultSetting = "",
        .events = watch.events(),
    });
    char name[] = "AIO000";
    std::int16_t id = -1;
    ASSERT_EQ(board.init(name, &id), 0);
    ASSERT_EQ(board.setAiMemoryType(id, 1), 0);
    ASSERT_EQ(board.setAiSamplingClock(id, 1.0f), 0);
    ASSERT_EQ(board.setAiStopTrigger(id, 5), 0);
    ASSERT_EQ(board.setAiStopOutRangeEx(id, 0, 1.0f, -1.0f, 1), 0);
    ASSERT_EQ(board.setAiEvent(id, kWindow, AIE_END), 0);
    std::size_t tripped = 0;
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            std::int32_t n = 1000;
            float data[1000];
            board.getAiSamplingDataEx(id, &n, data);
            board.outputDoBit(id, static_cast<std::int16_t>(i % 8), 1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(board.stopAi(id), 0);
        ASSERT_EQ(board.setAiStopDelayTimes(id, i % 2), 0);
        ASSERT_EQ(board.startAi(id), 0);
        std::int32_t n = 1000;
        float data[1000];
        ASSERT_EQ(board.getAiSamplingDataEx(id, &n, data), 0);
        if (!watch.isSampling("AIO000")) ++tripped;
    }
    other.join();
    board.waitForIdle();
    EXPECT_EQ(tripped, 200u) << "every run ended by its condition before the next stop";
    EXPECT_EQ(posts.count(), 200u) << "each of them posted exactly once, stopped or not";
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A reader that finds more unchecked samples than it may check under the board's lock (here ten
// seconds at 1 µs of the heaviest signal, far beyond what the board's thread can have checked by
// then) does not compute them while everyone waits: the run is lost, and every read says so with
// the lost-samples code instead of lagging. A stop is taken as ever.
TEST(HeavySignal, ABoardThatCannotKeepUpFailsItsReadsWithTheLostSamplesCode) {
    std::string setting = "dc=1";
    for (std::size_t i = 1; i < kMaxSignalParts; ++i) setting += ";sine=0";
    BoardHarness h(setting);
    h.open();
    h.configure(1.0f);
    h.startInspection(10.0f, -10.0f, 500);
    h.clock->advance(std::chrono::seconds(10));  // no wait: the reader comes at once
    std::int32_t n = 1000;
    std::vector<float> data(1000);
    EXPECT_EQ(h.board->getAiSamplingDataEx(h.id, &n, data.data()), aio_error::kSamplesLost);
    EXPECT_EQ(h.board->getAiSamplingDataEx(h.id, &n, data.data()), aio_error::kSamplesLost);
    EXPECT_EQ(h.board->stopAi(h.id), 0);
}

}  // namespace
}  // namespace quorvel::test
