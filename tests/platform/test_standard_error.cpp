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

#include "tests/support/stalled_standard_error.h"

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

TEST(CommandOutputLines, CutAtEachLineEndAndAtTheLongestLine) {
    using quorvel::OutputLines;
    const std::string longest(OutputLines::kLongest, 'x');
    struct Row {
        const char* description;
        std::vector<std::string> reads;  // as the pipe gave them
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"whole lines", {"a\nb\n"}, {"a", "b"}},
        {"a line over two reads", {"ab", "c\nd", "\n"}, {"abc", "d"}},
        {"empty lines stay", {"\n\na\n"}, {"", "", "a"}},
        {"the last line without its end", {"a\nrest"}, {"a", "rest"}},
        {"a carriage return is the line's own byte", {"a\r\n"}, {"a\r"}},
        {"a flood without line ends is cut", {longest + "yy"}, {longest, "yy"}},
        {"a line of the longest length with its end: no empty line after it",
         {longest, "\nz\n"}, {longest, "z"}},
        {"two of the longest in one read", {longest + longest + "\n"}, {longest, longest}},
        {"nothing", {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        std::vector<std::string> got;
        OutputLines lines([&](std::string_view line) { got.emplace_back(line); });
        for (const std::string& read : r.reads) lines.add(read);
        lines.finish();
        EXPECT_EQ(got, r.lines);
    }
}

// The program's own standard error a pipe of 4 KiB that nobody reads: every line is queued at
// once, and once the pipe is read the lines come in order, with the count of the dropped ones
// where they were.
TEST(StandardError, AStalledPipeNeverHoldsTheCaller) {
    constexpr int kLines = 20000;
    if (quorvel::test::inStalledChild()) {
        for (int i = 0; i < kLines; ++i)
            quorvel::writeStandardErrorLine("line " + std::to_string(i));
        quorvel::test::markStalledChildDone();
        EXPECT_TRUE(quorvel::flushStandardError(120s));
        return;
    }
    const auto run = quorvel::test::runWithStalledStandardError(
        "StandardError.AStalledPipeNeverHoldsTheCaller", 120s);
    ASSERT_TRUE(run.marked) << "the caller waited for a reader that does not read:\n"
                            << run.output;
    ASSERT_TRUE(run.ended) << "the lines never came once the pipe was read";
    EXPECT_TRUE(quorvel::test::exitedWithZero(run)) << run.output;

#ifdef _WIN32
    const std::string_view lineEnd = "\r\n";  // standard error is text: CR LF here
#else
    const std::string_view lineEnd = "\n";
#endif
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.errors.size();) {
        const std::size_t end = run.errors.find(lineEnd, at);
        if (end == std::string::npos) break;
        const std::string line = run.errors.substr(at, end - at);
        if (line.rfind("line ", 0) == 0 || line.rfind("quorvel:", 0) == 0) lines.push_back(line);
        at = end + lineEnd.size();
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
    EXPECT_EQ(next, kLines) << "lines lost without being counted";
    EXPECT_GE(notices, 1) << "a stalled pipe of 4 KiB cannot have taken every line";
}

}  // namespace
