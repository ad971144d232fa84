// The queue and thread behind standard_error.h, with its sink given, so that the behaviour with
// a reader that stalls can be shown with a sink that blocks until it is let go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel {

class LineWriter {
public:
    // Writes the bytes handed to it, all of them or as many as can ever be written; it may
    // block as long as the reader does not read. Runs on the writer thread only.
    using Sink = std::function<void(std::string_view bytes)>;

    struct Bound {
        std::size_t lines = 1000;
        std::size_t bytes = 256 * 1024;
    };

    LineWriter(Sink sink, Bound bound);
    // Writes what is queued, then ends the thread: blocks as long as the sink does.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Never waits for the sink: beyond the bound the line is dropped and counted.
    void queue(std::string_view line);
    // True once everything queued before the call (and the count of dropped lines) is written.
    bool flush(std::chrono::milliseconds limit);

    // The line that stands in for `count` dropped lines.
    static std::string droppedLine(std::uint64_t count);

private:
    void run();
    // Puts the dropped count's line into the queue, where the dropped lines would have been.
    void queueDroppedLocked();

    Sink sink_;
    Bound bound_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Cuts what a command prints into lines for standard error: at each "\n", and a line without
// one every `kLongest` bytes, so that a command's flood costs the queue its bound, not more.
class OutputLines {
public:
    static constexpr std::size_t kLongest = 4096;
    using Emit = std::function<void(std::string_view line)>;
    explicit OutputLines(Emit emit);
    void add(std::string_view bytes);
    // The last line, should it have no "\n".
    void finish();

private:
    Emit emit_;
    std::string partial_;
    bool cut_ = false;
};

}  // namespace quorvel
