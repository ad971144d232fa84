#include "net/folder_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvel {

#ifdef _WIN32

FolderLock::Result FolderLock::take(const std::filesystem::path& folder,
                                    std::unique_ptr<FolderLock>* lock, int* error) {
    const std::wstring name = (folder / "lock").wstring();
    // No sharing at all: a second open fails until this handle is closed (by the system, too,
    // when the program ends).
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (error != nullptr) *error = static_cast<int>(code);
        return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? Result::Busy
                                                                               : Result::Failed;
    }
    lock->reset(new FolderLock);
    (*lock)->m_handle = handle;
    return Result::Held;
}

FolderLock::~FolderLock() {
    if (m_handle != nullptr) ::CloseHandle(static_cast<HANDLE>(m_handle));
}

#else

FolderLock::Result FolderLock::take(const std::filesystem::path& folder,
                                    std::unique_ptr<FolderLock>* lock, int* error) {
    const int fd = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return Result::Failed;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (error != nullptr) *error = err;
        return err == EWOULDBLOCK ? Result::Busy : Result::Failed;
    }
    lock->reset(new FolderLock);
    (*lock)->m_fd = fd;
    return Result::Held;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

#endif

}  // namespace quorvel
