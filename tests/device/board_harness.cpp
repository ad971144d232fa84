/*
 * Drives a simulated board through the program's call sequences on a clock that moves only when
 * told. The board posts its messages through the recorder's poster into a list guarded by a mutex,
 * which tests read or wait on. The start helpers and read use the identifier that open stores, so
 * a test opens or configures first.
 */
#include "tests/device/board_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::test {

MessagePoster PostRecorder::poster() {
    // The returned function holds this recorder by pointer, so the recorder must outlive the
    // board. BoardHarness ensures it by declaring posts before board.
    return [this](HWND window, UINT message, WPARAM, LPARAM) {
        {
            std::lock_guard lock(mutex_);
            posts_.push_back({window, message});
        }
        // Notifying after the lock is released spares the woken waiter from blocking on it.
        cv_.notify_all();
    };
}

std::vector<PostedMessage> PostRecorder::posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
}

std::size_t PostRecorder::count() const {
    std::lock_guard lock(mutex_);
    return posts_.size();
}

bool PostRecorder::waitFor(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Counts every message since construction, so it returns at once if enough came earlier.
    return cv_.wait_for(lock, timeout, [&] { return posts_.size() >= n; });
}

BoardHarness::BoardHarness(std::string signal, std::string faults) {
    board = std::make_unique<SimulatedBoard>(SimulatedBoardOptions{
        .clock = clock,
        .poster = posts.poster(),
        .signalSetting = std::move(signal),
        .faultSetting = std::move(faults),
        .events = watch.events(),
    });
}

std::int16_t BoardHarness::open(const char* name) {
    std::string buffer = name;
    // init takes a writable buffer, hence the copy of the name.
    EXPECT_EQ(board->init(buffer.data(), &id), 0);
    return id;
}

void configureAsTheProgramDoes(AioDriver& board, std::int16_t id, float clockMicroseconds) {
    ASSERT_EQ(board.resetProcess(id), 0);
    ASSERT_EQ(board.resetDevice(id), 0);
    ASSERT_EQ(board.setAiRange(id, 0, 0), 0);
    ASSERT_EQ(board.setAiChannels(id, 1), 0);
    ASSERT_EQ(board.setAiChannelSequence(id, 0, 0), 0);
    ASSERT_EQ(board.setAiMemoryType(id, 1), 0);
    ASSERT_EQ(board.setAiSamplingClock(id, clockMicroseconds), 0);
}

void BoardHarness::configure(float clockMicroseconds) {
    // An identifier opened earlier is kept, so a test can choose the device first.
    if (id == -1) open();
    configureAsTheProgramDoes(*board, id, clockMicroseconds);
}

void BoardHarness::startFreeRun() {
    ASSERT_EQ(board->stopAi(id), 0);
    ASSERT_EQ(board->setAiStopTrigger(id, 4), 0);
    ASSERT_EQ(board->setAiEvent(id, kWindow, 0), 0);
    ASSERT_EQ(board->startAi(id), 0);
}

void BoardHarness::startInspection(float upper, float lower, std::int32_t delay, HWND window,
                                   std::int32_t mask) {
    ASSERT_EQ(board->stopAi(id), 0);
    ASSERT_EQ(board->setAiStopTrigger(id, 5), 0);
    ASSERT_EQ(board->setAiStopOutRangeEx(id, 0, upper, lower, 1), 0);
    ASSERT_EQ(board->setAiStopDelayTimes(id, delay), 0);
    ASSERT_EQ(board->setAiEvent(id, window, mask), 0);
    ASSERT_EQ(board->startAi(id), 0);
}

std::vector<float> BoardHarness::read(std::int32_t wanted) {
    std::vector<float> data(static_cast<std::size_t>(std::max(wanted, 0)));
    std::int32_t n = wanted;
    // n carries the wanted count in and the delivered count out.
    EXPECT_EQ(board->getAiSamplingDataEx(id, &n, data.data()), 0);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, wanted);
    data.resize(static_cast<std::size_t>(std::clamp(n, 0, wanted)));
    return data;
}

void BoardHarness::advance(std::chrono::nanoseconds step) {
    clock->advance(step);
    // Without this wait a test could look before the board's thread has acted on the new time.
    board->waitForIdle();
}

}  // namespace quorvel::test
