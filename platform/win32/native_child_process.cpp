// The shell command on Windows: cmd /c in a job object of its own, so that a command that has to
// be ended is ended with everything it started. (No framework class is involved: this file may
// include the window system's header.)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/common/line_writer.h"
#include "platform/standard_error.h"
#include "platform/win32/native.h"

namespace quorvel {
namespace {

constexpr DWORD kPollStepMs = 10;
// What cmd answers when it finds no such command.
constexpr DWORD kCmdNotFound = 9009;

bool sameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    }
    return true;
}

// The program's environment block without the names given, then the given pairs, in UTF-16.
std::wstring environmentBlock(const ChildEnvironment& added) {
    std::vector<std::pair<std::wstring, std::wstring>> wideAdded;
    for (const auto& [name, value] : added) {
        wideAdded.emplace_back(win32::wideFrom(win32::kCodePageUtf8, name),
                               win32::wideFrom(win32::kCodePageUtf8, value));
    }
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // Entries such as "=C:=C:\\dir" start with '=': their name runs to the second one.
            const std::size_t eq = text.find(L'=', 1);
            const std::wstring_view name = text.substr(0, eq);
            bool replaced = false;
            for (const auto& [n, v] : wideAdded) replaced = replaced || sameName(n, name);
            if (!replaced) {
                block.append(text);
                block.push_back(L'\0');
            }
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : wideAdded) {
        block += name + L"=" + value;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

std::wstring commandInterpreter() {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"cmd.exe";
    return std::wstring(folder, n) + L"\\cmd.exe";
}

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Reads the command's output pipe on a thread of its own until every writer has closed it,
// handing it line by line to the program's standard error writer. Here a line ends with CR LF
// (cmd's and every console program's): its CR goes with the LF, and the writer ends the line
// in the system's way (the C runtime writes CR LF), so no line ends with CR CR LF.
void drainOutput(HANDLE readEnd) {
    std::thread([readEnd] {
        OutputLines lines([](std::string_view line) {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            writeStandardErrorLine(line);
        });
        char buffer[16384];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            lines.add(std::string_view(buffer, n));
        lines.finish();
        CloseHandle(readEnd);
    }).detach();
}

}  // namespace

ChildOutcome runShellCommand(const std::string& command, const ChildEnvironment& environment,
                             std::chrono::milliseconds timeout,
                             const std::function<bool()>& abandon) {
    const std::wstring interpreter = commandInterpreter();
    // /d: no AutoRun commands; /s with the outer quotes: the rest is taken as it stands.
    std::wstring line = L"\"" + interpreter + L"\" /d /s /c \"" +
                        win32::wideFrom(win32::kCodePageUtf8, command) + L"\"";
    std::wstring block = environmentBlock(environment);

    // Output and errors through a pipe read here into the program's standard error, when it
    // has one; input from nowhere.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle input, output, readEnd;
    input.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
    const HANDLE programError = GetStdHandle(STD_ERROR_HANDLE);
    if (programError != nullptr && programError != INVALID_HANDLE_VALUE &&
        CreatePipe(&readEnd.h, &output.h, &inherit, 0)) {
        // Only the write end goes to the child.
        SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.h;
    startup.hStdOutput = output.h;
    startup.hStdError = output.h;

    Handle job;
    job.h = CreateJobObjectW(nullptr, nullptr);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                        block.data(), nullptr, &startup, &process)) {
        return {ChildOutcome::Kind::CannotStart, static_cast<int>(GetLastError()), false};
    }
    Handle processHandle, threadHandle;
    processHandle.h = process.hProcess;
    threadHandle.h = process.hThread;
    const bool inJob = job.h != nullptr && AssignProcessToJobObject(job.h, process.hProcess);
    ResumeThread(process.hThread);
    // The child holds its own write end now: the pipe ends when it and what it started go.
    CloseHandle(std::exchange(output.h, nullptr));
    if (readEnd.h != nullptr) drainOutput(std::exchange(readEnd.h, nullptr));

    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
    for (;;) {
        if (WaitForSingleObject(process.hProcess, kPollStepMs) == WAIT_OBJECT_0) break;
        if (abandon && abandon()) return {ChildOutcome::Kind::Abandoned, 0, false};
        if (GetTickCount64() >= until) {
            if (inJob) {
                TerminateJobObject(job.h, 1);
            } else {
                TerminateProcess(process.hProcess, 1);
            }
            WaitForSingleObject(process.hProcess, 5000);
            return {ChildOutcome::Kind::TimedOut, 0, false};
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (code == kCmdNotFound) return {ChildOutcome::Kind::CannotStart, static_cast<int>(code), true};
    return {ChildOutcome::Kind::Exited, static_cast<int>(code), false};
}

}  // namespace quorvel
