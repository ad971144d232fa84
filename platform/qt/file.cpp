#include "platform/file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/text_codec.h"

namespace {

// Writes are gathered into blocks of this size; a capture of 1000 lines is one write at Close.
constexpr std::size_t kBufferSize = 64 * 1024;

// Symbolic links followed from one name before giving up, as the system does.
constexpr int kMaxLinks = 40;

// Writes all `size` bytes; returns 0, or the errno of the failure.
int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;  // no progress on a non-empty write: nothing more fits
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The name made absolute against the current directory, "." and ".." removed by their spelling
// only: links are left as they are, as the name the operator knows.
std::string fullPathOf(const std::string& utf8Name) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(utf8Name), ec);
    if (ec) return utf8Name;
    return path.lexically_normal().string();
}

// The file a write through `path` reaches: symbolic links of the last component followed, a
// dangling one to the name it would create. 0, or the errno.
int followLinks(std::string& path) {
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) == sizeof target) return ENAMETOOLONG;
        std::string next(target, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
    return ELOOP;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A new sibling file in `folder`, hidden and named apart from any capture. The descriptor, or -1
// with errno set.
int createSibling(const std::string& folder, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.quorvel-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

// A file that is not regular (a pipe, socket or device) can block a write without end. The file
// class reports it as the system would (access denied).
constexpr int kNotRegular = EPERM;

// Flushes the file's data to the disk; 0 or the errno.
int syncData(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot flush (some pseudo file systems) has nothing to lose.
        return (errno == EINVAL || errno == EROFS) ? 0 : errno;
    }
    return 0;
}

// A rename that cannot replace its target where it stands: a mount point (a single file bound
// into a container), a file busy for the system, a target on another file system.
bool renameCannotReplace(int err) { return err == EBUSY || err == EXDEV; }

// The sibling's bytes written over the held file in place; 0 or the errno.
int copyInPlace(int from, int to) {
    if (::ftruncate(to, 0) != 0) return errno;
    if (::lseek(to, 0, SEEK_SET) < 0) return errno;
    char block[64 * 1024];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (const int err = writeAll(to, block, static_cast<std::size_t>(n))) return err;
        at += n;
    }
    return syncData(to);
}

int checkRegular(int fd, int notRegular = kNotRegular) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : notRegular;
}

// "No sharing": an exclusive lock, advisory, so it keeps out other holders that lock too
// (another CFile, in this process or another), not every writer.
int lockExclusive(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    return (errno == EWOULDBLOCK || errno == EAGAIN) ? EWOULDBLOCK : errno;
}

struct ErrnoCause {
    int err;
    int cause;
};
constexpr ErrnoCause kErrnoCauses[] = {
    {0, CFileException::none},
    {ENOSPC, CFileException::diskFull},
    {EDQUOT, CFileException::diskFull},
    {EIO, CFileException::hardIO},
    {EACCES, CFileException::accessDenied},
    {EPERM, CFileException::accessDenied},
    {EISDIR, CFileException::accessDenied},
    {EROFS, CFileException::accessDenied},
    {ETXTBSY, CFileException::accessDenied},
    {ENOENT, CFileException::fileNotFound},
    {ENOTDIR, CFileException::badPath},
    {ENAMETOOLONG, CFileException::badPath},
    {ELOOP, CFileException::badPath},
    {EMFILE, CFileException::tooManyOpenFiles},
    {ENFILE, CFileException::tooManyOpenFiles},
    {EBADF, CFileException::invalidFile},
    {EWOULDBLOCK, CFileException::sharingViolation},  // a lock held by another opener
    {ENOLCK, CFileException::lockViolation},
};

}  // namespace

// ---- CFileException ---------------------------------------------------------------------------

int CFileException::CauseFromErrno(int err) {
    for (const ErrnoCause& row : kErrnoCauses) {
        if (row.err == err) return row.cause;
    }
    return genericException;
}

// ---- CFile ------------------------------------------------------------------------------------

CFile::~CFile() {
    if (m_fd < 0) return;
    if (m_tempPath.empty()) {
        // Left without Close (an exception on the way out): keep what was written, report nothing.
        writeAll(m_fd, m_buffer.data(), m_buffer.size());
    }
    release();
}

BOOL CFile::Open(const std::string& fileName, UINT nOpenFlags, CFileException* pError) {
    return openNamed(quorvel::utf8FromCp932(fileName), nOpenFlags, pError);
}

BOOL CFile::Open(const std::filesystem::path& path, UINT nOpenFlags, CFileException* pError) {
    return openNamed(path.native(), nOpenFlags, pError);
}


BOOL CFile::openNamed(const std::string& utf8Name, UINT nOpenFlags, CFileException* pError) {
    const std::string fullPath = quorvel::cp932FromUtf8(fullPathOf(utf8Name));
    auto fail = [&](int err) {
        if (pError) *pError = CFileException(CFileException::CauseFromErrno(err), err, fullPath);
        return FALSE;
    };
    if (m_fd >= 0) return fail(EBADF);  // already open: closing it here would hide its errors

    const bool writing = (nOpenFlags & 0x3) != modeRead;
    if (writing && (nOpenFlags & modeCreate) && (nOpenFlags & modeReplaceOnClose)) {
        int err = 0;
        if (!openReplacing(utf8Name, nOpenFlags, &err)) return fail(err);
    } else {
        int flags = O_CLOEXEC | O_NOCTTY;
        switch (nOpenFlags & 0x3) {
            case modeWrite:
                flags |= O_WRONLY;
                break;
            case modeReadWrite:
                flags |= O_RDWR;
                break;
            default:
                flags |= O_RDONLY;
                break;
        }
        if (nOpenFlags & modeCreate) flags |= O_CREAT;
        if ((nOpenFlags & modeCreate) && (nOpenFlags & modeCreateNew)) flags |= O_EXCL;
        if (nOpenFlags & modeAppend) flags |= O_APPEND;
        // Something that is not a regular file is refused before it is opened, since opening a
        // device may act on it. O_NONBLOCK: a FIFO made in between fails or is refused instead
        // of freezing the window. No O_TRUNC: a file locked by another holder must be refused
        // before it loses its content.
        struct stat st {};
        if (::stat(utf8Name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return fail(kNotRegular);
        }
        const int fd = ::open(utf8Name.c_str(), flags | O_NONBLOCK, 0666);
        if (fd < 0) return fail(errno);
        int err = checkRegular(fd);
        if (!err && (nOpenFlags & shareExclusive)) err = lockExclusive(fd);
        if (!err && (nOpenFlags & modeCreate) && !(nOpenFlags & modeAppend) &&
            ::ftruncate(fd, 0) != 0) {
            err = errno;
        }
        if (err) {
            ::close(fd);
            return fail(err);
        }
        m_fd = fd;
    }
    m_path = fullPath;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    return TRUE;
}

BOOL CFile::openReplacing(const std::string& utf8Name, UINT nOpenFlags, int* err) {
    // Absolute: the replacement may be made on another thread, after the current folder changed.
    std::string target = fullPathOf(utf8Name);
    if ((*err = followLinks(target)) != 0) return FALSE;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        *err = errno;
        return FALSE;
    }
    int held = -1;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            *err = EISDIR;
            return FALSE;
        }
        if (!S_ISREG(st.st_mode)) {
            *err = kNotRegular;
            return FALSE;
        }
        // The earlier file is opened for writing as the plain open would, so that a read-only
        // file is refused as before, and locked so that a file another holder has locked is.
        held = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (held < 0) {
            *err = errno;
            return FALSE;
        }
        *err = checkRegular(held);
        if (!*err && (nOpenFlags & shareExclusive)) *err = lockExclusive(held);
        if (*err) {
            ::close(held);
            return FALSE;
        }
    }
    std::string temp;
    const int fd = createSibling(folderOf(target), temp);
    if (fd < 0) {
        const int siblingErr = errno;
        // Out of space or descriptors, a rewrite in place would fail too, after cutting the file.
        const bool noRoom = siblingErr == ENOSPC || siblingErr == EDQUOT || siblingErr == EMFILE ||
                            siblingErr == ENFILE || siblingErr == ENOMEM;
        if (held >= 0 && !noRoom) {
            // The folder takes no new file (its permissions, a pseudo file system), but the file
            // itself takes writes: it is rewritten in place, as a plain open would, without the
            // protection of a replacement.
            if (::ftruncate(held, 0) == 0) {
                m_fd = held;
                return TRUE;
            }
            *err = errno;
        } else {
            *err = siblingErr;
        }
        if (held >= 0) ::close(held);
        return FALSE;
    }
    // The replacement keeps the earlier file's permissions.
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    m_fd = fd;
    m_heldFd = held;
    m_tempPath = std::move(temp);
    m_targetPath = std::move(target);
    return TRUE;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0) throw CFileException(CFileException::invalidFile, EBADF, m_path);
    if (count == 0) return;
    if (!buffer) throw CFileException(CFileException::genericException, EFAULT, m_path);
    const char* data = static_cast<const char*>(buffer);
    if (m_buffer.size() + count > kBufferSize) flush();
    if (count >= kBufferSize) {
        if (int err = writeAll(m_fd, data, count)) raise(err);
        return;
    }
    m_buffer.append(data, count);
}

void CFile::Close() {
    if (m_fd < 0) return;
    if (!m_tempPath.empty()) {
        Finish().Commit();
        return;
    }
    int err = writeAll(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    const int fd = m_fd;
    m_fd = -1;  // closed whatever happens next: the descriptor is gone after close(2) on Linux
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (err) {
        CFileException error(CFileException::CauseFromErrno(err), err, m_path);
        m_path.clear();
        throw error;
    }
    m_path.clear();
}

CFileReplacement CFile::Finish() {
    if (m_fd < 0) {
        throw CFileException(CFileException::invalidFile, EBADF, m_path);
    }
    if (m_tempPath.empty()) {
        // Rewritten in place (no sibling could be made): closed here, nothing left to make.
        Close();
        return {};
    }
    const int err = writeAll(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    if (err) {
        const std::string path = m_path;
        release();
        m_path.clear();
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
    return handOver();
}

// ---- CFileReplacement ---------------------------------------------------------------------------

void CFileReplacement::drop() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_tempPath.c_str());
    }
    if (m_heldFd >= 0) ::close(m_heldFd);
    m_fd = -1;
    m_heldFd = -1;
}

void CFileReplacement::Commit() {
    if (m_fd < 0) return;
    const int fd = std::exchange(m_fd, -1);
    // The content reaches the disk before its name does: a power cut after the rename finds the
    // new capture whole, one before it the earlier one.
    int err = syncData(fd);
    bool renamed = false;
    if (err == 0) renamed = ::rename(m_tempPath.c_str(), m_targetPath.c_str()) == 0;
    if (err == 0 && !renamed) {
        err = errno;
        // The name cannot be replaced where it stands: it is rewritten in place, as when no
        // sibling can be made.
        if (renameCannotReplace(err) && m_heldFd >= 0) err = copyInPlace(fd, m_heldFd);
    }
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (!renamed) ::unlink(m_tempPath.c_str());
    if (m_heldFd >= 0) ::close(m_heldFd);
    m_heldFd = -1;
    // The new name reaches the disk too.
    if (err == 0 && renamed) (void)quorvel::syncFolder(folderOf(m_targetPath));
    if (err) throw CFileException(CFileException::CauseFromErrno(err), err, m_path);
}

void CFile::flush() {
    if (m_buffer.empty()) return;
    int err = writeAll(m_fd, m_buffer.data(), m_buffer.size());
    // Bytes that failed once are not tried again, not even by the destructor.
    m_buffer.clear();
    if (err) raise(err);
}

// Closes without reporting; a replacement not yet made is dropped.
void CFile::release() {
    ::close(m_fd);
    m_fd = -1;
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
    if (m_heldFd >= 0) ::close(m_heldFd);
    m_heldFd = -1;
    m_tempPath.clear();
    m_targetPath.clear();
}

void CFile::raise(int err) {
    throw CFileException(CFileException::CauseFromErrno(err), err, m_path);
}

// ---- files kept by the program besides the capture ----------------------------------------------

namespace quorvel {

namespace {

// The sibling names: ".quorvel-<process>-<counter>.tmp".
constexpr std::string_view kSiblingPrefix = ".quorvel-";
constexpr std::string_view kSiblingSuffix = ".tmp";

}  // namespace

bool isSiblingName(std::string_view name) {
    if (name.size() <= kSiblingPrefix.size() + kSiblingSuffix.size()) return false;
    if (name.substr(0, kSiblingPrefix.size()) != kSiblingPrefix) return false;
    if (name.substr(name.size() - kSiblingSuffix.size()) != kSiblingSuffix) return false;
    const std::string_view middle = name.substr(
        kSiblingPrefix.size(), name.size() - kSiblingPrefix.size() - kSiblingSuffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return false;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
    }
    return true;
}

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return RegularFileRead::CannotOpen;
    if (!S_ISREG(st.st_mode)) return RegularFileRead::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return RegularFileRead::TooLarge;
    // Opened without blocking, in case it was swapped for a FIFO since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return RegularFileRead::CannotOpen;
    RegularFileRead result = RegularFileRead::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = RegularFileRead::NotRegular;
    // One byte more than allowed is asked for, so that a file grown meanwhile is refused too.
    bytes.resize(maxBytes + 1);
    std::size_t got = 0;
    while (result == RegularFileRead::Ok && got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = RegularFileRead::CannotRead;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result == RegularFileRead::Ok && got > maxBytes) result = RegularFileRead::TooLarge;
    bytes.resize(result == RegularFileRead::Ok ? got : 0);
    bytes.shrink_to_fit();
    return result;
}

int writeNewFileDurably(const std::string& path, std::string_view bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return EEXIST;
    std::string temp;
    const int fd = createSibling(folderOf(path), temp);
    if (fd < 0) return errno;
    int err = writeAll(fd, bytes.data(), bytes.size());
    if (err == 0) err = syncData(fd);
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (err == 0) {
        // Named without replacing anything: a name taken meanwhile is left as it is.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without that kind of rename: a second name, then the sibling's goes.
            err = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
        }
    }
    ::unlink(temp.c_str());
    return err;
}

int appendToFileDurably(const std::string& path, std::string_view ifEmpty, std::string_view bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return kLinkRefused;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return kNotARegularFile;
    }
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                              O_NOCTTY,
                          0666);
    if (fd < 0) return errno == ELOOP ? kLinkRefused : errno;
    int err = checkRegular(fd, kNotARegularFile);
    if (err == 0 && ::fstat(fd, &st) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        return err;
    }
    const off_t size = st.st_size;
    if (size == 0) err = writeAll(fd, ifEmpty.data(), ifEmpty.size());
    if (err == 0) err = writeAll(fd, bytes.data(), bytes.size());
    // A line cut short would run into the next one: the file goes back to its last whole line.
    if (err != 0) (void)!::ftruncate(fd, size);  // best effort: the error already holds
    if (err == 0) err = syncData(fd);
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    return err;
}

int syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    return err;
}

int removeStaleSiblings(const std::string& folder, std::chrono::seconds age) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    const int dfd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isSiblingName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;  // only the program's own files, never a link
        if (now - st.st_mtime < age.count()) continue;  // maybe being written now
        if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace quorvel
