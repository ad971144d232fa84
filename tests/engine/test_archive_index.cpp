// The archive's index columns, the station's name, the picture's voltage range and the
// caption's crossing: pure functions, the same on every system.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/capture_archive.h"
#include "engine/station_name.h"
#include "platform/text_codec.h"

namespace quorvel::test {
namespace {

// Literals in this file are UTF-8, while a record's device text is held as CP932, so expected
// device names pass through here first.
std::string cp(const char* utf8) { return cp932FromUtf8(utf8); }

// The fields of one CSV line, with quoted fields unquoted.
std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field and opens another at each separating comma, so n separators give
    // n + 1 fields and an empty last column still counts. An empty line gives one empty field.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes a doubled quote stands for one literal quote, and the extra step skips its
        // second half. This test must come before the plain quote test, which would otherwise
        // close and reopen the field and lose the character: "say ""x""" reads as say "x".
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            // A lone quote only switches the mode and is not kept, so a comma between quotes stays
            // part of its field, as in ライン3,第2.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

TEST(ArchiveIndex, TheColumnsFollowTheHeaderFound) {
    const std::string old = indexHeaderWithoutSource();
    // Each row pairs the text found at the start of an index file with the columns expected for
    // it. The earlier header counts only when complete with its line end: with the last two
    // characters cut off it no longer selects the old columns.
    const std::pair<std::string, IndexColumns> rows[] = {
        {"", IndexColumns::WithSource},                           // a new file
        {old, IndexColumns::WithoutSource},                       // the earlier header
        {old + "2026-12-21T07:00:00.000", IndexColumns::WithoutSource},
        {indexHeader(), IndexColumns::WithSource},                // today's header
        {old.substr(0, old.size() - 2), IndexColumns::WithSource},  // a header cut short
        {"time,other\r\n", IndexColumns::WithSource},             // not the archive's
    };
    for (const auto& [start, columns] : rows) {
        SCOPED_TRACE(start);
        EXPECT_EQ(indexColumnsFor(start), columns);
    }
    // The header is pinned as literal text, since files already written depend on its names and
    // order. It has 14 columns, the last four being the source columns.
    EXPECT_EQ(indexHeader(),
              "time,trigger_index,delivered,min_V,max_V,upper_V,lower_V,pre_trigger_percent,csv,"
              "png,station,device,driver,sample_period_us\r\n");
}

TEST(ArchiveIndex, TheSourceColumnsKeepEveryTextWhole) {
    struct Row {
        const char* station;
        std::string device;  // CP932
        const char* driver;
        float period;
        // The device goes in as CP932 and is expected back as UTF-8. A period of 0 leaves its
        // column empty, and 1e6 must be written as 1000000, without an exponent.
        std::vector<std::string> expected;  // station, device (UTF-8), driver, period
    };
    const Row rows[] = {
        {"line3", "AIO000", "simulated", 100.0f, {"line3", "AIO000", "simulated", "100"}},
        {"ライン3,第2", cp("ＡＩＯ０００"), "simulated", 12.5f,
         {"ライン3,第2", "ＡＩＯ０００", "simulated", "12.5"}},
        {"say \"x\"", "demo:pattern=sine:amplitude=4", "sigrok", 1e6f,
         {"say \"x\"", "demo:pattern=sine:amplitude=4", "sigrok", "1000000"}},
        {"", "", "", 0.0f, {"", "", "", ""}},
    };
    LocalStamp stamp;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.station);
        CaptureRecord record{"", {}, 0, {}, 1.0f, -1.0f, 50};
        record.device = r.device;
        record.driver = r.driver;
        record.samplePeriodMicroseconds = r.period;
        std::string line = indexLine(record, stamp, "a.csv", "a.png", r.station);
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
        // The line end goes before the split, because csvFields takes it for ordinary characters
        // and would leave it on the period, the last field.
        line.resize(line.size() - 2);
        const auto f = csvFields(line);
        // Stops here on a wrong count, since the comparison below starts at the eleventh field and
        // would run past the end of a short line.
        ASSERT_EQ(f.size(), 14u) << line;
        EXPECT_EQ(std::vector<std::string>(f.begin() + 10, f.end()), r.expected) << line;
    }
}

TEST(StationName, IsTheSettingElseTheHostName) {
    struct Row {
        const char* setting;
        const char* host;
        const char* name;
    };
    // An unset setting and an empty one both fall back to the host name; with neither, the name is
    // empty.
    const Row rows[] = {
        {"line3-st2", "bench7", "line3-st2"},
        {nullptr, "bench7", "bench7"},
        {"", "bench7", "bench7"},
        {nullptr, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting ? r.setting : "(unset)");
        EXPECT_EQ(stationName(r.setting, r.host), r.name);
    }
}

TEST(ArchivePicture, TheRangeCoversTheValuesAndBothLimitsWithAMargin) {
    struct Row {
        const char* what;
        std::vector<float> values;
        float upper, lower;
        // The lowest and highest of the numeric values and both limits, whichever way round the
        // limits stand.
        double low, high;  // before the margin
    };
    const float nan = std::nanf("");
    const Row rows[] = {
        {"a drift below the lower limit", {-9.684f, -9.9f, -10.065f}, 10.0f, -10.0f, -10.065, 10.0},
        {"an excursion above the upper limit", {1.0f, 12.0f}, 5.0f, -3.0f, -3.0, 12.0},
        {"values inside", {0.5f, 1.5f}, 5.0f, -3.0f, -3.0, 5.0},
        {"limits the other way round", {0.0f}, -2.0f, 3.0f, -2.0, 3.0},
        {"values that are no number are left out", {nan, 2.0f, nan}, 1.0f, -1.0f, -1.0, 2.0},
        {"no values", {}, 1.0f, -1.0f, -1.0, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const VoltageRange range = archiveVoltageRange(r.values, r.upper, r.lower);
        // The margin is 8 % of the span on each side: for -3 to 5 V that is 0.64 V, giving -3.64
        // to 5.64 V.
        const double pad = (r.high - r.low) * 0.08;
        EXPECT_NEAR(range.low, r.low - pad, 1e-5);
        EXPECT_NEAR(range.high, r.high + pad, 1e-5);
    }
    // One value and equal limits: a volt each side, or 5 % of a large value.
    const std::vector<float> one = {3.0f};
    // With no span, 8 % of it would be nothing, so another margin applies: 3 V gives 2 to 4 V, and
    // 100 V reaches 105 V.
    EXPECT_NEAR(archiveVoltageRange(one, 3.0f, 3.0f).low, 2.0, 1e-6);
    EXPECT_NEAR(archiveVoltageRange(one, 3.0f, 3.0f).high, 4.0, 1e-6);
    const std::vector<float> large = {100.0f};
    EXPECT_NEAR(archiveVoltageRange(large, 100.0f, 100.0f).high, 105.0, 1e-4);
}

TEST(ArchivePicture, TheCaptionSaysWhichLimitWasCrossedAndWhere) {
    struct Row {
        const char* what;
        std::vector<std::pair<int, float>> outside;  // sample, value; the rest 0 V
        std::int32_t trigger;
        float period;
        const char* expected;
    };
    // The time is (first sample outside - trigger) × period: sample 520 with trigger 500 at 100 µs
    // gives 2.0 ms, and sample 497 gives -0.3 ms. Both limits are named when both are crossed, but
    // only the earliest crossing is placed. At 1 µs the text has three decimals.
    const Row rows[] = {
        {"above from the trigger on", {{500, 12.0f}, {501, 12.0f}}, 500, 100.0f,
         "上限値オーバー    範囲外の最初の値 0.0ms（トリガから）"},
        {"below, 1 us apart", {{300, -4.0f}, {305, -4.0f}}, 300, 1.0f,
         "下限値オーバー    範囲外の最初の値 0.000ms（トリガから）"},
        {"above, then below", {{520, 12.0f}, {700, -4.0f}}, 500, 100.0f,
         "上限値オーバー・下限値オーバー    範囲外の最初の値 2.0ms（トリガから）"},
        {"before the trigger", {{497, -4.0f}}, 500, 100.0f,
         "下限値オーバー    範囲外の最初の値 -0.3ms（トリガから）"},
        {"no period: the sample's number", {{7, -4.0f}}, 7, 0.0f,
         "下限値オーバー    範囲外の最初の値 サンプル 7"},
        {"on a limit is inside", {{10, 5.0f}, {11, -3.0f}}, 10, 100.0f, "範囲外の値はありません"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // 0 V lies between the limits of 5 and -3 V used below, so only the samples a row lists
        // can be outside.
        std::vector<float> values(1000, 0.0f);
        for (const auto& [i, v] : r.outside) values[static_cast<std::size_t>(i)] = v;
        CaptureRecord record{"", {}, r.trigger, values, 5.0f, -3.0f, 50};
        record.samplePeriodMicroseconds = r.period;
        // The caption is CP932 and is turned back into UTF-8 to compare with the literals.
        EXPECT_EQ(utf8FromCp932(archiveCaption(record, LocalStamp{}).crossing), r.expected);
    }
}

}  // namespace
}  // namespace quorvel::test
