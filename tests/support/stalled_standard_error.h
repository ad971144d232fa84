// A test run again as a process of its own whose standard error is a pipe of 4 KiB that nobody
// reads (a reader of the program's lines that has stopped reading), until the child marks that
// its part that must not wait is done; then the pipe is read to its end. On POSIX systems a pipe
// set to 4 KiB and posix_spawn; on Windows an anonymous pipe of 4 KiB and CreateProcessW.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorvel::test {

inline constexpr const char* kStalledChildVariable = "QUORVEL_TEST_STALLED_STANDARD_ERROR";
inline constexpr std::string_view kStalledChildMark = "the part that must not wait is done\n";

// In the child run: true; the test then does the child's part.
inline bool inStalledChild() { return std::getenv(kStalledChildVariable) != nullptr; }

// In the child: from here the parent reads the stalled pipe.
inline void markStalledChildDone() {
    (void)!::write(1, kStalledChildMark.data(), kStalledChildMark.size());
}

struct StalledRun {
    bool marked = false;  // the child came to its mark while nobody read its standard error
    bool ended = false;   // and ended once the pipe was read
    int status = -1;      // waitpid's status
    std::string output;   // its standard output (the test framework's lines)
    std::string errors;   // its standard error, once read
};

// The child ended by itself with status 0.
inline bool exitedWithZero(const StalledRun& run) {
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

namespace stalled_detail {

// Reads `fd` into `into` until `done` says so or the pipe ends (true), or the deadline passes
// (false); meanwhile whatever `alsoDrain` has is read and thrown away.
inline bool readUntil(int fd, std::string& into, std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& done, int alsoDrain = -1) {
    using namespace std::chrono;
    while (!done()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {alsoDrain, POLLIN, 0}};
        if (::poll(fds, alsoDrain >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        char buffer[4096];
        if (alsoDrain >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) &&
            ::read(alsoDrain, buffer, sizeof buffer) <= 0)
            alsoDrain = -1;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return true;
            into.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return true;
}

}  // namespace stalled_detail

// In the parent: runs the test `suiteAndName` of this binary again as the child. A child that
// does not come to its mark, or does not end, within `limit` is killed.
inline StalledRun runWithStalledStandardError(const std::string& suiteAndName,
                                              std::chrono::seconds limit) {
    StalledRun run;
    int err[2], out[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return run;
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    ::fcntl(err[1], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = "/proc/self/exe", filter = "--gtest_filter=" + suiteAndName;
    char* argv[] = {program.data(), filter.data(), nullptr};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::string mark = std::string(kStalledChildVariable) + "=1";
    env.push_back(mark.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    ::close(out[1]);
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        run.marked = stalled_detail::readUntil(out[0], run.output, deadline, [&] {
            return run.output.find(kStalledChildMark) != std::string::npos;
        });
        run.marked = run.marked && run.output.find(kStalledChildMark) != std::string::npos;
        if (run.marked) {
            // Reading the pipe lets the child's writes go on; it ends once they are done.
            run.ended = stalled_detail::readUntil(err[0], run.errors, deadline,
                                                  [] { return false; }, out[0]);
        }
        if (!run.ended) ::kill(pid, SIGKILL);
        while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(err[0]);
    ::close(out[0]);
    return run;
}

}  // namespace quorvel::test
#else  // _WIN32
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvel::test {

inline constexpr const char* kStalledChildVariable = "QUORVEL_TEST_STALLED_STANDARD_ERROR";
inline constexpr std::string_view kStalledChildMark = "the part that must not wait is done\n";

inline bool inStalledChild() { return std::getenv(kStalledChildVariable) != nullptr; }

inline void markStalledChildDone() {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kStalledChildMark.data(),
              static_cast<DWORD>(kStalledChildMark.size()), &written, nullptr);
}

struct StalledRun {
    bool marked = false;
    bool ended = false;
    DWORD status = 1;    // the child's exit code
    std::string output;  // its standard output (the test framework's lines)
    std::string errors;  // its standard error, once read
};

inline bool exitedWithZero(const StalledRun& run) { return run.ended && run.status == 0; }

namespace stalled_detail {

// A pipe read to its end on a thread of its own, once started; what came so far on request.
class PipeReader {
public:
    explicit PipeReader(HANDLE h) : handle_(h) {}
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
        CloseHandle(handle_);
    }
    void start() {
        thread_ = std::thread([this] {
            char buffer[4096];
            DWORD n = 0;
            while (ReadFile(handle_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                const std::lock_guard lock(mutex_);
                text_.append(buffer, n);
                changed_.notify_all();
            }
            const std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    // Waits until `found` is in what came, or the pipe ended, or the deadline passed.
    bool waitFor(std::string_view found, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] {
            return ended_ || (!found.empty() && text_.find(found) != std::string::npos);
        });
    }
    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }

private:
    HANDLE handle_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};

}  // namespace stalled_detail

// In the parent: runs the test `suiteAndName` of this program again as the child, its standard
// error an anonymous pipe of 4 KiB that is read only after the child's mark. A child that does
// not come to its mark, or does not end, within `limit` is ended.
inline StalledRun runWithStalledStandardError(const std::string& suiteAndName,
                                              std::chrono::seconds limit) {
    StalledRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errRead = nullptr, errWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&errRead, &errWrite, &inherit, 4096)) return run;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(errRead);
        CloseHandle(errWrite);
        return run;
    }
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                           std::wstring(suiteAndName.begin(), suiteAndName.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION child{};
    SetEnvironmentVariableA(kStalledChildVariable, "1");
    const BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableA(kStalledChildVariable, nullptr);
    CloseHandle(errWrite);
    CloseHandle(outWrite);
    stalled_detail::PipeReader out(outRead), err(errRead);
    if (!started) return run;
    out.start();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    out.waitFor(kStalledChildMark, deadline);
    run.output = out.text();
    run.marked = run.output.find(kStalledChildMark) != std::string::npos;
    if (run.marked) {
        // Reading the pipe lets the child's writes go on; it ends once they are done.
        err.start();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        run.ended = WaitForSingleObject(child.hProcess, static_cast<DWORD>(std::max<long long>(
                                                            0, left.count()))) == WAIT_OBJECT_0;
    }
    if (!run.ended) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        err.start();  // the pipe ends with the child: its reader ends too
    }
    GetExitCodeProcess(child.hProcess, &run.status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    err.waitFor("", std::chrono::steady_clock::now() + std::chrono::seconds(60));
    out.waitFor("", std::chrono::steady_clock::now() + std::chrono::seconds(60));
    run.errors = err.text();
    run.output = out.text();
    return run;
}

}  // namespace quorvel::test
#endif
