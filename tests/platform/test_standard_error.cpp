// Standard error through the writer thread: the caller never waits for the reader, lines keep
// their order, and what a stalled reader made the writer drop is counted in one line.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/line_writer.h"
#include "platform/standard_error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using quorvel::LineWriter;
using namespace std::chrono_literals;

// A reader that reads only when let: its write blocks while the gate is shut.
class GatedSink {
public:
    explicit GatedSink(bool open) : open_(open) {}
    void write(std::string_view bytes) {
        std::unique_lock lock(mutex_);
        ++writes_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        out_.append(bytes);
    }
    // Waits (without a time limit: the writer is ours) until the writer is inside a write.
    void waitForWrite() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return writes_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::string out() {
        std::lock_guard lock(mutex_);
        return out_;
    }
    LineWriter::Sink sink() {
        return [this](std::string_view bytes) { write(bytes); };
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int writes_ = 0;
    std::string out_;
};

// Opens the gate when the test leaves, before the writer (declared earlier) joins its thread.
struct OpenAtEnd {
    GatedSink& sink;
    ~OpenAtEnd() { sink.open(); }
};

TEST(StandardErrorWriter, WritesEveryLineInOrderWithItsEnd) {
    GatedSink sink(true);
    LineWriter writer(sink.sink(), {});
    for (const char* line : {"alarm bit 0: level 1", "", "日本語 ü", "alarm bit 0: level 0"})
        writer.queue(line);
    ASSERT_TRUE(writer.flush(60s));
    EXPECT_EQ(sink.out(), "alarm bit 0: level 1\n\n日本語 ü\nalarm bit 0: level 0\n");
}

TEST(StandardErrorWriter, AStalledReaderCostsDroppedLinesCountedWhereTheyWere) {
    struct Row {
        const char* description;
        LineWriter::Bound bound;
        std::vector<std::string> whileStalled;
        std::string expected;  // after "first\n"; "#N" stands for the line of N dropped
    };
    const Row rows[] = {
        {"bound by lines", {3, 1 << 20}, {"l0", "l1", "l2", "l3", "l4", "l5"}, "l0\nl1\nl2\n#3"},
        {"bound by bytes: a shorter line fits again after a drop",
         {100, 10},
         {"abcd", "ef", "ghij", "k", "lmnop"},
         "abcd\nef\n#1k\n#1"},
        {"nothing over the bound", {3, 1 << 20}, {"a", "b"}, "a\nb\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        GatedSink sink(false);
        LineWriter writer(sink.sink(), r.bound);
        OpenAtEnd release{sink};
        writer.queue("first");
        sink.waitForWrite();  // the writer is stuck in its first write
        for (const std::string& line : r.whileStalled) writer.queue(line);
        EXPECT_FALSE(writer.flush(1ms)) << "nothing can be written while the reader stalls";
        sink.open();
        ASSERT_TRUE(writer.flush(60s));
        writer.queue("after");  // once the reader reads again, nothing is dropped
        ASSERT_TRUE(writer.flush(60s));
        std::string expected = "first\n";
        for (std::size_t i = 0; i < std::string_view(r.expected).size(); ++i) {
            if (r.expected[i] == '#') {
                expected += LineWriter::droppedLine(r.expected[++i] - '0') + "\n";
            } else {
                expected += r.expected[i];
            }
        }
        expected += "after\n";
        EXPECT_EQ(sink.out(), expected);
    }
}

TEST(StandardErrorWriter, TheDroppedCountComesOnceWritingWorksWithoutAnotherLine) {
    GatedSink sink(false);
    LineWriter writer(sink.sink(), {2, 1 << 20});
    OpenAtEnd release{sink};
    writer.queue("first");
    sink.waitForWrite();
    for (const char* line : {"a", "b", "c", "d", "e"}) writer.queue(line);
    sink.open();
    ASSERT_TRUE(writer.flush(60s));
    EXPECT_EQ(sink.out(), "first\na\nb\n" + LineWriter::droppedLine(3) + "\n");
    EXPECT_EQ(LineWriter::droppedLine(1),
              "quorvel: 1 line to standard error dropped while nothing read them");
}

#ifndef _WIN32
constexpr const char* kChildVariable = "QUORVEL_TEST_STANDARD_ERROR_CHILD";
constexpr int kChildLines = 20000;
constexpr std::string_view kQueuedMark = "all lines queued\n";

// Reads `fd` into `into` until `done` says so or the pipe ends (true), or the deadline passes
// (false); meanwhile whatever `alsoDrain` has is read and thrown away.
bool readUntil(int fd, std::string& into, std::chrono::steady_clock::time_point deadline,
               const std::function<bool()>& done, int alsoDrain = -1) {
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {alsoDrain, POLLIN, 0}};
        if (poll(fds, alsoDrain >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        char buffer[4096];
        if (alsoDrain >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) &&
            read(alsoDrain, buffer, sizeof buffer) <= 0)
            alsoDrain = -1;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return true;
            into.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return true;
}
#endif

// The program's own standard error a pipe of 4 KiB that nobody reads: every line is queued at
// once, and once the pipe is read the lines come in order, ended by the count of the dropped.
TEST(StandardError, AStalledPipeNeverHoldsTheCaller) {
#ifdef _WIN32
    GTEST_SKIP() << "the pipe of a set size and the child started with it are POSIX calls";
#else
    if (std::getenv(kChildVariable)) {
        for (int i = 0; i < kChildLines; ++i)
            quorvel::writeStandardErrorLine("line " + std::to_string(i));
        ASSERT_EQ(write(1, kQueuedMark.data(), kQueuedMark.size()),
                  static_cast<ssize_t>(kQueuedMark.size()));
        EXPECT_TRUE(quorvel::flushStandardError(120s));
        return;
    }
    int err[2], out[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_GE(fcntl(err[1], F_SETPIPE_SZ, 4096), 4096);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string filter =
        "--gtest_filter=StandardError.AStalledPipeNeverHoldsTheCaller";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()),
                    nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::string mark = std::string(kChildVariable) + "=1";
    env.push_back(mark.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    close(out[1]);

    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::string stdoutText, stderrText;
    const bool queued = readUntil(out[0], stdoutText, deadline, [&] {
        return stdoutText.find(kQueuedMark) != std::string::npos;
    });
    if (!queued) kill(pid, SIGKILL);
    EXPECT_TRUE(queued) << "the caller waited for a reader that does not read:\n" << stdoutText;
    // Reading the pipe lets the writer go on; the child ends once its lines are written.
    const bool ended = readUntil(err[0], stderrText, deadline, [] { return false; }, out[0]);
    if (!ended) kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "the lines never came once the pipe was read";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(err[0]);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stdoutText;

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stderrText.size();) {
        const std::size_t end = stderrText.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = stderrText.substr(at, end - at);
        if (line.rfind("line ", 0) == 0 || line.rfind("quorvel:", 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    // Every line is either written in its place or counted where it would have been.
    int next = 0, notices = 0;
    for (const std::string& line : lines) {
        if (line.rfind("quorvel:", 0) == 0) {
            const int count = std::atoi(line.c_str() + 9);
            ASSERT_EQ(line, LineWriter::droppedLine(count));
            next += count;
            ++notices;
        } else {
            ASSERT_EQ(line, "line " + std::to_string(next)) << "a line out of its order";
            ++next;
        }
    }
    EXPECT_EQ(next, kChildLines) << "lines lost without being counted";
    EXPECT_GE(notices, 1) << "a stalled pipe of 4 KiB cannot have taken every line";
#endif
}

}  // namespace
