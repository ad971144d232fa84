// The shell command: what it gets (its variables on top of the program's, no input, no open
// files of the program's), where its output goes, how its end is reported, and that a command
// past its time limit is ended with everything it started, also one that ignores SIGTERM.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/standard_error.h"
#include "tests/support/stalled_standard_error.h"
#include "tests/support/temp_dir.h"
#ifdef _WIN32
#include "tests/windows/support/win32_process.h"
#endif

namespace quorvel::test {
namespace {

using std::chrono::milliseconds;
using Kind = ChildOutcome::Kind;

const std::function<bool()> kNever = [] { return false; };

ChildOutcome run(const std::string& command, const ChildEnvironment& env = {},
                 milliseconds timeout = milliseconds(10000)) {
    return runShellCommand(command, env, timeout, kNever);
}

struct Row {
    const char* description;
    std::string command;
    ChildEnvironment environment;
    Kind kind;
    int code;
    bool byShell;
};

TEST(ShellCommand, ItsEndIsReportedAsItHappened) {
#ifdef _WIN32
    // In cmd's syntax: no signals here, and cmd answers a command it cannot find with 9009.
    setenv("QUORVEL_B", "the program's", 1);
    const Row rows[] = {
        {"succeeds", "exit /b 0", {}, Kind::Exited, 0, false},
        {"fails", "exit /b 3", {}, Kind::Exited, 3, false},
        {"no such command", "quorvel-no-such-command", {}, Kind::CannotStart, 9009, true},
        {"its variable is there, with its space",
         "if \"%QUORVEL_A%\"==\"one two\" (exit /b 0) else (exit /b 5)",
         {{"QUORVEL_A", "one two"}}, Kind::Exited, 0, false},
        {"a variable of the program's is replaced",
         "if \"%QUORVEL_B%\"==\"the command's\" (exit /b 0) else (exit /b 5)",
         {{"QUORVEL_B", "the command's"}}, Kind::Exited, 0, false},
    };
#else
    TempDir dir("quorvel-child");
    const std::string plain = dir.file("plain.txt");
    std::ofstream(plain) << "not a program\n";
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const Row rows[] = {
        {"succeeds", "exit 0", {}, Kind::Exited, 0, false},
        {"fails", "exit 3", {}, Kind::Exited, 3, false},
        {"a signal ends it", "kill -9 $$", {}, Kind::Signalled, 9, false},
        {"no such command", dir.file("missing"), {}, Kind::CannotStart, 127, true},
        {"a file that is no program", plain, {}, Kind::CannotStart, 126, true},
        {"its variables are there, with spaces and UTF-8 as they are",
         "[ \"$QUORVEL_A\" = 'one two' ] && [ \"$QUORVEL_DEVICE\" = 'ＡＩＯ０００' ]",
         {{"QUORVEL_A", "one two"}, {"QUORVEL_DEVICE", "ＡＩＯ０００"}}, Kind::Exited, 0, false},
        {"the program's own variables stay", "[ \"$PATH\" = '" + path + "' ]", {}, Kind::Exited, 0,
         false},
        {"a variable of the program's is replaced, not doubled",
         "[ \"$HOME\" = /elsewhere ] && [ \"$(env | grep -c '^HOME=')\" = 1 ]",
         {{"HOME", "/elsewhere"}}, Kind::Exited, 0, false},
        {"an empty value is set, and empty", "[ \"${QUORVEL_E-unset}\" = '' ]",
         {{"QUORVEL_E", ""}}, Kind::Exited, 0, false},
        {"its input is empty", "if read line; then exit 1; fi", {}, Kind::Exited, 0, false},
    };
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        const ChildOutcome got = run(row.command, row.environment);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.code, row.code);
        EXPECT_EQ(got.byShell, row.byShell);
    }
#ifdef _WIN32
    unsetenv("QUORVEL_B");
#endif
}

TEST(ShellCommand, NoFileOfTheProgramsStaysOpenInIt) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: descriptors by number (/dev/fd); on Windows a child gets only the "
                    "handles made inheritable, and the program opens its files without";
#else
    TempDir dir("quorvel-child");
    const int fd = ::open(dir.file("held").c_str(), O_CREAT | O_WRONLY, 0600);  // inheritable
    ASSERT_GE(fd, 3);
    const ChildOutcome got = run("[ ! -e /dev/fd/" + std::to_string(fd) + " ]");
    ::close(fd);
    EXPECT_EQ(got.kind, Kind::Exited);
    EXPECT_EQ(got.code, 0);
#endif
}

#ifdef _WIN32
// The commands of both tests below, in cmd's syntax, and the lines they leave.
const char* const kOutputAndError = "echo to-output& echo to-error>&2";
const char* const kOutputAndErrorLines = "to-output\r\nto-error\r\n";
const char* const kToNowhere = "echo to-nowhere& echo to-nowhere>&2";

// The program's standard error, caught in a file for the scope: the C runtime's, which the
// program's writer thread writes to (the command's lines come to it through a pipe), in text
// mode as the program has it.
class CaughtStderr {
public:
    explicit CaughtStderr(const std::string& file) {
        m_saved = ::_dup(2);
        const int fd = ::_open(file.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_TEXT,
                               _S_IREAD | _S_IWRITE);
        ::_dup2(fd, 2);
        ::_close(fd);
    }
    ~CaughtStderr() {
        ::_dup2(m_saved, 2);
        ::_close(m_saved);
    }

private:
    int m_saved = -1;
};
#else
const char* const kOutputAndError = "echo to-output; echo to-error >&2";
const char* const kOutputAndErrorLines = "to-output\nto-error\n";
const char* const kToNowhere = "echo to-nowhere; echo to-nowhere >&2";

// The program's standard error, caught in a file for the scope.
class CaughtStderr {
public:
    explicit CaughtStderr(const std::string& file) {
        m_saved = ::dup(2);
        const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CaughtStderr() {
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};
#endif

TEST(ShellCommand, ItsOutputAndErrorsGoToTheProgramsStandardError) {
    TempDir dir("quorvel-child");
    const std::string caught = dir.file("stderr.txt");
    {
        CaughtStderr scope(caught);
        EXPECT_EQ(run(kOutputAndError).kind, Kind::Exited);
        // They come through the program's writer thread.
        EXPECT_TRUE(flushStandardError(std::chrono::seconds(60)));
    }
    EXPECT_EQ(readAll(caught), kOutputAndErrorLines);
}

// With the program's standard error a pipe nobody reads, a command that writes 200 KB to its
// errors still ends by itself: what it prints goes through the program's writer, which drops
// what the pipe cannot take, instead of the command waiting on the program's pipe.
TEST(ShellCommand, AFloodOfItsOutputNeverWaitsForTheProgramsReader) {
#ifdef _WIN32
    // cmd has no byte source: 400 lines of 500 bytes to its errors (within the lines the
    // program's writer holds, as Linux's 200,000 bytes cut into lines are).
    const std::string flood = "(for /L %i in (1,1,400) do @echo " + std::string(500, 'x') +
                              ">&2)& echo done";
    const std::string_view end = "done\r\n";  // standard error is text here: CR LF
#else
    const std::string flood = "head -c 200000 /dev/zero >&2; echo done";
    const std::string_view end = "done\n";
#endif
    if (inStalledChild()) {
        const ChildOutcome got = run(flood, {}, milliseconds(20000));
        EXPECT_EQ(got.kind, Kind::Exited);
        EXPECT_EQ(got.code, 0);
        markStalledChildDone();
        EXPECT_TRUE(flushStandardError(std::chrono::seconds(60)));
        return;
    }
    const StalledRun r = runWithStalledStandardError(
        "ShellCommand.AFloodOfItsOutputNeverWaitsForTheProgramsReader", std::chrono::seconds(120));
    ASSERT_TRUE(r.marked) << r.output;
    ASSERT_TRUE(r.ended);
    EXPECT_TRUE(exitedWithZero(r)) << r.output;
    // 200,000 bytes (without a line end on Linux), cut into lines, then "done" ends the last.
    EXPECT_TRUE(r.errors.size() >= end.size() &&
                r.errors.compare(r.errors.size() - end.size(), end.size(), end) == 0)
        << "its last line: " << r.errors.size() << " bytes";
#ifdef _WIN32
    EXPECT_EQ(r.errors.find("\r\r"), std::string::npos) << "a line of the command's ends once";
#endif
}

TEST(ShellCommand, AProgramWithoutStandardErrorStillRunsIt) {
#ifdef _WIN32
    ChildOutcome got;
    {
        StandardErrorTo none;
        got = run(kToNowhere);
    }
#else
    const int saved = ::dup(2);
    ::close(2);
    const ChildOutcome got = run(kToNowhere);
    ::dup2(saved, 2);
    ::close(saved);
#endif
    EXPECT_EQ(got.kind, Kind::Exited);
    EXPECT_EQ(got.code, 0);
}

#ifdef _WIN32
// Whether `done` comes to hold within `limit`, looking every 10 ms.
bool becomes(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    return done();
}

TEST(ShellCommand, PastItsTimeLimitItIsEndedWithWhatItStarted) {
    TempDir dir("quorvel-child");
    const std::string held = dir.file("held.txt");
    // The shell starts a second cmd and waits for it; that one writes a line to held.txt and
    // then runs on, holding the file open for writing as long as it runs.
    const std::string command = "cmd /d /c \"echo started& for /L %i in (0,0,1) do @rem\" >\"" +
                                held + "\"";
    const milliseconds limit(3000);  // long enough for a loaded machine to start both
    const auto before = std::chrono::steady_clock::now();
    const ChildOutcome got = run(command, {}, limit);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(got.kind, Kind::TimedOut);
    EXPECT_GE(took, limit);
    EXPECT_LT(took, std::chrono::seconds(15));
    // Ended, the second cmd no longer holds the file: it opens without others writing it.
    HeldFile probe;
    EXPECT_TRUE(becomes([&] { return probe.hold(held); }, std::chrono::seconds(5)))
        << "what the command started still runs";
    probe.release();
    EXPECT_EQ(readAll(held), "started\r\n") << "the second cmd never ran";
}

TEST(ShellCommand, ACallerThatGivesUpLeavesTheCommandRunning) {
    TempDir dir("quorvel-child");
    const std::string done = dir.file("done");
    const auto until = std::chrono::steady_clock::now() + milliseconds(200);
    // Waits about two seconds (ping waits a second between its echoes), then leaves the file.
    const ChildOutcome got = runShellCommand(
        "ping -n 3 127.0.0.1 >NUL& echo done>\"" + done + "\"", {}, std::chrono::seconds(30),
        [&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(got.kind, Kind::Abandoned);
    ASSERT_FALSE(std::filesystem::exists(done)) << "the command did not wait: nothing is shown";
    EXPECT_TRUE(becomes([&] { return std::filesystem::exists(done); }, std::chrono::seconds(10)))
        << "the command was ended when its caller gave up";
}
#else
// Whether the process still runs (a zombie waiting for its parent to reap it runs no more).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state)) return false;
    return state != "Z" && state != "X";
}

std::optional<pid_t> pidIn(const std::string& file) {
    std::ifstream in(file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

TEST(ShellCommand, PastItsTimeLimitItIsEndedWithWhatItStarted) {
    TempDir dir("quorvel-child");
    const std::string pids = dir.file("pids");
    struct Case {
        const char* description;
        std::string command;
    };
    const Case cases[] = {
        {"a command with a child", "sleep 30 & echo $! >" + pids + "; wait"},
        {"a command that ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! >" + pids + "; wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::remove(pids.c_str());
        const auto before = std::chrono::steady_clock::now();
        // Long enough for a loaded machine to start the shell and write the file.
        const ChildOutcome got = run(c.command, {}, milliseconds(1000));
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_EQ(got.kind, Kind::TimedOut);
        EXPECT_GE(took, milliseconds(1000));
        EXPECT_LT(took, std::chrono::seconds(10));  // not the command's own 30 s
        const auto child = pidIn(pids);
        ASSERT_TRUE(child);
        // The signal is sent before the call returns; the system may take a moment to carry it out.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (running(*child) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        EXPECT_FALSE(running(*child));
    }
}

TEST(ShellCommand, ACallerThatGivesUpLeavesTheCommandRunning) {
    TempDir dir("quorvel-child");
    const std::string pids = dir.file("pids");
    const auto until = std::chrono::steady_clock::now() + milliseconds(200);
    const ChildOutcome got = runShellCommand(
        "echo $$ >" + pids + "; exec sleep 30", {}, std::chrono::seconds(30),
        [&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(got.kind, Kind::Abandoned);
    const auto shell = pidIn(pids);
    ASSERT_TRUE(shell);
    EXPECT_TRUE(running(*shell));
    ::kill(-*shell, SIGKILL);  // its own group
}
#endif

}  // namespace
}  // namespace quorvel::test
