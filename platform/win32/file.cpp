#include "platform/file.h"

#include <cerrno>
#include <cstdint>

#include "platform/win32/native.h"

namespace win32 = quorvel::win32;
namespace err = quorvel::win32::error;

namespace {

// Writes are gathered into blocks of this size; a capture of 1000 lines is one write at Close.
constexpr std::size_t kBufferSize = 64 * 1024;

struct SystemCause {
    std::uint32_t error;
    int cause;
};
constexpr SystemCause kSystemCauses[] = {
    {0, CFileException::none},
    {err::kFileNotFound, CFileException::fileNotFound},
    {err::kPathNotFound, CFileException::badPath},
    {err::kInvalidDrive, CFileException::badPath},
    {err::kInvalidName, CFileException::badPath},
    {err::kBadPathName, CFileException::badPath},
    {err::kFilenameTooLong, CFileException::badPath},
    {err::kBadNetPath, CFileException::badPath},
    {err::kTooManyOpenFiles, CFileException::tooManyOpenFiles},
    {err::kAccessDenied, CFileException::accessDenied},
    {err::kWriteProtect, CFileException::accessDenied},
    {err::kDirectory, CFileException::accessDenied},
    {err::kCurrentDirectory, CFileException::accessDenied},
    {err::kInvalidHandle, CFileException::invalidFile},
    {err::kWriteFault, CFileException::hardIO},
    {err::kReadFault, CFileException::hardIO},
    {err::kCrc, CFileException::hardIO},
    {err::kIoDevice, CFileException::hardIO},
    {err::kSharingViolation, CFileException::sharingViolation},
    {err::kLockViolation, CFileException::lockViolation},
    {err::kDiskFull, CFileException::diskFull},
    {err::kHandleDiskFull, CFileException::diskFull},
};

int causeFromSystemError(std::uint32_t e) {
    for (const SystemCause& row : kSystemCauses) {
        if (row.error == e) return row.cause;
    }
    return CFileException::genericException;
}

std::string utf8(const std::wstring& w) { return win32::bytesFrom(win32::kCodePageUtf8, w); }
std::wstring wide(const std::string& u) { return win32::wideFrom(win32::kCodePageUtf8, u); }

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

// The system's error codes as the C library's numbers, for callers that tell failures apart the
// same way on every system.
int quorvel::fileErrno(const CFileException& e) {
    switch (static_cast<std::uint32_t>(e.m_lOsError)) {
        case 0:
            return 0;
        case err::kFileNotFound:
        case err::kPathNotFound:
        case err::kInvalidDrive:
        case err::kBadNetPath:
            return ENOENT;
        case err::kAccessDenied:
        case err::kCurrentDirectory:
        case err::kSharingViolation:
        case err::kLockViolation:
            return EACCES;
        case err::kWriteProtect:
            return EROFS;
        case err::kDirectory:
            return ENOTDIR;
        case err::kFileExists:
        case err::kAlreadyExists:
            return EEXIST;
        case err::kDiskFull:
        case err::kHandleDiskFull:
            return ENOSPC;
        case err::kInvalidName:
        case err::kBadPathName:
        case err::kFilenameTooLong:
            return ENAMETOOLONG;
        case err::kTooManyOpenFiles:
            return EMFILE;
        case err::kWriteFault:
        case err::kReadFault:
        case err::kCrc:
        case err::kIoDevice:
            return EIO;
        default:
            return e.m_cause == CFileException::accessDenied ? EACCES : EIO;
    }
}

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
        default:
            return genericException;
    }
}

// ---- CFile ------------------------------------------------------------------------------------

CFile::~CFile() {
    if (m_fd < 0) return;
    if (m_tempPath.empty()) {
        // Left without Close (an exception on the way out): keep what was written, report nothing.
        win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    }
    release();
}

// Closes what is open; a replacing file's sibling is removed, the named file untouched.
void CFile::release() {
    if (m_fd >= 0) win32::closeFile(handleOf(m_fd));
    if (m_heldFd >= 0) win32::closeFile(handleOf(m_heldFd));
    if (!m_tempPath.empty()) win32::deleteFile(wide(m_tempPath));
    m_fd = -1;
    m_heldFd = -1;
    m_tempPath.clear();
    m_targetPath.clear();
    m_buffer.clear();
}

BOOL CFile::Open(const std::string& fileName, UINT nOpenFlags, CFileException* pError) {
    return openNamed(win32::wideFrom(win32::kCodePage932, fileName), nOpenFlags, pError);
}

BOOL CFile::Open(const std::filesystem::path& path, UINT nOpenFlags, CFileException* pError) {
    return openNamed(path.native(), nOpenFlags, pError);
}

BOOL CFile::openNamed(const std::wstring& name, UINT nOpenFlags, CFileException* pError) {
    const std::string fullPath = win32::bytesFrom(win32::kCodePage932, win32::fullPathOf(name));
    auto fail = [&](std::uint32_t e) {
        if (pError) {
            *pError = CFileException(causeFromSystemError(e), static_cast<int>(e), fullPath);
        }
        return FALSE;
    };
    if (m_fd >= 0) return fail(err::kInvalidHandle);  // already open: closing it would hide errors
    if (name.empty()) return fail(err::kPathNotFound);
    // Something that is not a file on a disk (a pipe, a console, a device) is refused before it
    // is opened for writing: a write to it can block without end.
    switch (win32::kindOf(name)) {
        case 2:
            return fail(err::kAccessDenied);
        case 3:
            return fail(err::kAccessDenied);
        default:
            break;
    }
    int e = 0;
    if ((nOpenFlags & modeCreate) && (nOpenFlags & modeReplaceOnClose)) {
        if (!openReplacing(utf8(name), nOpenFlags, &e)) return fail(static_cast<std::uint32_t>(e));
    } else {
        const win32::FileResult opened = win32::openFile(
            name, (nOpenFlags & 0x3) == modeWrite, (nOpenFlags & 0x3) == modeReadWrite,
            (nOpenFlags & modeCreate) != 0, (nOpenFlags & shareExclusive) != 0, false,
            (nOpenFlags & modeCreate) && (nOpenFlags & modeCreateNew),
            (nOpenFlags & modeAppend) != 0);
        if (!opened.file) return fail(opened.error);
        if (!win32::isDiskFile(opened.file)) {
            win32::closeFile(opened.file);
            return fail(err::kAccessDenied);
        }
        m_fd = numberOf(opened.file);
    }
    m_path = fullPath;
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    return TRUE;
}

BOOL CFile::openReplacing(const std::string& utf8Name, UINT nOpenFlags, int* e) {
    const std::wstring target = wide(utf8Name);
    // The named file, if there is one, is held open for writing until it is replaced: so the
    // open refuses what a plain open refuses (read-only, held by another writer), and no other
    // writer takes it meanwhile; readers still see its earlier content.
    win32::FileResult held =
        win32::openFile(target, true, false, false, (nOpenFlags & shareExclusive) != 0, true);
    if (!held.file && held.error != err::kFileNotFound) {
        *e = static_cast<int>(held.error);
        return FALSE;
    }
    std::wstring temp;
    const win32::FileResult sibling = win32::createSibling(target, &temp);
    if (!sibling.file) {
        if (held.file) win32::closeFile(held.file);
        *e = static_cast<int>(sibling.error);
        return FALSE;
    }
    m_fd = numberOf(sibling.file);
    m_heldFd = held.file ? numberOf(held.file) : -1;
    m_tempPath = utf8(temp);
    m_targetPath = utf8(win32::fullPathOf(target));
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
        if (std::uint32_t e = win32::writeFile(handleOf(m_fd), data, count)) {
            raise(static_cast<int>(e));
        }
        return;
    }
    m_buffer.append(data, count);
}

void CFile::Close() {
    if (m_fd < 0) return;
    std::uint32_t e = win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    const std::uint32_t closeError = win32::closeFile(handleOf(m_fd));
    m_fd = -1;  // closed whatever happens next
    if (e == 0) e = closeError;
    if (!m_tempPath.empty()) {
        if (m_heldFd >= 0) win32::closeFile(handleOf(m_heldFd));
        m_heldFd = -1;
        if (e == 0) e = win32::replaceFile(wide(m_tempPath), wide(m_targetPath));
        if (e == 0) m_tempPath.clear();  // it is the named file now
    }
    const std::string path = m_path;
    release();
    m_path.clear();
    if (e) throw CFileException(causeFromSystemError(e), static_cast<int>(e), path);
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
