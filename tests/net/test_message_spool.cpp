// The spool on a real folder: order across reopening, the bound, files a crash or a stranger
// left behind.
#include <gtest/gtest.h>

#include <fstream>

#include "net/message_spool.h"
#include "tests/support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> drain(MessageSpool& spool,
                               std::vector<fs::path>* damaged = nullptr) {
    std::vector<std::string> out;
    while (const auto m = spool.front(damaged)) {
        out.push_back(m->topic + " " + m->payload);
        EXPECT_EQ(spool.remove(m->sequence), 0);
    }
    return out;
}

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
    EXPECT_EQ((fs::status(folder).permissions() & fs::perms::all), fs::perms::owner_all);
}

TEST(MessageSpool, DropsTheOldestBeyondTheBound) {
    test::TempDir dir;
    MessageSpool spool(dir.path(), 2);
    ASSERT_EQ(spool.open(), 0);
    std::size_t dropped = 9;
    ASSERT_EQ(spool.append("t", "1", &dropped), 0);
    EXPECT_EQ(dropped, 0u);
    ASSERT_EQ(spool.append("t", "2", &dropped), 0);
    ASSERT_EQ(spool.append("t", "3", &dropped), 0);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(drain(spool), (std::vector<std::string>{"t 2", "t 3"}));
}

TEST(MessageSpool, PayloadBytesKeptExactly) {
    test::TempDir dir;
    MessageSpool spool(dir.path(), 5);
    ASSERT_EQ(spool.open(), 0);
    const std::string payload("{\"a\":\"\n\r\0\xff\"}", 12);
    ASSERT_EQ(spool.append("quorvel/st1/limit-over", payload, nullptr), 0);
    MessageSpool again(dir.path(), 5);
    ASSERT_EQ(again.open(), 0);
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
    std::ofstream(dir.path() / "00000000000000000004.msg", std::ios::trunc) << "no topic line";
    std::ofstream(dir.path() / "notes.txt") << "x";
    MessageSpool spool(dir.path(), 10);
    ASSERT_EQ(spool.open(), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "00000000000000000009.partial"));
    std::vector<fs::path> damaged;
    EXPECT_EQ(drain(spool, &damaged), (std::vector<std::string>{"t a", "t c"}));
    EXPECT_EQ(damaged, (std::vector<fs::path>{dir.path() / "00000000000000000004.bad"}));
    EXPECT_TRUE(fs::exists(dir.path() / "00000000000000000004.bad"));
    EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
    // A damaged message keeps its number: the next one is numbered after every file seen.
    ASSERT_EQ(spool.append("t", "d", nullptr), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "00000000000000000008.msg"));
}

TEST(MessageSpool, AFileWhereTheFolderShouldBe) {
    test::TempDir dir;
    std::ofstream(dir.path() / "spool") << "x";
    MessageSpool spool(dir.path() / "spool", 10);
    EXPECT_NE(spool.open(), 0);
}

}  // namespace
}  // namespace quorvel
