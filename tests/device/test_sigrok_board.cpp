// The board on libsigrok, against sigrok's real demo device (its patterns in volts, in real
// time): the exact pre/post split checked against the stream itself (early and late triggers, a
// run past the ring's end, a run the device cuts short), the end message, sessions that end with
// stop, reset, exit and a second open, the alarm lines, device strings that open nothing, and a
// device that never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "device/drivers.h"
#include "device/error_codes.h"
#include "device/sigrok_board.h"
#include "platform/text_codec.h"
#include "tests/device/board_harness.h"
#include "tests/device/fake_meter.h"

namespace quorvel::test {
namespace {

using namespace aio_error;

constexpr const char* kSine = "demo:pattern=sine:amplitude=4";

// A sigrok board with a recorder for its end messages, its alarm lines and every sample it was
// streamed (the stream itself, to check the board's blocks against).
class SigrokHarness {
public:
    explicit SigrokHarness(std::string faults = "",
                           std::chrono::milliseconds stallLimit = std::chrono::seconds(2),
                           std::chrono::milliseconds answerLimit = std::chrono::seconds(3)) {
        SigrokBoardOptions options;
        options.answerLimit = answerLimit;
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
    void configure(float clockMicroseconds = 100.0f) {
        configureAsTheProgramDoes(*board, id, clockMicroseconds);
    }

    // `seed`: the demo's random pattern draws from the C library's rand() as it runs; seeded
    // just before the start, the run's values are the same every time.
    void start(std::int16_t stopTrigger, float upper = 10, float lower = -10,
               std::int32_t delay = 0, std::optional<unsigned> seed = std::nullopt) {
        {
            const std::lock_guard guard(mutex_);
            stream_.clear();
        }
        ASSERT_EQ(board->stopAi(id), 0);
        ASSERT_EQ(board->setAiStopTrigger(id, stopTrigger), 0);
        ASSERT_EQ(board->setAiStopOutRangeEx(id, 0, upper, lower, 1), 0);
        ASSERT_EQ(board->setAiStopDelayTimes(id, delay), 0);
        ASSERT_EQ(board->setAiEvent(id, kWindow, stopTrigger == 5 ? AIE_END : 0), 0);
        if (seed) std::srand(*seed);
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

struct SplitRow {
    const char* description;
    const char* device;
    float limit;  // the window is ±limit
    std::int32_t delay;
    float clockMicroseconds;
    std::optional<unsigned> seed;
    std::int64_t earliestTrigger;  // what makes the row the case it describes
};

void PrintTo(const SplitRow& row, std::ostream* os) { *os << row.description; }

class SigrokSplit : public ::testing::TestWithParam<SplitRow> {};

// The block after the end message is the newest 1000 of the samples up to the trigger plus the
// delay: min(T, 1000 − d) before the trigger, d from it on (all of them the last 1000 for a
// delay beyond the block).
TEST_P(SigrokSplit, TheBlockAfterTheEndMessageIsExactlyTheStreamAroundTheTrigger) {
    const SplitRow& row = GetParam();
    SigrokHarness h;
    ASSERT_EQ(h.open(row.device), 0);
    h.configure(row.clockMicroseconds);
    h.start(5, row.limit, -row.limit, row.delay, row.seed);
    ASSERT_TRUE(h.posts.waitFor(1)) << "no end message";

    const std::vector<float> block = h.read(1000);
    const std::vector<float> stream = h.stream();
    const auto outside = [&](float v) { return v > row.limit || v < -row.limit; };
    const auto trigger = static_cast<std::int64_t>(
        std::find_if(stream.begin(), stream.end(), outside) - stream.begin());
    ASSERT_LT(trigger, static_cast<std::int64_t>(stream.size())) << "the stream never tripped";
    EXPECT_GE(trigger, row.earliestTrigger) << "the trigger came earlier than the row needs";
    const std::int64_t end = trigger + row.delay;
    ASSERT_GE(static_cast<std::int64_t>(stream.size()), end);

    const std::int64_t count = std::min<std::int64_t>(end, 1000);
    ASSERT_EQ(static_cast<std::int64_t>(block.size()), count);
    const std::vector<float> expected(stream.begin() + (end - count), stream.begin() + end);
    EXPECT_EQ(block, expected);
    if (row.delay > 0 && row.delay <= 1000) {
        EXPECT_TRUE(outside(block[static_cast<std::size_t>(count - row.delay)]))
            << "the trigger's value first";
    }

    // Stopping ends the session: no second message can come after this.
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    EXPECT_EQ(h.runningSessions(), 0);
    EXPECT_EQ(h.posts.count(), 1u);
    EXPECT_EQ(h.read(1000), block) << "the memory keeps the block";
}

constexpr const char* kRandom = "demo:pattern=random:amplitude=4";
// The ring holds the memory's 262,144 samples and a piece of 16,384 beyond.
constexpr std::int32_t kPastTheRing = 300'000;

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokSplit,
    ::testing::Values(
        SplitRow{"the 4 V sine at ±3 V trips at once, no delay", kSine, 3.0f, 0, 100.0f, {}, 0},
        SplitRow{"the sine, delay 1", kSine, 3.0f, 1, 100.0f, {}, 0},
        SplitRow{"the sine, delay 500", kSine, 3.0f, 500, 100.0f, {}, 0},
        SplitRow{
            "the sine, delay 1000: nothing before the trigger", kSine, 3.0f, 1000, 100.0f, {}, 0},
        SplitRow{"random at ±3.99 V, 30 % before: a late trigger, the pre-trigger part full",
                 kRandom, 3.99f, 700, 100.0f, 1u, 300},
        SplitRow{"random at ±3.99 V, 70 % before: a late trigger, the pre-trigger part full",
                 kRandom, 3.99f, 300, 100.0f, 1u, 700},
        SplitRow{"random at ±3.99 V at 1 MHz with a delay past the ring's end", kRandom, 3.99f,
                 kPastTheRing, 1.0f, 1u, 1}));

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

TEST(SigrokBoard, FreeRunPastTheRingsEndStillReadsTheNewestSamples) {
    SigrokHarness h;
    ASSERT_EQ(h.open(kRandom), 0);
    h.configure(1.0f);
    h.start(4);
    ASSERT_TRUE(h.waitForSamples(2 * kPastTheRing));
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    const std::vector<float> stream = h.stream();
    ASSERT_GT(stream.size(), 2u * kPastTheRing);
    EXPECT_EQ(h.read(1000), std::vector<float>(stream.end() - 1000, stream.end()));
}

// The program initializes again without exit: the string's earlier open ends first, so that a
// device on a bus is free for the new one and nothing piles up.
TEST(SigrokBoard, OpeningAStringAgainEndsItsEarlierSessionAndIdentifier) {
    SigrokHarness h;
    std::vector<std::int16_t> ids;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(h.open(kSine), 0);
        ids.push_back(h.id);
        h.configure();
        h.start(4);
        ASSERT_EQ(h.runningSessions(), 1) << "round " << round;
    }
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        EXPECT_EQ(h.board->stopAi(ids[i]), kInvalidId) << "identifier of round " << i;
    }
    ASSERT_TRUE(h.waitForSamples(500));
    EXPECT_EQ(h.read(10).size(), 10u) << "the last open streams";

    // Another string is another device: both run.
    std::int16_t other = -1;
    std::string name = "demo:pattern=square:amplitude=2";
    ASSERT_EQ(h.board->init(name.data(), &other), 0);
    ASSERT_EQ(h.board->setAiStopTrigger(other, 4), 0);
    ASSERT_EQ(h.board->startAi(other), 0);
    EXPECT_EQ(h.runningSessions(), 2);
    EXPECT_EQ(h.board->stopAi(ids.back()), 0);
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

// The device ends after the trigger, before the delay's samples are in: the run ends with the
// samples that exist, the end message comes, and only then, a stall limit later, reads report
// the loss.
TEST(SigrokBoard, ARunTheDeviceCutsShortAfterItsTriggerStillEndsWithItsMessageAndBlock) {
    constexpr const char* kShort = "demo:pattern=sine:amplitude=4:limit_samples=50";
    {
        SigrokHarness h;
        ASSERT_EQ(h.open(kShort), 0);
        h.configure();
        h.start(5, 3.0f, -3.0f, 500);
        ASSERT_TRUE(h.posts.waitFor(1)) << "no end message for the cut-short run";
        const std::vector<float> stream = h.stream();
        ASSERT_EQ(stream.size(), 50u);
        const auto trigger = std::find_if(stream.begin(), stream.end(),
                                          [](float v) { return v > 3.0f || v < -3.0f; });
        ASSERT_NE(trigger, stream.end());
        EXPECT_GT(trigger - stream.begin() + 500, 50) << "fewer than 500 after the trigger";
        EXPECT_EQ(h.read(1000), stream) << "every sample there is";
        EXPECT_EQ(h.runningSessions(), 0);
        EXPECT_EQ(h.posts.count(), 1u);
    }
    SigrokHarness h("", std::chrono::milliseconds(1));
    ASSERT_EQ(h.open(kShort), 0);
    h.configure();
    h.start(5, 3.0f, -3.0f, 500);
    ASSERT_TRUE(h.posts.waitFor(1)) << "no end message for the cut-short run";
    std::int32_t result = 0;
    for (int i = 0; i < 1'000'000 && result == 0; ++i) {
        float data[10];
        std::int32_t n = 10;
        result = h.board->getAiSamplingDataEx(h.id, &n, data);
        if (result == 0) std::this_thread::yield();
    }
    EXPECT_EQ(result, kSamplesLost) << "after the stall limit, the loss";
    EXPECT_EQ(h.posts.count(), 1u);
}

// The demo device's own sample limit cuts a late trigger's run short: the board counts the
// post-trigger samples the run delivered, so that the header points at the trigger.
TEST(SigrokBoard, ARunCutShortAfterALateTriggerCountsItsPostTriggerSamples) {
    SigrokHarness h;
    ASSERT_EQ(h.open("demo:pattern=random:amplitude=4:limit_samples=1000"), 0);
    h.configure();
    h.start(5, 3.99f, -3.99f, 500, 1u);
    ASSERT_TRUE(h.posts.waitFor(1)) << "no end message for the cut-short run";
    const std::vector<float> stream = h.stream();
    ASSERT_EQ(stream.size(), 1000u);
    const auto trigger = std::find_if(stream.begin(), stream.end(),
                                      [](float v) { return v > 3.99f || v < -3.99f; }) -
                         stream.begin();
    ASSERT_GT(trigger, 500) << "a trigger late enough that the limit cuts the delay short";
    EXPECT_EQ(h.read(1000), stream);
    EXPECT_EQ(h.board->postTriggerCount(h.id), 1000 - trigger);
}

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

// ---- device strings ----

struct BadName {
    std::string device;  // UTF-8; handed over in CP932, as the program does
    std::int32_t code;
    const char* named;  // the text names this (UTF-8)
};

void PrintTo(const BadName& row, std::ostream* os) { *os << '"' << row.device << '"'; }

class SigrokBadName : public ::testing::TestWithParam<BadName> {};

TEST_P(SigrokBadName, FailsWithItsOwnCodeAndATextThatSaysWhat) {
    const BadName& row = GetParam();
    SigrokHarness h;
    EXPECT_EQ(h.open(cp932FromUtf8(row.device).c_str()), row.code);
    EXPECT_EQ(h.id, -1);
    const std::string text = h.errorText(row.code);
    EXPECT_LT(text.size(), kErrorTextSize);
    EXPECT_NE(text.find(cp932FromUtf8(row.named)), std::string::npos) << utf8FromCp932(text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokBadName,
    ::testing::Values(
        BadName{"no-such-driver", kInputDriverNotFound, "no-such-driver"},
        BadName{"デモ", kInputDriverNotFound, "ドライバ\"デモ\""},
        BadName{"", kInputOption, "demo"}, BadName{"demo:amplitude", kInputOption, "amplitude"},
        BadName{"demo:=4", kInputOption, "キー=値"},
        BadName{"demo:bogus=1", kInputOption, "\"bogus\"はsigrokの設定項目ではありません"},
        BadName{"demo:vdiv=1/1", kInputOption, "\"vdiv\"はこのデバイスの設定項目ではありません"},
        BadName{"demo:pattern=nosuch", kInputOption, "\"pattern=nosuch\"の値をこのデバイスは"},
        BadName{"demo:amplitude=loud", kInputOption, "\"amplitude=loud\"の値が正しくありません"},
        BadName{"demo:amplitude=4,5", kInputOption, "\"amplitude=4,5\"の値が正しくありません"},
        BadName{"demo:averaging=banana", kInputOption, "\"averaging=banana\"の値が正しく"},
        BadName{"demo:limit_samples=-1", kInputOption, "\"limit_samples=-1\"の値が正しく"},
        BadName{"demo:amplitude=4:amplitude=3", kInputOption, "\"amplitude\"が二度"},
        BadName{"demo: amplitude=4:amplitude =3", kInputOption, "\"amplitude\"が二度"},
        BadName{"demo:samplerate=100", kInputOption, "サンプリングクロック"},
        BadName{"demo:pattern=" + std::string(250, 'x'), kInputOption, "長すぎます"},
        BadName{"demo:analog_channels=0", kInputNoAnalogChannel, "demo"},
        BadName{"hantek-6xxx", kInputNotFound, "hantek-6xxx"}));

// What opens, and opens the same way: blanks around the parts go, numbers read in the C locale
// whatever the process's, truth values in their usual spellings.
struct GoodName {
    const char* description;
    const char* device;
    float peak;  // volts the stream reaches
};

void PrintTo(const GoodName& row, std::ostream* os) { *os << row.description; }

class SigrokGoodName : public ::testing::TestWithParam<GoodName> {};

TEST_P(SigrokGoodName, OpensWithTheValuesItNames) {
    const GoodName& row = GetParam();
    SigrokHarness h;
    ASSERT_EQ(h.open(row.device), 0) << utf8FromCp932(h.errorText(kInputOption));
    h.configure();
    h.start(4);
    ASSERT_TRUE(h.waitForSamples(500));
    ASSERT_EQ(h.board->stopAi(h.id), 0);
    const std::vector<float> stream = h.stream();
    EXPECT_NEAR(*std::max_element(stream.begin(), stream.end()), row.peak, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokGoodName,
    ::testing::Values(GoodName{"plain", "demo:pattern=square:amplitude=4.5", 4.5f},
                      GoodName{"blanks on both sides of every part",
                               " demo : pattern = square : amplitude = 4.5 ", 4.5f},
                      GoodName{"a truth value spelled out",
                               "demo:pattern=square:amplitude=2.25:averaging=off", 2.25f}));

// Under a desktop locale with a decimal comma the string reads as it does anywhere else.
TEST(SigrokNames, NumbersReadTheSameUnderALocaleWithADecimalComma) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvel-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string make =
        "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0)
        << "localedef could not build de_DE.UTF-8 (the locales package has its sources)";
    ::setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    std::int32_t dotted = -1, comma = -1;
    {
        SigrokHarness h;
        dotted = h.open("demo:amplitude=4.5");
        comma = h.open("demo:pattern=square:amplitude=4,5");
    }
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(dotted, 0);
    EXPECT_EQ(comma, kInputOption);
}

// ---- a device that never answers ----

// A port that takes connections and never says a word: the kernel completes them in the
// listen queue.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            close();
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    // Closing resets the waiting connections: the scan behind them fails at last.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(SigrokSilentDevice, InitGivesUpAtTheAnswerLimitAndTheLateScanLeavesTheBoardSound) {
    using namespace std::chrono_literals;
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    const std::string silent = "rigol-ds:conn=tcp-raw/127.0.0.1/" + std::to_string(listener.port());
    SigrokHarness h("", 2s, 300ms);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(h.open(silent.c_str()), kInputNotFound);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s) << "the wait has a bound";
    EXPECT_NE(h.errorText(kInputNotFound).find(cp932FromUtf8("時間内に応答しません")),
              std::string::npos)
        << utf8FromCp932(h.errorText(kInputNotFound));
    EXPECT_EQ(h.id, -1);

    // Meanwhile other devices open and stream.
    ASSERT_EQ(h.open(kSine), 0);
    h.configure();
    h.start(4);
    ASSERT_TRUE(h.waitForSamples(100));

    // The silent device goes; the scan still under way fails and cleans up after itself, and
    // the next try of the string gets the plain answer.
    listener.close();
    ASSERT_EQ(h.board->exit(h.id), 0);
    ASSERT_TRUE(h.board->waitForDeviceThreads(10s));
    EXPECT_EQ(h.open(silent.c_str()), kInputNotFound);
    EXPECT_EQ(h.errorText(kInputNotFound).find(cp932FromUtf8("時間内")), std::string::npos)
        << utf8FromCp932(h.errorText(kInputNotFound));
}

TEST(SigrokSilentDevice, AWaitThatEndsAtOnceAbandonsTheOpen) {
    // A device that cannot answer, so that the open is still under way when the wait ends (a
    // device that opens at once may finish first, and is then used).
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    std::string name = "rigol-ds:conn=tcp-raw/127.0.0.1/" + std::to_string(listener.port());
    SigrokBoardOptions options;
    std::chrono::milliseconds limitSeen{0};
    options.waitForDevice = [&](const auto&, std::chrono::milliseconds limit) {
        limitSeen = limit;
        return false;  // as when the program is ending during the wait
    };
    SigrokBoard board(std::move(options));
    std::int16_t id = -1;
    EXPECT_EQ(board.init(name.data(), &id), kInputNotFound);
    EXPECT_EQ(limitSeen, std::chrono::seconds(3)) << "the default bound";
    EXPECT_EQ(id, -1);
    listener.close();  // the abandoned scan fails and cleans up on its own thread
}

// ---- an instrument that stops answering ----

// Entries of a directory of /proc/self: the process's threads or its descriptors. Once the
// board's threads are done (waitForDeviceThreads), the system takes a moment to retire them; a
// count taken before may still hold one of an earlier test on its way out.
std::size_t entries(const char* dir) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++n;
    }
    return n;
}
std::size_t entriesWhenSettled(const char* dir, std::size_t atMost) {
    std::size_t n = entries(dir);
    for (int i = 0; i < 100'000 && n > atMost; ++i) {
        std::this_thread::yield();
        n = entries(dir);
    }
    return n;
}

using SteadyTime = std::chrono::steady_clock;

std::chrono::milliseconds since(SteadyTime::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyTime::now() - begin);
}

// The meter falls silent at one step; the call that meets it gives up at the answer limit with
// a text naming the device and the step, and the release that follows ends within its own
// bound, whatever the meter does. Once the meter's connection goes, nothing of it is left.
struct HangRow {
    const char* description;
    bool silentAtIdentification;
    bool streamsFirst;        // free run is under way when the meter falls silent
    bool readsUntilLoss;      // reads go on until they report the loss before the stop
    const char* hangingCall;  // "init", "start" or "stop"
    std::int32_t code;
    const char* step;  // the text names it (UTF-8)
};

void PrintTo(const HangRow& row, std::ostream* os) { *os << row.description; }

class SigrokHang : public ::testing::TestWithParam<HangRow> {};

TEST_P(SigrokHang, TheCallThatMeetsTheSilenceGivesUpInTimeAndTheReleaseEndsInTime) {
    using namespace std::chrono_literals;
    const HangRow& row = GetParam();
    FakeMeter meter({.silentAtIdentification = row.silentAtIdentification});
    ASSERT_NE(meter.port(), 0);
    const std::string device = meter.device();
    constexpr auto kAnswer = 500ms;
    constexpr auto kBound = kAnswer + 2s;  // the limit, and room for a busy machine
    SigrokHarness h("", 300ms, kAnswer);

    auto begin = SteadyTime::now();
    const std::int32_t opened = h.open(device.c_str());
    if (std::string_view(row.hangingCall) == "init") {
        EXPECT_EQ(opened, row.code);
        EXPECT_LT(since(begin), kBound);
    } else {
        ASSERT_EQ(opened, 0) << utf8FromCp932(h.errorText(opened));
        h.configure(1e6f);  // one sample a second: any meter keeps up
        if (row.streamsFirst) {
            h.start(4);
            ASSERT_TRUE(h.waitForSamples(3));
        }
        meter.fallSilent();
        if (row.readsUntilLoss) {
            std::int32_t result = 0;
            for (int i = 0; i < 10'000'000 && result == 0; ++i) {
                float data[10];
                std::int32_t n = 10;
                result = h.board->getAiSamplingDataEx(h.id, &n, data);
                if (result == 0) std::this_thread::yield();
            }
            EXPECT_EQ(result, kSamplesLost);
        }
        begin = SteadyTime::now();
        const std::int32_t result = std::string_view(row.hangingCall) == "start"
                                        ? h.board->startAi(h.id)
                                        : h.board->stopAi(h.id);
        EXPECT_EQ(result, row.code);
        EXPECT_LT(since(begin), kBound);
    }
    const std::string text = utf8FromCp932(h.errorText(row.code));
    for (const std::string& part :
         {device, std::string("時間内に応答しません"), std::string(row.step)}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    if (std::string_view(row.hangingCall) == "start") {
        EXPECT_EQ(h.board->startAi(h.id), kInputFailed) << "no second session beside it";
        EXPECT_NE(utf8FromCp932(h.errorText(kInputFailed)).find("前の取り込みからまだ応答しません"),
                  std::string::npos);
    }

    begin = SteadyTime::now();
    if (opened == 0) h.board->exit(h.id);  // its result is not examined, as the program does
    EXPECT_LT(since(begin), 2s) << "the release has a bound of its own";

    meter.close();
    EXPECT_TRUE(h.board->waitForDeviceThreads(10s)) << "the meter's threads end once it goes";
    EXPECT_EQ(h.runningSessions(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokHang,
    ::testing::Values(HangRow{"silent at identification", true, false, false, "init",
                              kInputNotFound, "秒待ちました"},
                      HangRow{"silent at the acquisition start", false, false, false, "start",
                              kInputFailed, "取り込み開始"},
                      HangRow{"silent mid-stream: the reads report the loss, then the stop waits",
                              false, true, true, "stop", kInputFailed, "取り込み停止"},
                      HangRow{"silent just before the stop", false, true, false, "stop",
                              kInputFailed, "取り込み停止"}));

// A silent meter holds nothing: a second initialization of its string while the first still
// waits is answered at once, with no new thread, and another meter of the same driver opens and
// streams meanwhile. Once the silent one answers at last, or its connection goes, threads and
// descriptors are back to their count.
class SigrokSilentMeter : public ::testing::TestWithParam<bool> {};

TEST_P(SigrokSilentMeter, HoldsNeitherItsStringNorItsDriver) {
    using namespace std::chrono_literals;
    const bool answersAtLast = GetParam();
    SigrokHarness h("", 2s, 300ms);
    FakeMeter working;
    // A run first: what the process makes once for good (GLib's default context) is not counted.
    const auto streamOnce = [&] {
        ASSERT_EQ(h.open(working.device().c_str()), 0)
            << utf8FromCp932(h.errorText(kInputNotFound));
        h.configure(1e6f);
        h.start(4);
        EXPECT_TRUE(h.waitForSamples(3)) << "the other meter streams";
        EXPECT_EQ(h.board->exit(h.id), 0);
    };
    streamOnce();
    ASSERT_TRUE(h.board->waitForDeviceThreads(10s));
    const std::size_t threadsBefore = entries("/proc/self/task");
    const std::size_t filesBefore = entries("/proc/self/fd");
    auto silent = std::make_unique<FakeMeter>(FakeMeterSetup{.silentAtIdentification = true});
    const std::string silentDevice = silent->device();
    ASSERT_EQ(h.open(silentDevice.c_str()), kInputNotFound);

    const std::size_t threadsWaiting = entries("/proc/self/task");
    for (int press = 0; press < 20; ++press) {
        const auto begin = SteadyTime::now();
        ASSERT_EQ(h.open(silentDevice.c_str()), kInputNotFound);
        EXPECT_LT(since(begin), 250ms) << "answered at once, not after another wait";
    }
    EXPECT_LE(entries("/proc/self/task"), threadsWaiting) << "20 presses added no thread";
    const std::string text = utf8FromCp932(h.errorText(kInputNotFound));
    EXPECT_NE(text.find("前の初期化処理がまだ応答を待っています"), std::string::npos) << text;

    streamOnce();  // the same driver on another connection, while the silent one waits

    if (answersAtLast) {
        // The open given up on finishes, then closes what it opened on its own.
        silent->answerIdentification();
        ASSERT_TRUE(h.board->waitForDeviceThreads(10s));
        silent.reset();  // its own threads and descriptors, not the board's
    } else {
        silent.reset();  // its connection goes: the waiting scan fails
        ASSERT_TRUE(h.board->waitForDeviceThreads(10s));
    }
    EXPECT_LE(entriesWhenSettled("/proc/self/task", threadsBefore), threadsBefore);
    EXPECT_LE(entriesWhenSettled("/proc/self/fd", filesBefore), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(Endings, SigrokSilentMeter, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ItAnswersAtLast" : "ItsConnectionGoes";
                         });

// ---- the rate the device delivers ----

// After the open the board knows the rate the device delivers: the rate it can be set to, or
// for a device without a rate setting (a bench multimeter) the readings a second it brought
// within the open's bound. A device short of the clock by more than 5 % is refused when the
// clock is set, with both rates named; within that, the rate is there for the archive.
struct RateRow {
    const char* description;
    std::chrono::microseconds meterPeriod;  // 0: the demo device (it has a rate setting)
    float clockMicroseconds;
    std::int32_t code;
    const char* text;     // in the refusal's text (UTF-8)
    double deliveredLow;  // deliveredRateHz() within [low, high] when accepted
    double deliveredHigh;
};

void PrintTo(const RateRow& row, std::ostream* os) { *os << row.description; }

class SigrokRate : public ::testing::TestWithParam<RateRow> {};

TEST_P(SigrokRate, ADeviceShortOfTheClockIsRefusedWithBothRates) {
    using namespace std::chrono_literals;
    const RateRow& row = GetParam();
    std::unique_ptr<FakeMeter> meter;
    std::string device = kSine;
    if (row.meterPeriod.count() > 0) {
        meter = std::make_unique<FakeMeter>(FakeMeterSetup{.readingPeriod = row.meterPeriod});
        device = meter->device();
    }
    SigrokHarness h;
    ASSERT_EQ(h.open(device.c_str()), 0) << utf8FromCp932(h.errorText(kInputNotFound));
    const std::int32_t result = h.board->setAiSamplingClock(h.id, row.clockMicroseconds);
    EXPECT_EQ(result, row.code);
    if (row.code != 0) {
        const std::string text = utf8FromCp932(h.errorText(row.code));
        EXPECT_NE(text.find(row.text), std::string::npos) << text;
    } else {
        const auto delivered = h.board->deliveredRateHz(h.id);
        ASSERT_TRUE(delivered.has_value());
        EXPECT_GE(*delivered, row.deliveredLow);
        EXPECT_LE(*delivered, row.deliveredHigh);
    }
    EXPECT_EQ(h.board->exit(h.id), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SigrokRate,
    ::testing::Values(RateRow{"a meter at 5 readings a second, the program's 10 kHz", 200ms, 100.0f,
                              kInputNoAnalogChannel,
                              "は毎秒5回までしか測れません（必要：毎秒10000回）", 0, 0},
                      RateRow{"the same meter at a clock of 2 readings a second", 200ms, 500'000.0f,
                              0, "", 4.0, 6.0},
                      RateRow{"a meter at 20 readings a second asked for 25", 50ms, 40'000.0f,
                              kInputNoAnalogChannel, "回までしか測れません（必要：毎秒25回）", 0,
                              0},
                      RateRow{"the demo device is set to the clock's rate", 0ms, 100.0f, 0, "",
                              10'000.0, 10'000.0}));

}  // namespace
}  // namespace quorvel::test
