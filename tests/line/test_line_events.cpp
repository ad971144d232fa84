// The live updates' hub: a page first gets the whole line, then each changed station once
// however often it changed meanwhile, and every stream ends when the hub stops.
#include <gtest/gtest.h>

#include <thread>

#include "line/event_hub.h"

namespace quorvel::line {
namespace {

using namespace std::chrono_literals;

TEST(LineEvents, SnapshotFirstThenEachChangedStationOnce) {
    EventHub hub;
    auto a = hub.join();
    EventHub::Batch batch;
    ASSERT_TRUE(hub.next(*a, batch, 0ms));
    EXPECT_TRUE(batch.snapshot);
    EXPECT_TRUE(batch.stations.empty());

    for (const char* s : {"st2", "st1", "st2", "st2", "st3"}) hub.changed(s);
    auto b = hub.join();  // joined after the changes: the snapshot holds them
    ASSERT_TRUE(hub.next(*a, batch, 0ms));
    EXPECT_FALSE(batch.snapshot);
    EXPECT_EQ(batch.stations, (std::vector<std::string>{"st1", "st2", "st3"}));
    ASSERT_TRUE(hub.next(*b, batch, 0ms));
    EXPECT_TRUE(batch.snapshot);
    EXPECT_TRUE(batch.stations.empty());

    // Nothing new: an empty batch once the wait is over (the stream then says it is alive).
    ASSERT_TRUE(hub.next(*a, batch, 1ms));
    EXPECT_FALSE(batch.snapshot);
    EXPECT_TRUE(batch.stations.empty());

    hub.leave(b);
    hub.changed("st4");
    ASSERT_TRUE(hub.next(*a, batch, 0ms));
    EXPECT_EQ(batch.stations, (std::vector<std::string>{"st4"}));
}

TEST(LineEvents, StopWakesAWaitingStream) {
    EventHub hub;
    auto a = hub.join();
    EventHub::Batch batch;
    ASSERT_TRUE(hub.next(*a, batch, 0ms));
    bool result = true;
    std::thread waiting([&] { result = hub.next(*a, batch, std::chrono::hours(1)); });
    hub.stop();
    waiting.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(hub.next(*a, batch, 0ms));
}

}  // namespace
}  // namespace quorvel::line
