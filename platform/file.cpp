#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/text_codec.h"

namespace {

// Writes are gathered into blocks of this size; a capture of 1000 lines is one write at Close.
constexpr std::size_t kBufferSize = 64 * 1024;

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

}  // namespace

// ---- CFileException ---------------------------------------------------------------------------

int CFileException::CauseFromErrno(int err) {
    switch (err) {
        case 0:
            return none;
        case ENOSPC:
        case EDQUOT:
            return diskFull;
        case EIO:
            return hardIO;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY:
            return accessDenied;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EBADF:
            return invalidFile;
        case EWOULDBLOCK:  // a lock held by another opener
            return sharingViolation;
        case ENOLCK:
            return lockViolation;
        case ESPIPE:
            return badSeek;
        default:
            return genericException;
    }
}

std::string CFileException::ErrorMessage() const {
    const char* text = nullptr;
    switch (m_cause) {
        case none:
            text = "No error occurred while accessing %1.";
            break;
        case fileNotFound:
            text = "File not found while accessing %1.";
            break;
        case badPath:
            text = "Invalid path while accessing %1.";
            break;
        case tooManyOpenFiles:
            text = "Too many open files while accessing %1.";
            break;
        case accessDenied:
            text = "Access denied while accessing %1.";
            break;
        case invalidFile:
            text = "Invalid file handle while accessing %1.";
            break;
        case removeCurrentDir:
            text = "Cannot remove the current directory while accessing %1.";
            break;
        case directoryFull:
            text = "Directory full while accessing %1.";
            break;
        case badSeek:
            text = "Seek failed while accessing %1.";
            break;
        case hardIO:
            text = "Hardware I/O error while accessing %1.";
            break;
        case sharingViolation:
            text = "Sharing violation while accessing %1.";
            break;
        case lockViolation:
            text = "Lock violation while accessing %1.";
            break;
        case diskFull:
            text = "Disk full while accessing %1.";
            break;
        case endOfFile:
            text = "Attempt to read past the end while accessing %1.";
            break;
        case genericException:
        default:
            text = "A general error occurred while accessing %1.";
            break;
    }
    std::string message = text;
    // The texts are ASCII, so CP932 bytes of the path can be spliced in as they are.
    message.replace(message.find("%1"), 2,
                    m_strFileName.empty() ? std::string("an unnamed file") : m_strFileName);
    return message;
}

// ---- CFile ------------------------------------------------------------------------------------

CFile::~CFile() {
    if (m_fd < 0) return;
    // Left without Close (an exception on the way out): keep what was written, report nothing.
    writeAll(m_fd, m_buffer.data(), m_buffer.size());
    ::close(m_fd);
}

BOOL CFile::Open(const std::string& fileName, UINT nOpenFlags, CFileException* pError) {
    const std::string utf8Name = quorvel::utf8FromCp932(fileName);
    const std::string fullPath = quorvel::cp932FromUtf8(fullPathOf(utf8Name));
    auto fail = [&](int err) {
        if (pError) *pError = CFileException(CFileException::CauseFromErrno(err), err, fullPath);
        return FALSE;
    };
    if (m_fd >= 0) return fail(EBADF);  // already open: closing it here would hide its errors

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
    // O_NONBLOCK: a FIFO of that name without a reader fails instead of freezing the window.
    // No O_TRUNC: a file locked by another holder must be refused before it loses its content.
    int fd = ::open(utf8Name.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return fail(errno);
    int err = 0;
    int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) < 0) err = errno;
    struct stat st {};
    if (!err && ::fstat(fd, &st) != 0) err = errno;
    // "No sharing": an exclusive lock, advisory, so it keeps out other holders that lock too
    // (another CFile, in this process or another), not every writer. Only a regular file is locked
    // and cut: a device (/dev/full, /dev/null) is one inode for the whole system, and locking it
    // would refuse every other program that opens it at the same time.
    const bool regular = S_ISREG(st.st_mode);
    if (!err && regular && (nOpenFlags & shareExclusive) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = (errno == EWOULDBLOCK || errno == EAGAIN) ? EWOULDBLOCK : errno;
    }
    if (!err && regular && (nOpenFlags & modeCreate) && ::ftruncate(fd, 0) != 0) err = errno;
    if (err) {
        ::close(fd);
        return fail(err);
    }
    m_fd = fd;
    m_path = fullPath;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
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

void CFile::raise(int err) {
    throw CFileException(CFileException::CauseFromErrno(err), err, m_path);
}
