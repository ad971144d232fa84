// The signal model and its setting: parts in volts and seconds, seeds, playback, malformed
// settings, and the default the program starts with.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>

#include "device/cp932.h"
#include "device/error_codes.h"
#include "device/signal.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"
#include "tests/device/board_harness.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {
namespace {

// Parses a setting and returns `count` samples from sample number `first`, at 10 kHz unless told
// otherwise and held within ±10.24 V. A setting that doesn't parse marks the test failed but still
// gives back `count` zeros, so callers may take `v[0]` or `front()` without a check, provided they
// asked for at least one sample.
std::vector<float> sample(const std::string& setting, std::int64_t first, std::size_t count,
                          double periodSeconds = 1e-4) {
    const auto parsed = parseSignalSetting(setting);
    EXPECT_TRUE(parsed.signal) << parsed.problem;
    std::vector<float> out(count);
    if (parsed.signal) {
        parsed.signal->fill(first, count, periodSeconds, -10.24, 10.24, out.data());
    }
    return out;
}

// Owns a file in the system's temporary folder for the length of a test. The process id keeps test
// programs running side by side apart, and the counter keeps several files of one process apart.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        path_ = std::filesystem::temp_directory_path() /
                ("quorvel_signal_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) +
                 ".csv");
        // The unnamed stream is closed at the end of this statement, so the bytes are on file
        // before the constructor returns. Binary mode keeps CR LF and CP932 bytes as given.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// ---- parts ----

struct PartRow {
    const char* description;
    std::string setting;
    double periodSeconds;
    // A sample number, not a time: the moment looked at is index × periodSeconds, so 4000 at 1e-3
    // is 4 s.
    std::int64_t index;
    float expected;
};

void PrintTo(const PartRow& row, std::ostream* os) { *os << row.description; }

class SignalParts : public ::testing::TestWithParam<PartRow> {};

// Asks for one sample from the middle of a run, so a part must work out its value from the sample
// number without having produced the samples before it.
TEST_P(SignalParts, GiveTheValueAtTheSampleTime) {
    const PartRow& row = GetParam();
    const auto v = sample(row.setting, row.index, 1, row.periodSeconds);
    EXPECT_NEAR(v[0], row.expected, 1e-5);
}

// How the numbers come about: 50 Hz has a quarter period of 5 ms, which is sample 50 at 1e-4 s and
// sample 100 at 5e-5 s. The pulse is high from 0.5 s to 0.6 s and again from 1.5 s, so 0.4999 s
// gives 0, 0.55 s gives 3, 0.6001 s gives 0 and 1.55 s gives 3. The sum at 5 ms is 1 + 1 + 0.005.
// A dc of 20 V is held at the range's 10.24.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalParts,
    ::testing::Values(
        PartRow{"dc", "dc=2.5", 1e-4, 12345, 2.5f},
        PartRow{"sine peak at a quarter period, 10 kHz", "sine=2,freq=50", 1e-4, 50, 2.0f},
        PartRow{"same sine at 20 kHz peaks at the same time", "sine=2,freq=50", 5e-5, 100, 2.0f},
        PartRow{"sine phase in degrees", "sine=1,freq=50,phase=90", 1e-4, 0, 1.0f},
        PartRow{"pulse before its start", "pulse=3,period=1,width=0.1,start=0.5", 1e-4, 4999, 0.0f},
        PartRow{"pulse inside its width", "pulse=3,period=1,width=0.1,start=0.5", 1e-4, 5500, 3.0f},
        PartRow{"pulse after its width", "pulse=3,period=1,width=0.1,start=0.5", 1e-4, 6001, 0.0f},
        PartRow{"pulse repeats a period later", "pulse=3,period=1,width=0.1,start=0.5", 1e-4, 15500,
                3.0f},
        PartRow{"drift in volts per second", "dc=1;drift=-0.5", 1e-3, 4000, -1.0f},
        PartRow{"parts add up", "dc=1; sine=1,freq=50 ; drift=1", 1e-4, 50, 2.005f},
        PartRow{"saturates at the range's edge", "dc=20", 1e-4, 0, 10.24f},
        PartRow{"plus sign and spaces", " dc = +1.5 ", 1e-4, 0, 1.5f}));

// Noise must follow from the seed and the sample number alone. A generator that carried its state
// from one sample to the next would fail the block that starts at 4321.
TEST(SignalNoise, TheSameSeedGivesTheSameSamplesAnotherSeedOthers) {
    const auto a = sample("noise=1,seed=7", 0, 10000);
    EXPECT_EQ(a, sample("noise=1,seed=7", 0, 10000));
    EXPECT_NE(a, sample("noise=1,seed=8", 0, 10000));
    // Any block on its own equals the same stretch of a longer block.
    const auto middle = sample("noise=1,seed=7", 4321, 100);
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), a.begin() + 4321));
}

// The tolerances leave room for chance: for 200000 independent samples of 0.5 V rms the mean
// strays by about 0.5 / √200000 ≈ 0.0011 V, well under 0.005. The fixed seed makes the outcome the
// same on each run.
TEST(SignalNoise, HasTheGivenRmsAndNoOffset) {
    const auto v = sample("noise=0.5,seed=1", 0, 200000);
    // The start value 0.0 makes the sum a double; with 0.0f it would gather rounding errors over
    // the 200000 additions.
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double square = 0.0;
    for (float x : v) square += (x - mean) * (x - mean);
    EXPECT_NEAR(mean, 0.0, 0.005);
    EXPECT_NEAR(std::sqrt(square / static_cast<double>(v.size())), 0.5, 0.005);
}

// Same promise as above, but through the whole path of opening, starting and reading: each pass
// builds its own harness, so nothing but the setting can make the two blocks agree.
TEST(SignalNoise, ThroughTheBoardTwoBoardsWithOneSeedDeliverTheSameBlock) {
    std::vector<float> blocks[2];
    for (auto& block : blocks) {
        BoardHarness h("dc=2.5;noise=0.05,seed=7");
        h.configure();
        h.startFreeRun();
        h.advance(1s);
        block = h.read(1000);
    }
    EXPECT_EQ(blocks[0], blocks[1]);
}

// ---- playback ----

TEST(SignalPlayback, PlaysACaptureFileSkippingItsHeaderAndLoops) {
    // A capture file as the program writes it: a CP932 header, CR LF lines.
    const TempFile file(cp932FromUtf8("ポストトリガ開始位置：500\r\n") +
                        "1.000\r\n2.500\r\n\r\nnot a number\r\n-3.250\r\n");
    // The header, the blank line and the text line are dropped without taking up a sample, which
    // leaves three values. Sample 6 is then 6 mod 3 = 0, the first value again. With a line period
    // of two sample periods, sample i takes line (i / 2) mod 3, so sample 5 is still on the third
    // line.
    EXPECT_EQ(sample("file=" + file.path(), 0, 7),
              (std::vector<float>{1.0f, 2.5f, -3.25f, 1.0f, 2.5f, -3.25f, 1.0f}));
    // Each line lasts its own period, whatever the sample rate.
    EXPECT_EQ(sample("file=" + file.path() + ",period=0.0002", 0, 7),
              (std::vector<float>{1.0f, 1.0f, 2.5f, 2.5f, -3.25f, -3.25f, 1.0f}));
    EXPECT_EQ(sample("file=" + file.path() + ";dc=1", 1, 1), (std::vector<float>{3.5f}));
}

// Negative zero is a value of its own: a capture's "-0.000" plays back as −0 and is written
// "-0.000" again, so playing a capture reproduces it byte for byte.
TEST(SignalPlayback, NegativeZeroKeepsItsSign) {
    struct Row {
        std::string setting;
        bool negative;
    };
    const TempFile zeros("-0\n-0.000\n0\n");
    // These rows hold only if the sum of the parts doesn't start from +0: +0 + −0 is +0, and a
    // lone "dc=-0" would lose its sign.
    const Row rows[] = {
        {"dc=-0", true},
        {"dc=0", false},
        {"dc=-0;dc=-0", true},
        {"dc=-0;dc=0", false},  // −0 + +0 is +0
        {"file=" + zeros.path(), true},
        {"file=" + zeros.path() + ";dc=-0", true},
    };
    for (const Row& row : rows) {
        const float v = sample(row.setting, 0, 1).front();
        // −0 equals +0 in a comparison, so this line checks the size alone and the sign bit needs
        // its own check below.
        EXPECT_EQ(v, 0.0f) << row.setting;
        EXPECT_EQ(std::signbit(v), row.negative) << row.setting;
    }
    EXPECT_TRUE(std::signbit(sample("file=" + zeros.path(), 1, 1).front()));
    EXPECT_FALSE(std::signbit(sample("file=" + zeros.path(), 2, 1).front()));
}

TEST(SignalPlayback, ACapturePlaysBackByteForByte) {
    const std::string header = cp932FromUtf8("ポストトリガ開始位置：500\r\n");
    const char* lines[] = {"-0.000",  "0.000", "0.313",  "-1.063", "10.000",
                           "-10.000", "9.999", "-0.001", "2.500",  "-0.000"};
    // Playback skips the header, so it can't come back from the samples; the test puts it in front
    // of both texts itself. What is compared is the path from text to float and back to three
    // decimals. The values reach ±10.000, inside the ±10.24 at which `sample` would hold them.
    std::string capture = header;
    for (const char* line : lines) capture += std::string(line) + "\r\n";
    const TempFile file(capture);
    // One line per sample: the line period equals the sample period.
    const std::vector<float> played =
        sample("file=" + file.path() + ",period=0.0001", 0, std::size(lines), 1e-4);
    std::string again = header;
    for (float v : played) again += formatFixed5_3(static_cast<double>(v)) + "\r\n";
    EXPECT_EQ(again, capture);
}

// Whatever line period the setting accepts and however long the board has run, every sample
// is one of the file's values (an index outside would read past them; the sanitizer build
// reports that).
TEST(SignalPlayback, EveryAcceptedPeriodGivesALineOfTheFileForAnyRunLength) {
    const TempFile file("1\n2\n3\n");
    struct Row {
        // Kept as text because it is pasted into the setting as written.
        const char* period;
        double samplePeriod;
        std::int64_t first;
    };
    // Rows picked to strain the line number. At 1e-9 s per line and 1 s per sample, a sample
    // number near 9.2e18 gives about 9.2e27 lines, far beyond 64 bits. From 2^53 on, a double
    // can't hold each whole number. At 1e300 s per line the quotient is practically 0. Starting
    // 2000 below the largest value lets first + count just fit.
    const Row rows[] = {
        {"1e-9", 1.0, 0},
        {"1e-9", 1.0, std::numeric_limits<std::int64_t>::max() - 2000},
        {"1e-9", 1e-6, std::int64_t{1} << 53},
        {"0.0001", 1.0, std::numeric_limits<std::int64_t>::max() - 2000},
        {"1e300", 1e-6, std::numeric_limits<std::int64_t>::max() - 2000},
        {"3", 1e-6, 0},
    };
    for (const Row& row : rows) {
        const std::vector<float> v = sample("file=" + file.path() + ",period=" + row.period,
                                            row.first, 2000, row.samplePeriod);
        for (float x : v) {
            // 1, 2 and 3 are exact as floats, so plain equality is right, and a NaN fails too.
            // ASSERT stops at the first bad sample instead of reporting up to 2000 of them.
            ASSERT_TRUE(x == 1.0f || x == 2.0f || x == 3.0f)
                << row.period << " from " << row.first << ": " << x;
        }
    }
}

TEST(SignalPlayback, ThroughTheBoard) {
    const TempFile file("0.5\n-0.5\n");
    BoardHarness h("file=" + file.path());
    h.configure();
    h.startFreeRun();
    // The four values expected are the samples at 0, 100, 200 and 300 µs: the one at the start
    // counts as well. The read asks for 1000 and gets just what is there.
    h.advance(300us);
    EXPECT_EQ(h.read(1000), (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f}));
}

// ---- malformed settings ----

struct MalformedRow {
    const char* description;
    std::string setting;
    std::string named;  // UTF-8 fragment the problem must name
};

void PrintTo(const MalformedRow& row, std::ostream* os) { *os << row.description; }

class MalformedSignal : public ::testing::TestWithParam<MalformedRow> {};

// Checks each setting twice, first at the parser and then through the board. Building a board with
// a bad setting succeeds; the error comes out at `init`, which must leave the id as it was. The
// board's text is CP932 while the parser's is UTF-8, so the fragment is converted before it is
// looked for.
TEST_P(MalformedSignal, MakesInitFailWithATextNamingTheProblem) {
    const MalformedRow& row = GetParam();
    const auto parsed = parseSignalSetting(row.setting);
    EXPECT_FALSE(parsed.signal);
    EXPECT_NE(parsed.problem.find(row.named), std::string::npos) << parsed.problem;

    BoardHarness h(row.setting);
    char name[] = "AIO000";
    std::int16_t id = -1;
    EXPECT_EQ(h.board->init(name, &id), aio_error::kSignalSetting);
    EXPECT_EQ(id, -1);
    char text[256];
    h.board->getErrorString(aio_error::kSignalSetting, text);
    EXPECT_NE(std::string(text).find(cp932FromUtf8(row.named)), std::string::npos);
    EXPECT_NE(std::string(text).find(cp932FromUtf8("QUORVEL_SIGNAL")), std::string::npos);
}

// Fragments in quotes are the offending piece of the setting, repeated in the message; the others
// are words of the message or the path. The line period rows name /dev/null, which is no regular
// file either, yet the message must speak of the period. 9.9e-10 lies just under the 1e-9 that the
// playback test above has accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedSignal,
    ::testing::Values(
        MalformedRow{"not a number", "dc=abc", "\"abc\""},
        MalformedRow{"number with trailing text", "dc=1V", "\"1V\""},
        MalformedRow{"unknown kind", "dc=1;square=2", "\"square\""},
        MalformedRow{"no equals sign", "dc=1;noise", "\"noise\""},
        MalformedRow{"unknown option", "sine=1,freq=50,offset=2", "\"offset\""},
        MalformedRow{"option given twice", "sine=1,freq=50,freq=60", "\"freq\""},
        MalformedRow{"negative rms", "noise=-0.1", "noise"},
        MalformedRow{"seed not an integer", "noise=0.1,seed=1.5", "\"1.5\""},
        MalformedRow{"zero period", "pulse=1,period=0", "period"},
        MalformedRow{"width beyond period", "pulse=1,period=1,width=2", "width"},
        MalformedRow{"infinite value", "dc=inf", "\"inf\""},
        MalformedRow{"nothing but separators", ";;", "ひとつもありません"},
        MalformedRow{"missing file", "file=/nonexistent/quorvel.csv", "/nonexistent/quorvel.csv"},
        MalformedRow{"file name missing", "file=", "ファイル名"},
        MalformedRow{"an endless device", "file=/dev/urandom", "通常のファイルではありません"},
        MalformedRow{"a directory", "file=/", "通常のファイルではありません"},
        MalformedRow{"a line period that rounds to nothing", "file=/dev/null,period=1e-300",
                     "period"},
        MalformedRow{"a line period below a nanosecond", "file=/dev/null,period=9.9e-10", "period"},
        MalformedRow{"a negative line period", "file=/dev/null,period=-1", "period"}));

// What cannot end or is too large is refused at once, without blocking and without reading it
// whole.
TEST(MalformedSignal, APipeOrAFileBeyondTheCapIsRefusedWithoutBlocking) {
    const TempDir temp("quorvel-signal-fifo");
    const std::filesystem::path& dir = temp.path();
#ifndef _WIN32  // a FIFO in a folder is POSIX only
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes: an open for reading would wait
    auto parsed = parseSignalSetting("file=" + fifo);
    EXPECT_FALSE(parsed.signal);
    EXPECT_NE(parsed.problem.find("通常のファイルではありません"), std::string::npos)
        << parsed.problem;
#else
    // Gives the second half the same variable where the FIFO part isn't compiled. The call inside
    // decltype is not run; it only supplies the type.
    decltype(parseSignalSetting("")) parsed;
#endif

    const std::string large = (dir / "large.csv").string();
    std::ofstream(large, std::ios::binary).put('\n');
    // Growing the file fills it with zero bytes, one byte over the cap, without the test having to
    // write 16 MiB.
    std::filesystem::resize_file(large, 16 * 1024 * 1024 + 1);
    parsed = parseSignalSetting("file=" + large);
    EXPECT_FALSE(parsed.signal);
    EXPECT_NE(parsed.problem.find("大きすぎます（16 MiBまで）"), std::string::npos)
        << parsed.problem;

    // At the cap it is still read: a file of 16 MiB whose last line is the only number.
    std::filesystem::resize_file(large, 16 * 1024 * 1024 - 6);
    std::ofstream(large, std::ios::binary | std::ios::app) << "\n2.5\r\n";
    ASSERT_EQ(std::filesystem::file_size(large), 16u * 1024 * 1024);
    EXPECT_EQ(sample("file=" + large, 0, 2), (std::vector<float>{2.5f, 2.5f}));
}

// Every sample costs every part, and every named file its bytes: the setting as a whole is
// bounded, however it is written.
TEST(MalformedSignal, TheSettingAsAWholeIsBounded) {
    std::string setting = "dc=1";
    // Counts from 1 because "dc=1" is already the first part, which brings the setting to exactly
    // kMaxSignalParts.
    for (std::size_t i = 1; i < kMaxSignalParts; ++i) setting += ";sine=0";
    EXPECT_TRUE(parseSignalSetting(setting).signal) << "the most parts are taken";
    const auto tooMany = parseSignalSetting(setting + ";sine=0");
    EXPECT_FALSE(tooMany.signal);
    // Compares the whole text, so the number shown to the user has to change together with
    // kMaxSignalParts.
    EXPECT_EQ(tooMany.problem, "信号の項目が多すぎます（256個まで）");

    // A file named again and again is read once and counts once against the 16 MiB.
    const TempDir temp("quorvel-signal-files");
    const std::string big = (temp.path() / "big.csv").string();
    std::ofstream(big, std::ios::binary) << "1.5\n";
    std::filesystem::resize_file(big, 10 * 1024 * 1024);
    std::string again;
    // Counted at each naming, this would be 40 × 10 MiB = 400 MiB and be refused. The semicolon
    // left at the end must not count as a malformed part.
    for (int i = 0; i < 40; ++i) again += "file=" + big + ";";
    const auto repeated = parseSignalSetting(again);
    ASSERT_TRUE(repeated.signal) << repeated.problem;
    const auto& parts = repeated.signal->parts();
    EXPECT_EQ(std::get<PlaybackPart>(parts.front()).values,
              std::get<PlaybackPart>(parts.back()).values)
        << "one copy of the values for every naming";

    // Two files of 10 MiB are 20 MiB together: refused, naming the one that went over.
    const std::string other = (temp.path() / "other.csv").string();
    // Same bytes under another name: the copy counts on its own, since sharing goes by the file
    // named and not by its content.
    std::filesystem::copy_file(big, other);
    const auto both = parseSignalSetting("file=" + big + ";file=" + other);
    EXPECT_FALSE(both.signal);
    // The fragment starts with the quote that closes the file's name in the message.
    EXPECT_NE(both.problem.find("\"を加えるとファイルが合わせて大きすぎます（16 MiBまで）"),
              std::string::npos)
        << both.problem;
}

// A long name in a problem text is cut, but never inside a character: cut UTF-8 would show as "?"
// in the CP932 log.
TEST(MalformedSignal, ALongNameIsCutOnACharactersBoundary) {
    // A kana takes three bytes in UTF-8. With none, one or two ASCII letters in front, the
    // characters start at each of the three possible offsets, so a cut at a fixed byte count would
    // split one in at least two of the names.
    for (const std::string name : {"/nx/あいうえおかきくけこさしすせそ", "/nx/aあいうえおかきくけこさしすせそ",
                                   "/nx/abあいうえおかきくけこさしすせそ"}) {
        const auto parsed = parseSignalSetting("file=" + name);
        ASSERT_FALSE(parsed.signal);
        const std::string cut = parsed.problem.substr(0, parsed.problem.find("…"));
        // Takes the opening words and the quote off the message; what remains before the "…" must
        // be the beginning of the name, byte for byte.
        EXPECT_EQ(name.compare(0, cut.size() - std::string("ファイル\"").size(),
                               cut.substr(std::string("ファイル\"").size())),
                  0)
            << parsed.problem;
        // Half a character would turn into something else on the way to CP932, and the text would
        // not come back the same.
        EXPECT_EQ(utf8FromCp932(cp932FromUtf8(parsed.problem)), parsed.problem) << parsed.problem;
    }
}

// Playback loops over the file's values, so a file that can be read but holds none has nothing to
// give and must be refused when the setting is parsed.
TEST(MalformedSignal, AFileWithoutNumbersIsRejected) {
    const TempFile file("header\nno values\n");
    const auto parsed = parseSignalSetting("file=" + file.path());
    EXPECT_FALSE(parsed.signal);
    EXPECT_NE(parsed.problem.find("数値の行がありません"), std::string::npos);
}

TEST(SignalSetting, TheBoardReadsItsEnvironmentVariableAtEveryOpen) {
    ::setenv(kSignalVariable, "dc=1.25", 1);
    // With no signal setting in the options the board takes it from the environment. The manual
    // clock is never moved here, so the one sample read below is the one at the start of the run.
    SimulatedBoard board(SimulatedBoardOptions{.clock = std::make_shared<ManualClock>(),
                                               .poster = {},
                                               .signalSetting = std::nullopt,
                                               .faultSetting = ""});
    char name[] = "AIO000";
    std::int16_t id = -1;
    ASSERT_EQ(board.init(name, &id), 0);
    ASSERT_EQ(board.startAi(id), 0);
    float v = 0;
    std::int32_t n = 1;
    ASSERT_EQ(board.getAiSamplingDataEx(id, &n, &v), 0);
    EXPECT_EQ(v, 1.25f);

    ::setenv(kSignalVariable, "dc=oops", 1);
    // The same board object is opened again without being rebuilt, which shows that the setting
    // isn't kept from the first open.
    EXPECT_EQ(board.init(name, &id), aio_error::kSignalSetting);
    ::unsetenv(kSignalVariable);
    EXPECT_EQ(board.init(name, &id), 0) << "unset: the default signal";
}

// ---- the default ----

TEST(DefaultSignal, LivesAroundTwoAndAHalfVoltsAndExceedsTenVoltsForLongEnoughWithinTenSeconds) {
    const auto parsed = parseSignalSetting("");
    ASSERT_TRUE(parsed.signal);
    const Signal& signal = *parsed.signal;
    constexpr double kPeriod = 1e-4;
    // Looks through 100000 samples of 0.1 ms, which is 10 s. The signal is held at ±10.24 V, a
    // little beyond the ±10 V limits; held at 10 V it could never count as outside them.
    const std::int64_t trigger =
        findFirstOutside(signal, 0, 100'000, kPeriod, -10.24, 10.24, 10.0f, -10.0f);
    // A negative result means nothing was found. This has to be an ASSERT, because the result is
    // used as an index into the samples below.
    ASSERT_GE(trigger, 0) << "an inspection with the default limits must trip within 10 s";
    EXPECT_GT(trigger, 1000) << "not at once: free run first shows a living trace";

    std::vector<float> v(100'000);
    signal.fill(0, v.size(), kPeriod, -10.24, 10.24, v.data());
    std::int64_t above = 0;
    // Counts the unbroken run above +10 V from the trigger on. An excursion below −10 V would
    // count 0 and fail; 200 samples of 0.1 ms make the 20 ms.
    for (std::size_t i = static_cast<std::size_t>(trigger); i < v.size() && v[i] > 10.0f; ++i) {
        ++above;
    }
    EXPECT_GE(above, 200) << "the excursion lasts at least 20 ms, so a 100 ms trace shows it";

    // The first 1000 samples, 100 ms, lie before the trigger as checked above, so the excursion
    // can't shift their mean.
    const auto quiet = std::vector<float>(v.begin(), v.begin() + 1000);
    const double mean = std::accumulate(quiet.begin(), quiet.end(), 0.0) / 1000.0;
    EXPECT_NEAR(mean, 2.5, 0.05);
    // A plain dc would have its smallest and largest value equal; any difference shows that the
    // trace moves.
    EXPECT_NE(*std::min_element(quiet.begin(), quiet.end()),
              *std::max_element(quiet.begin(), quiet.end()))
        << "a little noise";
}

}  // namespace
}  // namespace quorvel::test
