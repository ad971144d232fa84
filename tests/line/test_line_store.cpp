// The store and the line's model on a real SQLite file: every message kept once, gaps in a
// station's numbers found and kept, retention by days and by size, and the same line after a
// restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "line/json_reader.h"
#include "line/line_model.h"
#include "line/line_store.h"

namespace quorvel::line {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder with one database file. Calling open() or model() again reaches
// the same file, which is how the tests play a restart.
class LineStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a pointer to a literal, because mkdtemp puts the real name in
        // place of the X characters.
        char name[] = "/tmp/quorvel-line-test-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_folder = name;
    }
    // Removes the whole folder, so files that SQLite may keep beside the database go too. The
    // stores are locals of the test body and are closed by then.
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path file() const { return m_folder / "line.sqlite3"; }
    std::unique_ptr<LineStore> open() {
        std::string error;
        auto store = LineStore::open(file(), &error);
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns one. After a failure the caller gets the null pointer.
        EXPECT_TRUE(store) << error;
        return store;
    }
    // The default of 5000 ms fits the small receive times, from 1000 on, that most tests use.
    std::unique_ptr<LineModel> model(std::int64_t nowMs = 5000) {
        return std::make_unique<LineModel>(open(), "quorvel", nowMs);
    }
    fs::path m_folder;
};

// Builds a state message. Without a seq the epoch is left out too, as from a station that does not
// number its messages. The extra text goes in as it is, so it must start with its own comma.
std::string state(const std::string& s, std::optional<int> seq, const std::string& epoch = "e1",
                  const std::string& extra = "") {
    return R"({"state":")" + s + R"(","time":"2026-12-22T07:45:01.123+09:00","device":"AIO000")" +
           (seq ? ",\"seq\":" + std::to_string(*seq) + ",\"epoch\":\"" + epoch + "\"" : "") +
           extra + "}";
}

// Builds a limit-over whose max_V of 10.500 is above the upper limit of 10.000. The epoch is fixed
// to "e1", and values is raw JSON, so a test can put a null among the samples.
std::string limitOver(const std::string& id, int count, std::optional<int> seq,
                      const std::string& values = "[1.000,10.500,2.000]") {
    return R"({"id":")" + id + R"(","count":)" + std::to_string(count) +
           R"(,"time":"2026-12-22T07:45:01.123+09:00","min_V":1.000,"max_V":10.500,"upper_V":10.000,"lower_V":-10.000,"trigger_index":1)" +
           (seq ? ",\"seq\":" + std::to_string(*seq) + ",\"epoch\":\"e1\"" : "") +
           ",\"values\":" + values + "}";
}

// A missing name gives a shared empty value, so nested lookups fail in a comparison and not in a
// crash. The result otherwise refers into o, so o must live as long as it is used.
const JsonValue& field(const JsonValue& o, const char* name) {
    static const JsonValue none;
    const JsonValue* v = o.find(name);
    return v != nullptr ? *v : none;
}

// Broken JSON is reported here and an empty value returned, so the checks that follow fail instead
// of reading a missing value.
JsonValue parsed(const std::string& json) {
    JsonParse p = parseJson(json);
    EXPECT_TRUE(p.value) << p.error << ": " << json;
    return p.value.value_or(JsonValue{});
}

TEST_F(LineStoreTest, KeepsEachMessageOnceAndTheFileIsPrivate) {
    auto store = open();
    StoredMessage m{0, 1000, "st1", "limit-over", 3, "e1", "id-1", "{}"};
    std::string error;
    EXPECT_EQ(store->add(m, &error), LineStore::Added::New) << error;
    // add() writes the new row's number back into the message it was given.
    EXPECT_GT(m.rowId, 0);
    StoredMessage again = m;
    EXPECT_EQ(store->add(again, &error), LineStore::Added::Copy);
    // The same item from another station is a message of its own: the station is part of what
    // makes a copy.
    StoredMessage otherStation = m;
    otherStation.station = "st2";
    EXPECT_EQ(store->add(otherStation, &error), LineStore::Added::New);
    StoredMessage noItem{0, 1000, "st1", "state", std::nullopt, std::nullopt, std::nullopt, "{}"};
    StoredMessage noItem2 = noItem;
    EXPECT_EQ(store->add(noItem, &error), LineStore::Added::New);
    EXPECT_EQ(store->add(noItem2, &error), LineStore::Added::New) << "without an item never a copy";
    // The mask leaves just the permission bits, which must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ((fs::status(file()).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    // Bytes that are not text (a picture) come back unchanged.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\xff", 11);
    // The limit-over above has the same station and item, "id-1", and this is still new: the kind
    // tells the two apart. The length of 11 given for the bytes matters, as they hold zeros at
    // which a plain C string would end.
    StoredMessage pic{0, 1000, "st1", "picture", std::nullopt, std::nullopt, "id-1", png};
    EXPECT_EQ(store->add(pic, &error), LineStore::Added::New);
    EXPECT_EQ(store->picture("st1", "id-1"), png);
    EXPECT_FALSE(store->picture("st2", "id-1"));
}

TEST_F(LineStoreTest, PrunesByDaysThenBySize) {
    auto store = open();
    const std::int64_t day = 86'400'000;
    const std::int64_t now = 100 * day;
    std::string error;
    // Large payloads make the size limit bite: the 150 messages left after pruning by days hold
    // 3,000,000 bytes, against a bound of 1,048,576.
    const std::string big(20000, 'x');
    for (int i = 0; i < 200; ++i) {
        // 50 messages 40 days old, the rest of the last days.
        const std::int64_t when = i < 50 ? now - 40 * day : now - day + i;
        StoredMessage m{0, when, "st1", "limit-over", i, "e1", "id" + std::to_string(i), big};
        ASSERT_EQ(store->add(m, &error), LineStore::Added::New) << error;
    }
    // The size limit of 2^40 bytes is out of reach here, so only the age decides: 40 days is more
    // than 30, and exactly the 50 old messages go.
    EXPECT_EQ(store->prune(now, 30, std::int64_t{1} << 40), 50);
    EXPECT_EQ(store->recent("st1", "limit-over", 1000).size(), 150u);
    const std::int64_t bound = 1 << 20;
    EXPECT_GT(store->usedBytes(), bound);
    // The same 30 days again, with nothing that old left, so what is removed now is removed for
    // its size.
    EXPECT_GT(store->prune(now, 30, bound), 0);
    EXPECT_LE(store->usedBytes(), bound);
    const auto left = store->recent("st1", "limit-over", 1000);
    ASSERT_FALSE(left.empty());
    // The list runs from the newest to the oldest, so its front is the last message added.
    EXPECT_EQ(left.front().item, "id199") << "the newest stay";
    EXPECT_LE(fs::file_size(file()), static_cast<std::uintmax_t>(6 * bound))
        << "the freed pages are given back";
}

// A gap is the difference of two neighbouring numbers less one, within one epoch: from 2 to 5 is 5
// - 2 - 1 = 2 missing. The copy of 5 adds neither a row nor a gap.
TEST_F(LineStoreTest, GapsInTheNumbersShowAsRowsOfTheHistory) {
    auto line = model();
    // seq shared by states and limit-overs: 1 state, 2 limit-over, (3, 4 lost), 5 limit-over,
    // a new epoch starts again at 1 without a gap, then 1 -> 3 in it.
    line->receive("quorvel/st1/state", state("armed", 1), false, 1000);
    line->receive("quorvel/st1/limit-over", limitOver("a", 1, 2), false, 1001);
    line->receive("quorvel/st1/limit-over", limitOver("b", 2, 5), false, 1002);
    line->receive("quorvel/st1/limit-over", limitOver("b", 2, 5), false, 1003);  // a copy
    // A new epoch begins its own numbering, so 1 after 5 is not a step back, and the next gap is
    // counted from this 1.
    line->receive("quorvel/st1/state", state("armed", 1, "e2"), false, 1004);
    line->receive("quorvel/st1/state", state("tripped", 3, "e2"), false, 1005);
    const auto history = line->historyJson("st1", 100, 2000);
    ASSERT_TRUE(history);
    // Kept in a variable because the loop below holds references into it; the temporary would be
    // gone before the loop's first pass.
    const JsonValue h = parsed(*history);
    std::vector<std::string> rows;
    for (const JsonValue& r : field(h, "rows").items) {
        rows.push_back(field(r, "kind").text == "gap"
                           ? "gap " + field(r, "missing").text + " after " + field(r, "after_seq").text
                           : field(r, "id").text);
    }
    // Newest first, with each gap above the last row before it. States use up numbers but get no
    // row, which is why "gap 1 after 1" stands directly above "b".
    EXPECT_EQ(rows, (std::vector<std::string>{"gap 1 after 1", "b", "gap 2 after 2", "a"}));
    // The total runs across epochs: 2 in e1 and 1 in e2.
    EXPECT_EQ(field(field(h, "station"), "missing").text, "3");
    EXPECT_EQ(field(field(h, "station"), "today").text, "2") << "the copy counts once";

    // The same after a restart, and the numbers go on from where they were.
    line.reset();
    line = model();
    // The model has to know from the file that e2 stood at 3: 6 - 3 - 1 = 2 more missing, which
    // makes 5 in total and a fifth row.
    line->receive("quorvel/st1/state", state("armed", 6, "e2"), false, 3000);
    const JsonValue again = parsed(*line->historyJson("st1", 100, 4000));
    EXPECT_EQ(field(field(again, "station"), "missing").text, "5");
    EXPECT_EQ(field(again, "rows").items.size(), 5u);
    EXPECT_EQ(field(field(again, "rows").items[0], "missing").text, "2");
}

TEST_F(LineStoreTest, TheLineComesBackAfterARestart) {
    auto line = model();
    line->receive("quorvel/st1/state", state("armed", 1, "e1", R"(,"heartbeat_s":60,"limit_overs":0)"),
                  false, 1000);
    line->receive("quorvel/st1/limit-over", limitOver("a", 1, 2, "[1.000,10.500,null]"), false, 1001);
    line->receive("quorvel/st2/state", state("offline", std::nullopt), false, 1002);
    line->receive("quorvel/st2/picture/x", "\x89PNG", false, 1003);
    // The whole text is compared, so a field that is not restored shows up. Both snapshots are
    // made for the same time, 5000, as a different one could change what depends on the clock.
    const std::string before = line->snapshotJson(5000);
    line.reset();
    EXPECT_EQ(model()->snapshotJson(5000), before);
    const JsonValue snap = parsed(before);
    ASSERT_EQ(field(snap, "stations").items.size(), 2u);
    const JsonValue& st1 = field(snap, "stations").items[0];
    EXPECT_EQ(field(st1, "name").text, "st1");
    EXPECT_EQ(field(st1, "state").text, "armed");
    EXPECT_EQ(field(st1, "limit_overs").text, "1") << "the limit-over came after the state";
    EXPECT_EQ(field(field(st1, "last"), "values").items.size(), 3u);
    // The message carries no "crossed" field; it is worked out from 10.500 against the limit of
    // 10.000.
    EXPECT_EQ(field(field(st1, "last"), "crossed").text, "upper");
    const JsonValue& st2 = field(snap, "stations").items[1];
    EXPECT_EQ(field(st2, "last").type, JsonValue::Type::Null);
    EXPECT_EQ(field(st2, "heartbeat_s").type, JsonValue::Type::Null);
}

TEST_F(LineStoreTest, WhatIsNotTakenAndWhy) {
    auto line = model();
    // The two flags are separate: a topic that is none of the line's business changes nothing and
    // is no problem either, while a damaged payload on a known topic must give a reason.
    struct Row {
        const char* what;
        const char* topic;
        std::string payload;
        bool changes;
        bool problem;
    };
    // The rows share one model, so their order counts. The first makes st1 known, without which
    // its picture would be ignored like that of st9, and the repeated picture needs the row before
    // it. The picture that is too big is one byte over the limit.
    const Row rows[] = {
        {"a state", "quorvel/st1/state", state("armed", std::nullopt), true, false},
        {"not JSON", "quorvel/st1/state", "armed", false, true},
        {"an array", "quorvel/st1/limit-over", "[1,2]", false, true},
        {"another topic", "quorvel/st1/other", "{}", false, false},
        {"outside the prefix", "elsewhere/st1/state", "{}", false, false},
        {"a picture too big", "quorvel/st1/picture/x",
         std::string(LineModel::kLargestPicture + 1, 'x'), false, true},
        {"a picture of a known station", "quorvel/st1/picture/x", "png", true, false},
        {"the same picture again", "quorvel/st1/picture/x", "png", false, false},
        {"a picture of no known station", "quorvel/st9/picture/x", "png", false, false},
        {"a limit-over without any field", "quorvel/st3/limit-over", "{}", true, false},
    };
    for (const Row& r : rows) {
        const LineModel::Received got = line->receive(r.topic, r.payload, false, 1000);
        EXPECT_EQ(!got.station.empty(), r.changes) << r.what;
        EXPECT_EQ(!got.problem.empty(), r.problem) << r.what << ": " << got.problem;
    }
    // A station's texts reach the page as JSON strings, whatever they hold.
    line->receive("quorvel/st4/state",
                  R"({"state":"</script><b>","problem":"\u0000\"\n検査","device":"\ud800"})", false,
                  1000);
    const std::string json = line->stationJson("st4", 1000);
    const JsonValue st4 = parsed(json);
    EXPECT_EQ(field(st4, "state").text, "</script><b>");
    // The length is given because the text starts with a zero byte: 3 single bytes and 2
    // characters of 3 bytes each make 9.
    EXPECT_EQ(field(st4, "problem").text, std::string("\0\"\n検査", 9));
    EXPECT_EQ(json.find('\n'), std::string::npos) << "one event line: " << json;
}

// The third argument of receive says that the broker sent a stored copy. Such a copy may be old,
// so its arrival is no proof that the station is alive now.
TEST_F(LineStoreTest, RetainedStatesAreNoNews) {
    auto line = model();
    const std::string armed = state("armed", std::nullopt);
    EXPECT_FALSE(line->receive("quorvel/st1/state", armed, false, 1000).station.empty());
    // At a new subscription the broker sends its stored copy again: nothing new.
    EXPECT_TRUE(line->receive("quorvel/st1/state", armed, true, 99000).station.empty());
    // The repeated copy leaves the time of the live message, 1000, and does not move it to 99000.
    EXPECT_EQ(field(parsed(line->stationJson("st1", 100000)), "received_ms").text, "1000");
    // A stored copy not seen before dates from its own time, not from the subscription.
    line->receive("quorvel/st2/state", state("stopped", std::nullopt), true, 1798950000000);
    // This is the message's own 07:45:01.123+09:00 in milliseconds, about 12 days before the
    // subscription; dated by its arrival, the old state would look fresh.
    EXPECT_EQ(field(parsed(line->stationJson("st2", 1798950000000)), "received_ms").text,
              "1797893101123");
}

// One model runs through the steps, each building on the one before. A count that a message states
// is taken over, a state without one leaves the count alone, and "online" sets it to 0 because the
// station has started again.
TEST_F(LineStoreTest, CountSinceStartFromTheNewestMessage) {
    auto line = model();
    // Returns a copy of the text, as the parsed JSON it comes from is gone once the lambda ends.
    auto count = [&] { return field(parsed(line->stationJson("st1", 5000)), "limit_overs").text; };
    struct Step {
        const char* what;
        const char* topic;
        std::string payload;
        const char* count;  // "": unknown (null)
    };
    const Step steps[] = {
        {"armed, no count said", "quorvel/st1/state", state("armed", std::nullopt), ""},
        {"a limit-over says 7", "quorvel/st1/limit-over", limitOver("a", 7, std::nullopt), "7"},
        {"a state of an older station", "quorvel/st1/state", state("tripped", std::nullopt), "7"},
        {"started again: none yet", "quorvel/st1/state", state("online", std::nullopt), "0"},
        {"the first one since", "quorvel/st1/limit-over", limitOver("b", 1, std::nullopt), "1"},
        {"a newer station says its count", "quorvel/st1/state",
         state("armed", 1, "e1", R"(,"limit_overs":4)"), "4"},
    };
    for (const Step& s : steps) {
        line->receive(s.topic, s.payload, false, 1000);
        EXPECT_EQ(count(), *s.count == '\0' ? "" : s.count) << s.what;
    }
}

// The time zone belongs to the whole process, so the test unsets it at its end. The checks are
// EXPECT, which do not return early; an ASSERT that failed would leave Tokyo time to the tests
// after it.
TEST_F(LineStoreTest, TodayCountsFromTheLocalMidnight) {
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    // 2026-12-22 00:00 in Tokyo.
    const std::int64_t midnight = 1798383600000;
    EXPECT_EQ(localDayStart(midnight + 5), midnight);
    // One millisecond before midnight still belongs to the day before, which began 24 hours
    // earlier; Tokyo has no clock change that could alter that length.
    EXPECT_EQ(localDayStart(midnight - 1), midnight - 86'400'000);
    auto line = model();
    // All three messages state the same time in their JSON, so it is the receive time that sorts
    // them into days: one before midnight and two after.
    line->receive("quorvel/st1/limit-over", limitOver("a", 1, std::nullopt), false, midnight - 10);
    line->receive("quorvel/st1/limit-over", limitOver("b", 2, std::nullopt), false, midnight + 10);
    line->receive("quorvel/st1/limit-over", limitOver("c", 3, std::nullopt), false, midnight + 20);
    EXPECT_EQ(field(parsed(line->stationJson("st1", midnight + 30)), "today").text, "2");
    // The count follows the time asked for, so it falls to 0 on the next day without a message
    // having to arrive.
    EXPECT_EQ(field(parsed(line->stationJson("st1", midnight + 86'400'000)), "today").text, "0");
    // The count since the station's start takes no notice of midnight: it is the 3 that the newest
    // message stated.
    EXPECT_EQ(field(parsed(line->stationJson("st1", midnight + 30)), "limit_overs").text, "3");
    line.reset();
    // After a restart, from the database.
    EXPECT_EQ(field(parsed(model(midnight + 30)->stationJson("st1", midnight + 30)), "today").text,
              "2");
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace quorvel::line
