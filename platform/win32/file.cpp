#include "platform/file.h"

#include <cerrno>
#include <cstdint>

#include "platform/win32/native.h"

namespace win32 = quorvel::win32;
namespace err = quorvel::win32::error;

namespace {

// Writes are gathered into blocks of this size; a capture of 1000 lines is one write at Close.
constexpr std::size_t kBufferSize = 64 * 1024;

int causeFromSystemError(std::uint32_t e) {
    switch (e) {
        case 0:
            return CFileException::none;
        case err::kFileNotFound:
            return CFileException::fileNotFound;
        case err::kPathNotFound:
        case err::kInvalidDrive:
        case err::kInvalidName:
        case err::kBadPathName:
        case err::kFilenameTooLong:
        case err::kBadNetPath:
            return CFileException::badPath;
        case err::kTooManyOpenFiles:
            return CFileException::tooManyOpenFiles;
        case err::kAccessDenied:
        case err::kWriteProtect:
        case err::kDirectory:
            return CFileException::accessDenied;
        case err::kInvalidHandle:
            return CFileException::invalidFile;
        case err::kCurrentDirectory:
            return CFileException::removeCurrentDir;
        case err::kDirNotEmpty:
            return CFileException::directoryFull;
        case err::kSeek:
            return CFileException::badSeek;
        case err::kWriteFault:
        case err::kReadFault:
        case err::kCrc:
        case err::kIoDevice:
            return CFileException::hardIO;
        case err::kSharingViolation:
            return CFileException::sharingViolation;
        case err::kLockViolation:
            return CFileException::lockViolation;
        case err::kDiskFull:
        case err::kHandleDiskFull:
            return CFileException::diskFull;
        case err::kHandleEof:
            return CFileException::endOfFile;
        default:
            return CFileException::genericException;
    }
}

// The file class keeps a descriptor number; a kernel handle fits it, since the system keeps the
// significant part of every handle in 32 bits for 32-bit and 64-bit programs alike.
int numberOf(win32::NativeObject handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}
win32::NativeObject handleOf(int fd) {
    return reinterpret_cast<win32::NativeObject>(static_cast<std::intptr_t>(fd));
}

}  // namespace

// ---- CFileException ---------------------------------------------------------------------------

int CFileException::CauseFromErrno(int e) {
    switch (e) {
        case 0:
            return none;
        case ENOSPC:
            return diskFull;
        case EIO:
            return hardIO;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return accessDenied;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EBADF:
            return invalidFile;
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
    message.replace(message.find("%1"), 2,
                    m_strFileName.empty() ? std::string("an unnamed file") : m_strFileName);
    return message;
}

// ---- CFile ------------------------------------------------------------------------------------

CFile::~CFile() {
    if (m_fd < 0) return;
    // Left without Close (an exception on the way out): keep what was written, report nothing.
    win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    win32::closeFile(handleOf(m_fd));
}

BOOL CFile::Open(const std::string& fileName, UINT nOpenFlags, CFileException* pError) {
    const std::wstring name = win32::wideFrom(win32::kCodePage932, fileName);
    const std::string fullPath =
        win32::bytesFrom(win32::kCodePage932, win32::fullPathOf(name));
    auto fail = [&](std::uint32_t e) {
        if (pError) {
            *pError = CFileException(causeFromSystemError(e), static_cast<int>(e), fullPath);
        }
        return FALSE;
    };
    if (m_fd >= 0) return fail(err::kInvalidHandle);  // already open: closing it would hide errors
    if (name.empty()) return fail(err::kPathNotFound);
    const win32::FileResult opened = win32::openFile(
        name, (nOpenFlags & 0x3) == modeWrite, (nOpenFlags & 0x3) == modeReadWrite,
        (nOpenFlags & modeCreate) != 0, (nOpenFlags & shareExclusive) != 0);
    if (!opened.file) return fail(opened.error);
    m_fd = numberOf(opened.file);
    m_path = fullPath;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    return TRUE;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0) {
        throw CFileException(CFileException::invalidFile, static_cast<int>(err::kInvalidHandle),
                             m_path);
    }
    if (count == 0) return;
    if (!buffer) {
        throw CFileException(CFileException::genericException,
                             static_cast<int>(err::kInvalidParameter), m_path);
    }
    const char* data = static_cast<const char*>(buffer);
    if (m_buffer.size() + count > kBufferSize) flush();
    if (count >= kBufferSize) {
        if (std::uint32_t e = win32::writeFile(handleOf(m_fd), data, count)) raise(static_cast<int>(e));
        return;
    }
    m_buffer.append(data, count);
}

void CFile::Close() {
    if (m_fd < 0) return;
    std::uint32_t e = win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    const int fd = m_fd;
    m_fd = -1;  // closed whatever happens next
    const std::uint32_t closeError = win32::closeFile(handleOf(fd));
    if (e == 0) e = closeError;
    if (e) {
        CFileException error(causeFromSystemError(e), static_cast<int>(e), m_path);
        m_path.clear();
        throw error;
    }
    m_path.clear();
}

void CFile::flush() {
    if (m_buffer.empty()) return;
    std::uint32_t e = win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    // Bytes that failed once are not tried again, not even by the destructor.
    m_buffer.clear();
    if (e) raise(static_cast<int>(e));
}

// On this system the number is the system's error code (GetLastError), not an errno.
void CFile::raise(int e) {
    throw CFileException(causeFromSystemError(static_cast<std::uint32_t>(e)), e, m_path);
}
