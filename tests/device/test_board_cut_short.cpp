// The board core with a source that the test feeds by hand: a run whose source ends or stalls
// after the trigger, before the delay's samples are in, ends with the samples that exist (its end
// message, its shorter block), and reports the loss only once the source says so; before the
// trigger the loss is reported at once.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "device/aio.h"
#include "device/board_core.h"
#include "device/error_codes.h"
#include "tests/device/board_harness.h"

namespace quorvel::test {
namespace {

using namespace aio_error;
using Duration = Clock::Duration;

// Samples as the test appends them; lost once told so, and after a cut-short end 1 s later.
struct FedStream final : SampleStream {
    std::vector<float> values;
    bool lost = false;
    std::optional<Duration> cutAt;

    std::int64_t acquired(Duration) override { return static_cast<std::int64_t>(values.size()); }
    std::int64_t findOutside(std::int64_t first, std::int64_t count, float upper,
                             float lower) override {
        const auto end = std::min<std::int64_t>(first + count, acquired({}));
        for (std::int64_t i = first; i < end; ++i) {
            const float v = values[static_cast<std::size_t>(i)];
            if (v > upper || v < lower) return i;
        }
        return -1;
    }
    void read(std::int64_t first, std::size_t count, float* out) override {
        for (std::size_t k = 0; k < count; ++k)
            out[k] = values[static_cast<std::size_t>(first) + k];
    }
    std::int32_t failure(Duration now) override {
        if (cutAt) return now - *cutAt >= std::chrono::seconds(1) ? kSamplesLost : kSuccess;
        return lost ? kSamplesLost : kSuccess;
    }
    void cutShort(Duration now) override { cutAt = now; }
};

class FedBoard final : public BoardCore {
public:
    FedBoard(std::shared_ptr<ManualClock> clock, MessagePoster poster)
        : BoardCore(BoardCoreOptions{
              .clock = std::move(clock), .poster = std::move(poster), .faultSetting = ""}) {}
    FedStream* stream = nullptr;  // the current run's; the core owns it

private:
    Device* openDevice(const std::string& name, std::int32_t&) override {
        const auto guard = lock();
        return &addDevice(name);
    }
    std::int32_t startStream(Device&, const RunSettings&,
                             std::shared_ptr<SampleStream>& out) override {
        auto made = std::make_unique<FedStream>();
        stream = made.get();
        out = std::move(made);
        return kSuccess;
    }
};

struct Fed {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    PostRecorder posts;
    FedBoard board{clock, posts.poster()};
    std::int16_t id = -1;

    Fed() {
        char name[] = "fed";
        EXPECT_EQ(board.init(name, &id), 0);
        configureAsTheProgramDoes(board, id);
        EXPECT_EQ(board.setAiStopTrigger(id, 5), 0);
        EXPECT_EQ(board.setAiStopOutRangeEx(id, 0, 1.0f, -1.0f, 1), 0);
        EXPECT_EQ(board.setAiStopDelayTimes(id, 500), 0);
        EXPECT_EQ(board.setAiEvent(id, kWindow, AIE_END), 0);
        EXPECT_EQ(board.startAi(id), 0);
    }
    // Samples 0..n-1, inside the window but sample `trigger` (if any).
    void feed(int n, std::optional<int> trigger) {
        for (int i = 0; i < n; ++i) board.stream->values.push_back(i == trigger ? 2.0f : 0.5f);
    }
    std::int32_t read(std::vector<float>& out) {
        out.assign(1000, 0.0f);
        std::int32_t n = 1000;
        const std::int32_t rc = board.getAiSamplingDataEx(id, &n, out.data());
        out.resize(static_cast<std::size_t>(rc == 0 ? n : 0));
        return rc;
    }
};

TEST(CutShort, ALossAfterTheTriggerEndsTheRunWithTheSamplesThatExistThenReportsIt) {
    Fed f;
    f.feed(800, 700);  // the trigger at 700, 99 of the delay's 500 samples
    std::vector<float> block;
    ASSERT_EQ(f.read(block), 0);
    EXPECT_EQ(f.posts.count(), 0u) << "still sampling";
    f.board.stream->lost = true;  // the source stalls or ends
    ASSERT_EQ(f.read(block), 0) << "the loss after the trigger ends the run instead";
    EXPECT_EQ(f.posts.count(), 1u) << "the end message";
    ASSERT_EQ(block.size(), 800u);
    EXPECT_EQ(block[700], 2.0f) << "the trigger where it was";
    EXPECT_EQ(f.board.postTriggerCount(f.id), 100) << "the trigger's sample and 99 after it";
    f.feed(100, std::nullopt);  // nothing more is stored
    std::vector<float> again;
    ASSERT_EQ(f.read(again), 0);
    EXPECT_EQ(again, block);
    f.clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(f.read(again), kSamplesLost) << "once the source says so";
    EXPECT_EQ(f.posts.count(), 1u);
}

TEST(CutShort, ALossBeforeTheTriggerIsReportedAtOnceAndPostsNothing) {
    Fed f;
    f.feed(300, std::nullopt);
    f.board.stream->lost = true;
    std::vector<float> block;
    EXPECT_EQ(f.read(block), kSamplesLost);
    EXPECT_EQ(f.posts.count(), 0u);
    EXPECT_EQ(f.board.postTriggerCount(f.id), std::nullopt) << "no trigger, no count";
}

TEST(CutShort, ARunThatEndedByItsConditionKeepsItsBlockWhateverTheSourceDoesLater) {
    Fed f;
    f.feed(1300, 700);  // the trigger at 700, all 500 after it in
    std::vector<float> block;
    ASSERT_EQ(f.read(block), 0);
    EXPECT_EQ(f.posts.count(), 1u);
    f.board.stream->lost = true;
    std::vector<float> again;
    ASSERT_EQ(f.read(again), 0);
    EXPECT_EQ(again, block);
    EXPECT_EQ(block.size(), 1000u);
    EXPECT_EQ(f.board.postTriggerCount(f.id), 500) << "all the delay's samples";
}

}  // namespace
}  // namespace quorvel::test
