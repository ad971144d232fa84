/*
 * Makes one program the owner of a folder by keeping its lock file open. On success take hands
 * over a new FolderLock holding the descriptor; otherwise it leaves the caller's pointer alone and
 * reports why. The destructor closes the descriptor, which ends the lock, while the file stays
 * behind: its mere presence locks nothing.
 */
#include "net/folder_lock.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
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
    // Shared with no one: a second open fails until this one is closed (by the system, too,
    // when the program ends).
    int fd = -1;
    const errno_t err = ::_wsopen_s(&fd, name.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (err != 0 || fd < 0) {
        if (error != nullptr) *error = err;
        return err == EACCES ? Result::Busy : Result::Failed;
    }
    lock->reset(new FolderLock);
    (*lock)->m_fd = fd;
    return Result::Held;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::_close(m_fd);
}

#else

FolderLock::Result FolderLock::take(const std::filesystem::path& folder,
                                    std::unique_ptr<FolderLock>* lock, int* error) {
    // flock belongs to the open file, so a child program inheriting the descriptor would keep the
    // folder locked; O_CLOEXEC prevents that.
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
        // Saved first, because close may change errno.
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
