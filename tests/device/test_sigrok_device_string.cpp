// The sigrok device string read into its driver and items, the texts its faults give, and the
// value texts read without libsigrok: on every system, with no device and no library.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/sigrok_device_string.h"
#include "tests/support/temp_dir.h"

namespace quorvel::test {
namespace {

namespace ss = sigrok_string;
using Items = std::vector<std::pair<std::string, std::string>>;

Items itemsOf(const ss::DeviceString& parsed) {
    Items items;
    for (const ss::Item& item : parsed.items) items.emplace_back(item.key, item.value);
    return items;
}

struct Readable {
    const char* text;
    const char* driver;
    Items items;
};

void PrintTo(const Readable& row, std::ostream* os) { *os << '"' << row.text << '"'; }

class DeviceStringReads : public ::testing::TestWithParam<Readable> {};

TEST_P(DeviceStringReads, IntoItsDriverAndItsItemsInOrder) {
    const Readable& row = GetParam();
    std::string problem;
    const auto parsed = ss::parse(row.text, problem);
    ASSERT_TRUE(parsed) << problem;
    EXPECT_EQ(parsed->driver, row.driver);
    EXPECT_EQ(itemsOf(*parsed), row.items);
    EXPECT_EQ(problem, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceStringReads,
    ::testing::Values(
        Readable{"demo", "demo", {}},
        Readable{
            "demo:pattern=sine:amplitude=4", "demo", {{"pattern", "sine"}, {"amplitude", "4"}}},
        Readable{" demo : pattern = square : amplitude = 4.5 ",
                 "demo",
                 {{"pattern", "square"}, {"amplitude", "4.5"}}},
        Readable{"\tdemo\t:\tpattern\t=\tsine\t", "demo", {{"pattern", "sine"}}},
        // Empty parts (a doubled or a last colon) are no items.
        Readable{"demo::pattern=sine: :", "demo", {{"pattern", "sine"}}},
        Readable{"fx2lafw:conn=1.5", "fx2lafw", {{"conn", "1.5"}}},
        // Only the first '=' ends the key; an empty value is the device's to judge.
        Readable{"demo:probe_names=A0=in", "demo", {{"probe_names", "A0=in"}}},
        Readable{"demo:pattern=", "demo", {{"pattern", ""}}},
        // Keys are compared exactly: these are two keys.
        Readable{"demo:Amplitude=1:amplitude=2", "demo", {{"Amplitude", "1"}, {"amplitude", "2"}}},
        Readable{"デモ:名前=値", "デモ", {{"名前", "値"}}}));

struct Unreadable {
    std::string text;
    std::string problem;  // the whole text it gives
};

void PrintTo(const Unreadable& row, std::ostream* os) { *os << '"' << row.text << '"'; }

class DeviceStringRefuses : public ::testing::TestWithParam<Unreadable> {};

TEST_P(DeviceStringRefuses, WithATextThatSaysWhatIsWrong) {
    const Unreadable& row = GetParam();
    std::string problem;
    EXPECT_FALSE(ss::parse(row.text, problem));
    EXPECT_EQ(problem, row.problem);
}

constexpr const char* kEmpty = "デバイス名が空です（例：demo、fx2lafw:conn=1.5）";
constexpr const char* kSampleRate =
    "samplerateは指定できません（取り込みの速さはサンプリングクロックで決まります）";

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceStringRefuses,
    ::testing::Values(
        Unreadable{"", kEmpty}, Unreadable{" \t ", kEmpty}, Unreadable{":pattern=sine", kEmpty},
        Unreadable{"demo:amplitude", "項目\"amplitude\"は「キー=値」の形にしてください"},
        Unreadable{"demo:=4", "項目\"=4\"は「キー=値」の形にしてください"},
        Unreadable{"demo: \t=4", "項目\"=4\"は「キー=値」の形にしてください"},
        // The first fault is the one told, even with a good item after it.
        Unreadable{"demo:amplitude:pattern=sine",
                   "項目\"amplitude\"は「キー=値」の形にしてください"},
        Unreadable{"demo:amplitude=4:amplitude=3", "項目\"amplitude\"が二度指定されています"},
        Unreadable{"demo: amplitude=4:amplitude =3", "項目\"amplitude\"が二度指定されています"},
        Unreadable{"demo:samplerate=100", kSampleRate},
        Unreadable{"demo: samplerate = 1M :pattern=sine", kSampleRate},
        // A long part is quoted at most 60 bytes long, never cut inside a character.
        Unreadable{"demo:" + std::string(70, 'x'),
                   "項目\"" + std::string(60, 'x') + "\"は「キー=値」の形にしてください"}));

std::string repeated(const std::string& s, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += s;
    return all;
}

// The quoted part of a text: at most 60 bytes, cut where a character begins.
TEST(DeviceStringQuoted, CutsAtSixtyBytesOnACharactersStart) {
    const struct {
        std::string text;
        std::string quoted;
    } rows[] = {
        {"", "\"\""},
        {"demo", "\"demo\""},
        {std::string(60, 'a'), "\"" + std::string(60, 'a') + "\""},
        {std::string(61, 'a'), "\"" + std::string(60, 'a') + "\""},
        // 1 + 3·20 bytes: the 60th byte lies inside the 20th あ, which goes whole.
        {"a" + repeated("あ", 20), "\"a" + repeated("あ", 19) + "\""},
    };
    for (const auto& row : rows) EXPECT_EQ(ss::quoted(row.text), row.quoted) << row.text;
}

TEST(DeviceStringValues, NumbersAndTruthValuesReadWholeOrNotAtAll) {
    const struct {
        const char* text;
        std::optional<double> real;
        std::optional<std::int32_t> whole;
        std::optional<bool> truth;
    } rows[] = {
        {"4.5", 4.5, std::nullopt, std::nullopt},
        {"-1e3", -1000.0, std::nullopt, std::nullopt},
        {"7", 7.0, 7, std::nullopt},
        {"-2147483648", -2147483648.0, -2147483647 - 1, std::nullopt},
        {"2147483648", 2147483648.0, std::nullopt, std::nullopt},
        {"1", 1.0, 1, true},
        {"0", 0.0, 0, false},
        {"4,5", std::nullopt, std::nullopt, std::nullopt},
        {"4.5V", std::nullopt, std::nullopt, std::nullopt},
        {" 4.5", std::nullopt, std::nullopt, std::nullopt},
        {"+4.5", std::nullopt, std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"On", std::nullopt, std::nullopt, true},
        {"YES", std::nullopt, std::nullopt, true},
        {"true", std::nullopt, std::nullopt, true},
        {"Off", std::nullopt, std::nullopt, false},
        {"no", std::nullopt, std::nullopt, false},
        {"FALSE", std::nullopt, std::nullopt, false},
        {"y", std::nullopt, std::nullopt, std::nullopt},
        {"onn", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ss::readDouble(row.text), row.real) << row.text;
        EXPECT_EQ(ss::readInt32(row.text), row.whole) << row.text;
        EXPECT_EQ(ss::readTruth(row.text), row.truth) << row.text;
    }
}

// Under a locale whose decimal point is a comma the numbers read as anywhere else. A machine
// without such a locale gets one built into a private folder; one that cannot build it fails
// rather than passing untested.
TEST(DeviceStringValues, NumbersReadTheSameUnderALocaleWithADecimalComma) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::optional<TempDir> dir;
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
#ifdef _WIN32
        ASSERT_TRUE(std::setlocale(LC_ALL, "German_Germany.1252") ||
                    std::setlocale(LC_ALL, "de-DE"))
            << "no German locale here";
#else
        dir.emplace("quorvel-locale");
        const std::string make =
            "localedef -i de_DE -f UTF-8 '" + dir->file("de_DE.UTF-8") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0)
            << "localedef could not build de_DE.UTF-8 (the locales package has its sources)";
        ::setenv("LOCPATH", dir->path().c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
#endif
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::optional<double> dotted = ss::readDouble("4.5");
    const std::optional<double> comma = ss::readDouble("4,5");
    std::setlocale(LC_ALL, previous.c_str());
    if (dir) ::unsetenv("LOCPATH");
    ASSERT_STREQ(probe, "0,5") << "the locale was not in force";
    EXPECT_EQ(dotted, 4.5);
    EXPECT_EQ(comma, std::nullopt);
}

}  // namespace
}  // namespace quorvel::test
