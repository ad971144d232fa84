// The spool on a real folder: order across reopening, the bound, files a crash or a stranger
// left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "net/message_spool.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Runs MessageSpool on temporary folders and compares what comes out with what was appended: after
// a reopening, past the bound, with damaged files in the way and with a message on hold. Delivery
// takes two steps: front hands out the oldest message, and remove with that message's sequence
// lets the next one come. drain repeats the pair until front gives nothing and returns topic,
// blank and payload of each, so one comparison covers content and order. Two tests also write
// straight into the folder, relying on files named with twice the message number, padded to 20
// digits.
std::vector<std::string> drain(MessageSpool& spool,
                               std::vector<fs::path>* damaged = nullptr) {
    std::vector<std::string> out;
    while (const auto m = spool.front(damaged)) {
        out.push_back(m->topic + " " + m->payload);
        EXPECT_EQ(spool.remove(m->sequence), 0);
    }
    return out;
}

// The first spool is destroyed at the end of the inner block, so the second one can know the
// messages only from the folder.
TEST(MessageSpool, KeepsTheOrderAcrossReopening) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "a" / "b";  // made with its parents
    {
        MessageSpool spool(folder, 10);
        ASSERT_EQ(spool.open(), 0);
        for (const char* p : {"one", "two", "three"}) ASSERT_EQ(spool.append("t/x", p, nullptr), 0);
        const auto first = spool.front(nullptr);
        ASSERT_TRUE(first);
        ASSERT_EQ(spool.remove(first->sequence), 0);  // "one" delivered before the end
    }
    MessageSpool again(folder, 10);
    ASSERT_EQ(again.open(), 0);
    EXPECT_EQ(again.size(), 2u);
    ASSERT_EQ(again.append("t/x", "four", nullptr), 0);  // numbered after the ones kept
    EXPECT_EQ(drain(again), (std::vector<std::string>{"t/x two", "t/x three", "t/x four"}));
#ifndef _WIN32  // on Windows the folder lies in the user's own profile and has no mode bits
    // The mask leaves out the set-ID and sticky bits; the rest must be exactly 0700, with nothing
    // for group or others.
    EXPECT_EQ((fs::status(folder).permissions() & fs::perms::all), fs::perms::owner_all);
#endif
}

TEST(MessageSpool, DropsTheOldestBeyondTheBound) {
    test::TempDir dir;
    MessageSpool spool(dir.path(), 2);
    ASSERT_EQ(spool.open(), 0);
    // Starts at a value the spool would not report here, so the 0 expected below shows that append
    // writes the count even when nothing was dropped.
    std::size_t dropped = 9;
    ASSERT_EQ(spool.append("t", "1", &dropped), 0);
    EXPECT_EQ(dropped, 0u);
    ASSERT_EQ(spool.append("t", "2", &dropped), 0);
    // Both places are taken, so "1" goes to make room for "3", and the append still succeeds.
    ASSERT_EQ(spool.append("t", "3", &dropped), 0);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(drain(spool), (std::vector<std::string>{"t 2", "t 3"}));
}

TEST(MessageSpool, PayloadBytesKeptExactly) {
    test::TempDir dir;
    MessageSpool spool(dir.path(), 5);
    ASSERT_EQ(spool.open(), 0);
    // The length is given because the literal holds a NUL, which would otherwise end the payload
    // after 8 bytes. The newline must survive too, although a newline also ends the topic line in
    // the file.
    const std::string payload("{\"a\":\"\n\r\0\xff\"}", 12);
    ASSERT_EQ(spool.append("quorvel/st1/limit-over", payload, nullptr), 0);
    MessageSpool again(dir.path(), 5);
    ASSERT_EQ(again.open(), 0);
    // No check is passed: isSendable refuses raw control characters and the byte 0xff, and this
    // test is about storage alone.
    const auto m = again.front(nullptr);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->topic, "quorvel/st1/limit-over");
    EXPECT_EQ(m->payload, payload);
}

TEST(MessageSpool, WhatACrashOrAStrangerLeftBehind) {
    test::TempDir dir;
    {
        MessageSpool spool(dir.path(), 10);
        ASSERT_EQ(spool.open(), 0);
        for (const char* p : {"a", "b", "c"}) ASSERT_EQ(spool.append("t", p, nullptr), 0);
    }
    // A write cut short, a message without its topic line ("b"), and a file of someone else's.
    std::ofstream(dir.path() / "00000000000000000009.partial") << "t\nhalf";
    // The three messages have the numbers 1, 2 and 3, so their files are 2, 4 and 6, and file 4 is
    // "b".
    std::ofstream(dir.path() / "00000000000000000004.msg", std::ios::trunc) << "no topic line";
    std::ofstream(dir.path() / "notes.txt") << "x";
    MessageSpool spool(dir.path(), 10);
    ASSERT_EQ(spool.open(), 0);
    // The partial file is gone after open alone, while the damaged message is reported by front
    // when the spool is drained.
    EXPECT_FALSE(fs::exists(dir.path() / "00000000000000000009.partial"));
    std::vector<fs::path> damaged;
    EXPECT_EQ(drain(spool, &damaged), (std::vector<std::string>{"t a", "t c"}));
    EXPECT_EQ(damaged, (std::vector<fs::path>{dir.path() / "00000000000000000004.bad"}));
    EXPECT_TRUE(fs::exists(dir.path() / "00000000000000000004.bad"));
    EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
    // A damaged message keeps its number: the next one is numbered after every file seen.
    ASSERT_EQ(spool.append("t", "d", nullptr), 0);
    // "c" was file 6, so the next is 8; the 9 of the removed partial file has no say.
    EXPECT_TRUE(fs::exists(dir.path() / "00000000000000000008.msg"));
}

// Damaged files between good ones: each is set aside as *.bad and named once, and every good one
// behind it comes, in order.
TEST(MessageSpool, NoDamagedFileStopsTheOnesBehindIt) {
    test::TempDir dir;
    const std::string good = "quorvel/st1/limit-over\n";
    std::string random(5000, '\0');
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 bits(34);
    for (char& c : random) c = static_cast<char>(bits() & 0xFF);
    std::string cut = good + "{\"id\":\"st1-1\",\"values\":[2.500,2.5";
    // The content is a std::string because some rows hold NULs; the two flags put another kind of
    // entry under the message's name.
    struct Row {
        const char* description;
        std::string bytes;  // the file's content; ignored for the two below
        bool folder = false;
        bool fifo = false;
    } rows[] = {
        {"a topic that is not UTF-8", "quorvel/\xff\xfe/limit-over\n{}"},
        {"a wildcard in the topic", "quorvel/+/limit-over\n{}"},
        {"a topic over 65535 bytes", std::string(70000, 'a') + "\n{}"},
        {"JSON cut short", cut},
        {"empty", ""},
        {"5000 random bytes", random},
        {"a folder", "", true},
        {"a FIFO", "", false, true},
        {"a payload that is no JSON at all", good + "not json"},
        {"a PNG cut short", good + std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    // Ten rows make 21 messages with the last one, well under 100, so a missing message cannot be
    // blamed on the bound.
    MessageSpool spool(dir.path(), 100);
    ASSERT_EQ(spool.open(), 0);
    std::vector<std::string> expected;
    std::vector<fs::path> expectedBad;
    int n = 0;
    for (const Row& row : rows) {
        // A good one, then the damaged one in the place of a message of its own.
        const std::string payload = "{\"n\":" + std::to_string(++n) + "}";
        ASSERT_EQ(spool.append("quorvel/st1/limit-over", payload, nullptr), 0);
        expected.push_back("quorvel/st1/limit-over " + payload);
        std::uint64_t seq = 0;
        // Takes a real place in the order for the damaged file. The false means not held, as a
        // held message would stop everything behind it; seq receives the number.
        ASSERT_EQ(spool.appendNumbered("quorvel/st1/limit-over",
                                       [](std::uint64_t) { return std::string("{}"); }, false,
                                       nullptr, &seq),
                  0);
        // For seq 2 the name is 19 zeros, "4" and ".msg".
        const fs::path path = dir.path() / (std::string(20 - std::to_string(2 * seq).size(), '0') +
                                            std::to_string(2 * seq) + ".msg");
        ASSERT_TRUE(fs::exists(path)) << row.description;
        // The name must be free first, since mkfifo fails on an existing file and create_directory
        // does not replace one.
        fs::remove(path);
        if (row.folder) {
            fs::create_directory(path);
        } else if (row.fifo) {
#ifndef _WIN32
            // Opening a FIFO for reading normally blocks until a writer comes, and none comes
            // here, so a plain open in front would hang the test.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#else
            // Without mkfifo this row becomes a second empty file, which keeps the expected lists
            // the same on both platforms.
            std::ofstream(path, std::ios::binary) << "";
#endif
        } else {
            std::ofstream(path, std::ios::binary) << row.bytes;
        }
        fs::path bad = path;
        expectedBad.push_back(bad.replace_extension(".bad"));
    }
    const std::string last = "{\"n\":\"last\"}";
    // The last damaged file needs a good message behind it as well.
    ASSERT_EQ(spool.append("quorvel/st1/limit-over", last, nullptr), 0);
    expected.push_back("quorvel/st1/limit-over " + last);

    std::vector<fs::path> damaged;
    std::vector<std::string> delivered;
    // With isSendable front judges the content too; without it a payload such as "not json" would
    // pass, as the bare "a" and "c" do in the crash test.
    while (const auto m = spool.front(&damaged, isSendable)) {
        delivered.push_back(m->topic + " " + m->payload);
        ASSERT_EQ(spool.remove(m->sequence), 0);
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(damaged, expectedBad);
    for (const fs::path& bad : expectedBad) EXPECT_TRUE(fs::exists(fs::symlink_status(bad))) << bad;
    // Files set aside no longer count as waiting.
    EXPECT_EQ(spool.size(), 0u);
}

TEST(MessageSpool, WholeJsonAndWholePictures) {
    // A PNG signature followed directly by the closing IEND chunk. It has no image data and still
    // counts as whole, so a sendable picture is not necessarily one that can be shown.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                            std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    struct Row {
        std::string payload;
        bool sendable;
    } rows[] = {
        {"{}", true},
        {"{\"a\":[1,-2.5e3,true,null,\"\\u00e9\"]}", true},
        {" {\"a\":1} ", true},
        {"{\"a\":1", false},
        {"{\"a\":1}}", false},
        {"{\"a\":01}", false},
        {"{\"a\":\"\x01\"}", false},
        {"{\"a\":\"\xff\"}", false},
        {std::string(100, '[') + std::string(100, ']'), false},  // nested too deep
        {png, true},
        {png.substr(0, png.size() - 1), false},
        {png + "x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload);
        // Sequence and topic are good in every row, so the payload alone decides.
        EXPECT_EQ(isSendable({1, "quorvel/st1/limit-over", row.payload}), row.sendable);
    }
}

TEST(MessageSpool, NumbersOnlyGrowAndANewFolderIsANewEpoch) {
    test::TempDir dir;
    std::string epoch;
    std::uint64_t last = 0;
    {
        MessageSpool spool(dir.path() / "s", 10);
        ASSERT_EQ(spool.open(), 0);
        epoch = spool.epoch();
        EXPECT_EQ(epoch.size(), 16u);
        EXPECT_EQ(epoch.find_first_not_of("0123456789abcdef"), std::string::npos) << epoch;
        const std::uint64_t a = spool.stamp();
        ASSERT_EQ(spool.append("t", "{}", nullptr), 0);
        const auto m = spool.front(nullptr);
        ASSERT_TRUE(m);
        // Stamps and messages draw on one counter: if a is 1, the message gets number 2 and
        // sequence 4, and the next stamp is above 2.
        EXPECT_EQ(m->sequence, 2 * (a + 1));
        ASSERT_EQ(spool.remove(m->sequence), 0);  // the folder holds no message now
        last = spool.stamp();
        EXPECT_GT(last, a + 1);
        EXPECT_FALSE(spool.stampIfIdle() == std::nullopt);
        // Allows for the number stampIfIdle has just handed out, so that last covers it as well.
        ++last;
    }
    {
        // Reopened: the same epoch, numbers after every one handed out, even with no file left.
        MessageSpool again(dir.path() / "s", 10);
        ASSERT_EQ(again.open(), 0);
        EXPECT_EQ(again.epoch(), epoch);
        // No file carries the highest numbers any more, so the spool must have kept its count
        // apart from the messages.
        EXPECT_GT(again.stamp(), last);
        ASSERT_EQ(again.append("t", "{}", nullptr), 0);
        EXPECT_EQ(again.stampIfIdle(), std::nullopt) << "a message waits: no number ahead of it";
    }
    fs::remove_all(dir.path() / "s");
    MessageSpool fresh(dir.path() / "s", 10);
    ASSERT_EQ(fresh.open(), 0);
    // A new folder may count from the start again; only a different epoch keeps its numbers apart
    // from the old ones.
    EXPECT_NE(fresh.epoch(), epoch);
}

TEST(MessageSpool, AHeldMessageHoldsTheOnesBehindIt) {
    test::TempDir dir;
    MessageSpool spool(dir.path(), 10);
    ASSERT_EQ(spool.open(), 0);
    std::uint64_t held = 0;
    // The callback builds the payload from the number just assigned, and true puts the message on
    // hold.
    ASSERT_EQ(spool.appendNumbered("t", [](std::uint64_t n) { return "{\"seq\":" + std::to_string(n) + "}"; },
                                   true, nullptr, &held),
              0);
    ASSERT_EQ(spool.append("t", "{\"after\":1}", nullptr), 0);
    EXPECT_FALSE(spool.front(nullptr)) << "held: nothing goes";
    ASSERT_EQ(spool.replace(held, "{\"seq\":" + std::to_string(held) + ",\"archived\":\"a\"}"), 0);
    // Appended last, yet expected before "after": a follower takes its place right behind the
    // message it belongs to. Doubled file numbers leave an odd one free there.
    ASSERT_EQ(spool.appendFollower(held, "t/picture", "{\"picture\":1}", nullptr), 0);
    EXPECT_EQ(drain(spool), (std::vector<std::string>{
                                "t {\"seq\":" + std::to_string(held) + ",\"archived\":\"a\"}",
                                "t/picture {\"picture\":1}", "t {\"after\":1}"}));
}

TEST(MessageSpool, AFileWhereTheFolderShouldBe) {
    test::TempDir dir;
    std::ofstream(dir.path() / "spool") << "x";
    MessageSpool spool(dir.path() / "spool", 10);
    // The folder cannot be made over a regular file, and open must return that as an error.
    EXPECT_NE(spool.open(), 0);
}

}  // namespace
}  // namespace quorvel
