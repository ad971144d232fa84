// The system's own headers, kept out of the framework's (see platform/win32/native.h).
#include <windows.h>

#include <filesystem>

#include "tests/windows/support/win32_process.h"

namespace quorvel::test {

// Wraps Win32 calls on the test process itself: counting handles, identifying files, and keeping a
// file, a pipe or a replaced standard error in place for a scope. The classes store their handle
// as a plain pointer in which null means nothing held, so INVALID_HANDLE_VALUE is filtered out
// before storing. StandardErrorTo changes state of the whole process, so nested objects must end
// in reverse order.
int openHandleCount() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
    return static_cast<int>(count);
}

std::uint64_t fileIdOf(const std::filesystem::path& path) {
    // Zero access asks for metadata only, and sharing everything lets this open succeed beside a
    // HeldFile on the same path.
    HANDLE h = CreateFileW(path.wstring().c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) return 0;
    // Widened before the shift, since a 32-bit value cannot be shifted by 32; high 1 and low 2
    // give 0x100000002.
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool HeldFile::hold(const std::filesystem::path& path) {
    // Drops the earlier file first, so after a failed hold() nothing is held.
    release();
    HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_handle = h;
    return true;
}

void HeldFile::release() {
    if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

PipeNobodyReads::~PipeNobodyReads() {
    if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
}

std::string PipeNobodyReads::make(const std::string& name) {
    // The process id keeps simultaneous runs apart: "p" in process 42 ends in "p.42".
    const std::string full = "\\\\.\\pipe\\" + name + "." + std::to_string(GetCurrentProcessId());
    // One instance, waiting for a client that writes.
    HANDLE h = CreateNamedPipeA(full.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    m_handle = h;
    return full;
}

StandardErrorTo::StandardErrorTo(const std::filesystem::path& file)
    : m_saved(GetStdHandle(STD_ERROR_HANDLE)) {
    HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // If the file cannot be opened, standard error becomes null, as with the default constructor.
    m_file = h == INVALID_HANDLE_VALUE ? nullptr : h;
    SetStdHandle(STD_ERROR_HANDLE, m_file);
}

StandardErrorTo::StandardErrorTo() : m_saved(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
}

StandardErrorTo::~StandardErrorTo() {
    // Restored before the close, so the standard handle never refers to a closed file.
    SetStdHandle(STD_ERROR_HANDLE, static_cast<HANDLE>(m_saved));
    if (m_file != nullptr) CloseHandle(static_cast<HANDLE>(m_file));
}

}  // namespace quorvel::test
