// The system's own headers, kept out of the framework's (see platform/win32/native.h).
#include <windows.h>

#include <filesystem>

#include "tests/windows/support/win32_process.h"

namespace quorvel::test {

int openHandleCount() {
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
    return static_cast<int>(count);
}

bool HeldFile::hold(const std::filesystem::path& path) {
    release();
    HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_handle = h;
    return true;
}

void HeldFile::release() {
    if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

}  // namespace quorvel::test
