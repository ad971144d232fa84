#include "platform/file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;  // errno is EEXIST
}

// A file that is not regular (a pipe, socket or device) can block a write without end.
constexpr int kNotARegularFile = EPERM;

int checkRegular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : kNotARegularFile;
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
    const std::string utf8Name = quorvel::utf8FromCp932(fileName);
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
        // Something that is not a regular file is refused before it is opened, since opening a
        // device may act on it. O_NONBLOCK: a FIFO made in between fails or is refused instead
        // of freezing the window. No O_TRUNC: a file locked by another holder must be refused
        // before it loses its content.
        struct stat st {};
        if (::stat(utf8Name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            return fail(kNotARegularFile);
        }
        const int fd = ::open(utf8Name.c_str(), flags | O_NONBLOCK, 0666);
        if (fd < 0) return fail(errno);
        int err = checkRegular(fd);
        if (!err && (nOpenFlags & shareExclusive)) err = lockExclusive(fd);
        if (!err && (nOpenFlags & modeCreate) && ::ftruncate(fd, 0) != 0) err = errno;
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
    std::string target = utf8Name;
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
            *err = kNotARegularFile;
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
    int err = writeAll(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    const int fd = m_fd;
    m_fd = -1;  // closed whatever happens next: the descriptor is gone after close(2) on Linux
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (!m_tempPath.empty()) {
        if (err == 0 && ::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) err = errno;
        if (err != 0) ::unlink(m_tempPath.c_str());
    }
    if (m_heldFd >= 0) ::close(m_heldFd);
    m_heldFd = -1;
    m_tempPath.clear();
    m_targetPath.clear();
    if (err) {
        CFileException error(CFileException::CauseFromErrno(err), err, m_path);
        m_path.clear();
        throw error;
    }
    m_path.clear();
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
