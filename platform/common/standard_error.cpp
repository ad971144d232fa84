/*
 * Lines for standard error go into a queue, and one background thread joins all that wait into a
 * batch and hands it to the sink, so queue() never waits for the write itself. The queue, its byte
 * count, the drop count and the two state flags are shared under mutex_; work_ wakes the thread
 * and idle_ wakes flush(). OutputLines works apart from this and takes no lock: it cuts a stream
 * of bytes into lines for a callback. The free functions at the end share one writer for the whole
 * process, made on first use.
 */
#include "platform/standard_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/common/line_writer.h"

namespace quorvel {

LineWriter::LineWriter(Sink sink, Bound bound)
    : sink_(std::move(sink)), bound_(bound), thread_([this] { run(); }) {}

// Lines still queued are written first, as run() leaves its loop only with an empty queue; a sink
// that blocks therefore holds up the join too.
LineWriter::~LineWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

std::string LineWriter::droppedLine(std::uint64_t count) {
    return "quorvel: " + std::to_string(count) + (count == 1 ? " line" : " lines") +
           " to standard error dropped while nothing read them";
}

void LineWriter::queueDroppedLocked() {
    std::string line = droppedLine(dropped_);
    dropped_ = 0;
    bytes_ += line.size() + 1;
    lines_.push_back(std::move(line));
}

void LineWriter::queue(std::string_view line) {
    {
        std::lock_guard lock(mutex_);
        const std::size_t size = line.size() + 1;
        // One line always fits into an empty queue, however long.
        const bool full = !lines_.empty() &&
                          (lines_.size() >= bound_.lines || bytes_ + size > bound_.bytes);
        if (full) {
            ++dropped_;
            return;
        }
        // The notice goes in ahead of the new line, so it stands where the lost lines would have
        // been.
        if (dropped_ > 0) queueDroppedLocked();
        bytes_ += size;
        lines_.emplace_back(line);
    }
    work_.notify_one();
}

bool LineWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // writing_ counts too, because run() empties the queue before the sink gets the batch.
    return idle_.wait_for(lock, limit,
                          [this] { return lines_.empty() && dropped_ == 0 && !writing_; });
}

void LineWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !lines_.empty() || dropped_ > 0; });
        // Reports lines lost during the last write even if no further line is queued.
        if (lines_.empty() && dropped_ > 0) queueDroppedLocked();
        if (lines_.empty()) break;  // stopping, and nothing left
        std::string batch;
        batch.reserve(bytes_);
        for (const std::string& line : lines_) {
            batch += line;
            batch += '\n';
        }
        lines_.clear();
        bytes_ = 0;
        writing_ = true;
        // Unlocked so that queue() can go on adding lines or counting drops while the sink blocks.
        lock.unlock();
        sink_(batch);
        lock.lock();
        writing_ = false;
        if (lines_.empty() && dropped_ == 0) idle_.notify_all();
    }
    idle_.notify_all();
}

OutputLines::OutputLines(Emit emit) : emit_(std::move(emit)) {}

void OutputLines::add(std::string_view bytes) {
    while (!bytes.empty()) {
        // A line cut at its longest that ends right there: its "\n" makes no empty line.
        if (cut_ && bytes.front() == '\n') bytes.remove_prefix(1);
        cut_ = false;
        if (bytes.empty()) break;
        // Never 0, since partial_ is emptied on reaching kLongest. If that were 4, "abcd\n" would
        // emit "abcd" at the cut, and the newline would be skipped even if it came in a later
        // call.
        const std::size_t room = kLongest - partial_.size();
        const std::size_t end = bytes.substr(0, room).find('\n');
        if (end == std::string_view::npos) {
            const std::size_t taken = std::min(room, bytes.size());
            partial_.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if (partial_.size() == kLongest) {
                emit_(partial_);
                partial_.clear();
                cut_ = true;
            }
            continue;
        }
        partial_.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        emit_(partial_);
        partial_.clear();
    }
}

void OutputLines::finish() {
    if (!partial_.empty()) emit_(partial_);
    partial_.clear();
    cut_ = false;
}

namespace {

// Everything it can: a broken or closed standard error loses the rest, a non-blocking one
// is tried again shortly.
void writeToStandardError(std::string_view bytes) {
    while (!bytes.empty()) {
        errno = 0;
        const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        bytes.remove_prefix(written);
        if (bytes.empty()) break;
        // Saved before the calls below can change it. What was written is already off the front,
        // so a retry sends just the rest.
        const int error = errno;
        std::clearerr(stderr);
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        return;
    }
    std::fflush(stderr);
}

// How long the program's end waits for lines still queued.
constexpr std::chrono::milliseconds kEndWait{250};

LineWriter& standardError() {
    // Never destroyed: its thread may be blocked in a write when the program ends.
    static LineWriter* const writer = [] {
        auto* w = new LineWriter(writeToStandardError, LineWriter::Bound{});
        // Registered once, along with the writer; a thread stuck in a write holds this wait to
        // kEndWait.
        std::atexit([] { flushStandardError(kEndWait); });
        return w;
    }();
    return *writer;
}

}  // namespace

void writeStandardErrorLine(std::string_view line) { standardError().queue(line); }

bool flushStandardError(std::chrono::milliseconds limit) {
    return standardError().flush(limit);
}

}  // namespace quorvel
