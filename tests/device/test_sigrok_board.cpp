// The board on libsigrok, against sigrok's real demo device (its patterns in volts, in real
// time): the exact pre/post split checked against the stream itself, the end message, sessions
// that end with stop, reset and exit, the alarm lines, and names that open nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/drivers.h"
#include "device/error_codes.h"
#include "device/sigrok_board.h"
#include "platform/text_codec.h"
#include "tests/device/board_harness.h"

namespace quorvel::test {
namespace {

using namespace aio_error;

constexpr const char* kSine = "demo:pattern=sine:amplitude=4";

// A sigrok board with a recorder for its end messages, its alarm lines and every sample it was
// streamed (the stream itself, to check the board's blocks against).
class SigrokHarness {
public:
    explicit SigrokHarness(std::string faults = "",
                           std::chrono::milliseconds stallLimit = std::chrono::seconds(2)) {
        SigrokBoardOptions options;
        options.poster = posts.poster();
        options.faultSetting = std::move(faults);
        options.stallLimit = stallLimit;
        options.outputLine = [this](const std::string& line) {
            const std::lock_guard guard(mutex_);
            lines_.push_back(line);
        };
        options.sessionStarted = [this](double rate) {
            const std::lock_guard guard(mutex_);
            ++sessions_;
            rate_ = rate;
        };
        options.sessionEnded = [this] {
            const std::lock_guard guard(mutex_);
            --sessions_;
        };
        options.sampleTap = [this](const float* values, std::size_t n) {
            {
                const std::lock_guard guard(mutex_);
                stream_.insert(stream_.end(), values, values + n);
            }
            arrived_.notify_all();
        };
        board = std::make_unique<SigrokBoard>(std::move(options));
    }

    std::int32_t open(const char* device) {
        std::string name = device;
        return board->init(name.data(), &id);
    }

    // What the program's initialization does.
    void configure() { configureAsTheProgramDoes(*board, id); }

    void start(std::int16_t stopTrigger, float upper = 10, float lower = -10,
               std::int32_t delay = 0) {
        {
            const std::lock_guard guard(mutex_);
            stream_.clear();
        }
        ASSERT_EQ(board->stopAi(id), 0);
        ASSERT_EQ(board->setAiStopTrigger(id, stopTrigger), 0);
        ASSERT_EQ(board->setAiStopOutRangeEx(id, 0, upper, lower, 1), 0);
        ASSERT_EQ(board->setAiStopDelayTimes(id, delay), 0);
        ASSERT_EQ(board->setAiEvent(id, kWindow, stopTrigger == 5 ? AIE_END : 0), 0);
        ASSERT_EQ(board->startAi(id), 0);
    }

    std::vector<float> read(std::int32_t wanted = 1000) {
        std::vector<float> data(static_cast<std::size_t>(wanted));
        std::int32_t n = wanted;
        EXPECT_EQ(board->getAiSamplingDataEx(id, &n, data.data()), 0);
        data.resize(static_cast<std::size_t>(std::clamp(n, 0, wanted)));
        return data;
    }

    // Waits (generously) until the stream has brought `n` samples.
    bool waitForSamples(std::size_t n) {
        std::unique_lock guard(mutex_);
        return arrived_.wait_for(guard, 10s, [&] { return stream_.size() >= n; });
    }

    std::vector<float> stream() const {
        const std::lock_guard guard(mutex_);
        return stream_;
    }
    // Sessions started and not yet ended: their threads are still running.
    int runningSessions() const {
        const std::lock_guard guard(mutex_);
        return sessions_;
    }
    double sampleRate() const {
        const std::lock_guard guard(mutex_);
        return rate_;
    }
    std::vector<std::string> lines() const {
        const std::lock_guard guard(mutex_);
        return lines_;
    }
    std::string errorText(std::int32_t code) {
        char text[kErrorTextSize];
        EXPECT_EQ(board->getErrorString(code, text), 0);
        return text;
    }

    PostRecorder posts;
    std::unique_ptr<SigrokBoard> board;
    std::int16_t id = -1;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<float> stream_;
    std::vector<std::string> lines_;
    int sessions_ = 0;
    double rate_ = 0.0;
};

// ---- the split ----

class SigrokSplit : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SigrokSplit, TheBlockAfterTheEndMessageIsExactlyTheStreamAroundTheTrigger) {
    const std::int32_t delay = GetParam();
    SigrokHarness h;
    ASSERT_EQ(h.open(kSine), 0);
    h.configure();
    h.start(5, 3.0f, -3.0f, delay);
    ASSERT_TRUE(h.posts.waitFor(1)) << "no end message";

    const std::vector<float> block = h.read(1000);
    const std::vector<float> stream = h.stream();
    const auto outside = [](float v) { return v > 3.0f || v < -3.0f; };
    const auto trigger = static_cast<std::int64_t>(
        std::find_if(stream.begin(), stream.end(), outside) - stream.begin());
    ASSERT_LT(trigger, static_cast<std::int64_t>(stream.size())) << "the sine never left ±3 V";
    ASSERT_GE(static_cast<std::int64_t>(stream.size()), trigger + delay);

    const std::int64_t before = std::min<std::int64_t>(trigger, 1000 - delay);
    ASSERT_EQ(static_cast<std::int64_t>(block.size()), before + delay);
    const std::vector<float> expected(stream.begin() + (trigger - before),
                                      stream.begin() + (trigger + delay));
    EXPECT_EQ(block, expected);
    if (delay > 0) {
        EXPECT_TRUE(outside(block[static_cast<std::size_t>(before)]))
            << "the trigger's value first";
    }

    // Stopping ends the session: no second message can come after this.
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    EXPECT_EQ(h.runningSessions(), 0);
    EXPECT_EQ(h.posts.count(), 1u);
    EXPECT_EQ(h.read(1000), block) << "the memory keeps the block";
}

INSTANTIATE_TEST_SUITE_P(Delays, SigrokSplit, ::testing::Values(0, 1, 500, 1000));

// ---- free run and the sessions ----

TEST(SigrokBoard, FreeRunDeliversTheNewestSamplesAndStopEndsTheSession) {
    SigrokHarness h;
    ASSERT_EQ(h.open(kSine), 0);
    h.configure();
    EXPECT_EQ(h.sampleRate(), 0.0);
    h.start(4);
    EXPECT_EQ(h.runningSessions(), 1);
    EXPECT_EQ(h.sampleRate(), 10'000.0) << "a clock of 100 µs is 10 kHz";
    ASSERT_TRUE(h.waitForSamples(1500));
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    EXPECT_EQ(h.runningSessions(), 0);

    const std::vector<float> stream = h.stream();
    EXPECT_EQ(h.read(1000), std::vector<float>(stream.end() - 1000, stream.end()));
    const auto [low, high] = std::minmax_element(stream.begin(), stream.end());
    EXPECT_NEAR(*high, 4.0f, 0.5f) << "the amplitude setting reached the analog channel";
    EXPECT_NEAR(*low, -4.0f, 0.5f);
    EXPECT_EQ(h.posts.count(), 0u) << "free run posts nothing";
}

TEST(SigrokBoard, ResetAndExitEndTheSessionAndExitClosesTheIdentifier) {
    SigrokHarness h;
    ASSERT_EQ(h.open(kSine), 0);
    h.configure();
    h.start(4);
    ASSERT_EQ(h.board->resetDevice(h.id), 0);
    EXPECT_EQ(h.runningSessions(), 0);
    h.configure();
    h.start(4);
    ASSERT_EQ(h.board->exit(h.id), 0);
    EXPECT_EQ(h.runningSessions(), 0);
    EXPECT_EQ(h.board->stopAi(h.id), kInvalidId);
    ASSERT_EQ(h.open(kSine), 0) << "the device opens again";
}

// A stream with a hole makes every block a guess: reads say so instead.
struct LossRow {
    const char* description;
    const char* device;
    std::chrono::milliseconds stallLimit;
};

void PrintTo(const LossRow& row, std::ostream* os) { *os << row.description; }

class SigrokLoss : public ::testing::TestWithParam<LossRow> {};

TEST_P(SigrokLoss, ReadsFailInsteadOfGuessingAndNoEndMessageComes) {
    const LossRow& row = GetParam();
    SigrokHarness h("", row.stallLimit);
    ASSERT_EQ(h.open(row.device), 0);
    h.configure();
    h.start(5, 5.0f, -5.0f, 500);  // never trips: the run can only end by losing samples
    ASSERT_TRUE(h.waitForSamples(500));
    std::int32_t result = 0;
    for (int i = 0; i < 1'000'000 && result == 0; ++i) {
        float data[10];
        std::int32_t n = 10;
        result = h.board->getAiSamplingDataEx(h.id, &n, data);
        if (result == 0) std::this_thread::yield();
    }
    EXPECT_EQ(result, kSamplesLost);
    EXPECT_NE(h.errorText(kSamplesLost).find(cp932FromUtf8("失われ")), std::string::npos);
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    EXPECT_EQ(h.runningSessions(), 0);
    EXPECT_EQ(h.posts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokLoss,
    ::testing::Values(LossRow{"the device ends the acquisition on its own",
                              "demo:pattern=sine:amplitude=4:limit_samples=500",
                              std::chrono::seconds(2)},
                      LossRow{"nothing arrives for longer than the stall limit", kSine,
                              std::chrono::milliseconds(1)}));

TEST(SigrokBoard, FaultInjectionWorksOnThisBoardToo) {
    SigrokHarness h("AioStartAi=777;AioGetAiSamplingDataEx=778@2");
    ASSERT_EQ(h.open(kSine), 0);
    h.configure();
    ASSERT_EQ(h.board->setAiStopTrigger(h.id, 4), 0);
    EXPECT_EQ(h.board->startAi(h.id), 777);
    EXPECT_EQ(h.runningSessions(), 0) << "a faulted start starts nothing";
    float data[4];
    std::int32_t n = 4;
    EXPECT_EQ(h.board->getAiSamplingDataEx(h.id, &n, data), 0);
    EXPECT_EQ(h.board->getAiSamplingDataEx(h.id, &n, data), 778);
}

// ---- output bits ----

TEST(SigrokBoard, EachLevelChangeOfAnOutputBitIsOneLine) {
    SigrokHarness h;
    ASSERT_EQ(h.open(kSine), 0);
    ASSERT_EQ(h.board->outputDoBit(h.id, 0, 1), 0);
    ASSERT_EQ(h.board->outputDoBit(h.id, 0, 1), 0);  // no change, no line
    ASSERT_EQ(h.board->outputDoBit(h.id, 3, 1), 0);
    ASSERT_EQ(h.board->outputDoBit(h.id, 0, 0), 0);
    ASSERT_EQ(h.board->resetDevice(h.id), 0);  // clears bit 3
    EXPECT_EQ(h.board->outputDoBit(h.id, 8, 1), kInvalidBit);
    EXPECT_EQ(h.lines(),
              (std::vector<std::string>{"alarm bit 0: level 1", "alarm bit 3: level 1",
                                        "alarm bit 0: level 0", "alarm bit 3: level 0"}));
}

// ---- names that open nothing ----

struct BadName {
    const char* device;
    std::int32_t code;
    const char* named;  // the text names this
};

void PrintTo(const BadName& row, std::ostream* os) { *os << '"' << row.device << '"'; }

class SigrokBadName : public ::testing::TestWithParam<BadName> {};

TEST_P(SigrokBadName, FailsWithItsOwnCodeAndATextThatSaysWhat) {
    const BadName& row = GetParam();
    SigrokHarness h;
    EXPECT_EQ(h.open(row.device), row.code);
    EXPECT_EQ(h.id, -1);
    const std::string text = h.errorText(row.code);
    EXPECT_LT(text.size(), kErrorTextSize);
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokBadName,
    ::testing::Values(BadName{"no-such-driver", kInputDriverNotFound, "no-such-driver"},
                      BadName{"", kInputOption, "demo"},
                      BadName{"demo:amplitude", kInputOption, "amplitude"},
                      BadName{"demo:bogus=1", kInputOption, "bogus"},
                      BadName{"demo:pattern=nosuch", kInputOption, "pattern=nosuch"},
                      BadName{"demo:amplitude=loud", kInputOption, "amplitude=loud"},
                      BadName{"demo:analog_channels=0", kInputNoAnalogChannel, "demo"},
                      BadName{"hantek-6xxx", kInputNotFound, "hantek-6xxx"}));

// ---- the driver table ----

TEST(Drivers, EveryKnownNameMakesItsDriverAndAnUnknownOneFailsAtInitNamingTheKnownOnes) {
    std::vector<std::string> names;
    for (const DriverEntry& entry : knownDrivers()) names.emplace_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"simulated", "sigrok"}));
    EXPECT_NE(dynamic_cast<SigrokBoard*>(makeDriver("sigrok").get()), nullptr);
    EXPECT_NE(dynamic_cast<SimulatedBoard*>(makeDriver("").get()), nullptr) << "the default";

    const auto unknown = makeDriver("nidaq");
    char name[] = "AIO000";
    std::int16_t id = -1;
    EXPECT_EQ(unknown->init(name, &id), kUnknownDriver);
    EXPECT_EQ(id, -1);
    char text[kErrorTextSize];
    ASSERT_EQ(unknown->getErrorString(kUnknownDriver, text), 0);
    const std::string s = text;
    for (const char* part : {"QUORVEL_DRIVER", "\"nidaq\"", "simulated, sigrok"}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << " in " << s;
    }
}

}  // namespace
}  // namespace quorvel::test
