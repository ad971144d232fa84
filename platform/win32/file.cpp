#include "platform/file.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>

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
    // The named file, if there is one, is held open for writing until it is replaced, with no
    // sharing: so the open refuses what a plain open refuses (read-only), and a file another
    // program holds open in any way is refused here, at the open, rather than at the replacement.
    win32::FileResult held =
        win32::openFile(target, true, false, false, (nOpenFlags & shareExclusive) != 0, false);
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
    if (!m_tempPath.empty()) {
        Finish().Commit();
        return;
    }
    std::uint32_t e = win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    const std::uint32_t closeError = win32::closeFile(handleOf(m_fd));
    m_fd = -1;  // closed whatever happens next
    if (e == 0) e = closeError;
    const std::string path = m_path;
    release();
    m_path.clear();
    if (e) throw CFileException(causeFromSystemError(e), static_cast<int>(e), path);
}

CFileReplacement CFile::Finish() {
    if (m_fd < 0) {
        throw CFileException(CFileException::invalidFile, static_cast<int>(err::kInvalidHandle),
                             m_path);
    }
    if (m_tempPath.empty()) {
        // Rewritten in place (no sibling could be made): closed here, nothing left to make.
        Close();
        return {};
    }
    const std::uint32_t e = win32::writeFile(handleOf(m_fd), m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    if (e) {
        const std::string path = m_path;
        release();
        m_path.clear();
        throw CFileException(causeFromSystemError(e), static_cast<int>(e), path);
    }
    return handOver();
}

// ---- CFileReplacement ---------------------------------------------------------------------------

void CFileReplacement::drop() {
    if (m_fd >= 0) {
        win32::closeFile(handleOf(m_fd));
        win32::deleteFile(wide(m_tempPath));
    }
    if (m_heldFd >= 0) win32::closeFile(handleOf(m_heldFd));
    m_fd = -1;
    m_heldFd = -1;
}

void CFileReplacement::Commit() {
    if (m_fd < 0) return;
    const int fd = std::exchange(m_fd, -1);
    // The content reaches the disk before its name does.
    std::uint32_t e = win32::flushFile(handleOf(fd));
    const std::uint32_t closeError = win32::closeFile(handleOf(fd));
    if (e == 0) e = closeError;
    // The earlier file, held without sharing until now, lets go for the replacement.
    if (m_heldFd >= 0) win32::closeFile(handleOf(m_heldFd));
    m_heldFd = -1;
    if (e == 0) e = win32::replaceFile(wide(m_tempPath), wide(m_targetPath));
    if (e != 0) win32::deleteFile(wide(m_tempPath));
    if (e) throw CFileException(causeFromSystemError(e), static_cast<int>(e), m_path);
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

// ---- files kept by the program besides the capture ----------------------------------------------

namespace quorvel {

namespace {

// The system's error as the errno value the callers tell apart.
int errnoOf(std::uint32_t e) {
    switch (e) {
        case 0:
            return 0;
        case err::kFileNotFound:
            return ENOENT;
        case err::kPathNotFound:
        case err::kInvalidName:
        case err::kBadPathName:
            return ENOENT;
        case err::kFilenameTooLong:
            return ENAMETOOLONG;
        case err::kTooManyOpenFiles:
            return EMFILE;
        case err::kAccessDenied:
        case err::kCurrentDirectory:
            return EACCES;
        case err::kWriteProtect:
            return EROFS;
        case err::kDirectory:
            return EISDIR;
        case err::kSharingViolation:
        case err::kLockViolation:
            return EBUSY;
        case err::kDiskFull:
        case err::kHandleDiskFull:
            return ENOSPC;
        case err::kAlreadyExists:
        case 80:  // ERROR_FILE_EXISTS
            return EEXIST;
        case err::kWriteFault:
        case err::kReadFault:
        case err::kCrc:
        case err::kIoDevice:
            return EIO;
        default:
            return EIO;
    }
}

std::filesystem::path pathOf(const std::string& u) {
    return std::filesystem::path(std::u8string(u.begin(), u.end()));
}

}  // namespace

// The siblings of this backend: "~<name>.<process>.<counter>.tmp".
bool isSiblingName(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() < 6 || name.front() != '~') return false;
    if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
    name.remove_suffix(kSuffix.size());
    for (int part = 0; part < 2; ++part) {
        const std::size_t dot = name.find_last_of('.');
        if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
        for (const char c : name.substr(dot + 1)) {
            if (c < '0' || c > '9') return false;
        }
        name = name.substr(0, dot);
    }
    return name.size() > 1;
}

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const std::wstring name = wide(path);
    switch (win32::kindOf(name)) {
        case 0:
            return RegularFileRead::CannotOpen;
        case 1:
            break;
        default:
            return RegularFileRead::NotRegular;  // a folder, a device or pipe: never opened
    }
    const win32::FileResult opened = win32::openFile(name, false, false, false, false);
    if (!opened.file) return RegularFileRead::CannotOpen;
    RegularFileRead result = RegularFileRead::Ok;
    std::uint64_t size = 0;
    if (!win32::isDiskFile(opened.file)) result = RegularFileRead::NotRegular;
    if (result == RegularFileRead::Ok && win32::fileSize(opened.file, &size) != 0) {
        result = RegularFileRead::CannotRead;
    }
    if (result == RegularFileRead::Ok && size > maxBytes) result = RegularFileRead::TooLarge;
    if (result == RegularFileRead::Ok) {
        // One byte more than allowed is asked for, so that a file grown meanwhile is refused too.
        bytes.resize(maxBytes + 1);
        std::size_t got = 0;
        while (got < bytes.size()) {
            std::size_t n = 0;
            if (win32::readFile(opened.file, bytes.data() + got, bytes.size() - got, &n) != 0) {
                result = RegularFileRead::CannotRead;
                break;
            }
            if (n == 0) break;
            got += n;
        }
        if (result == RegularFileRead::Ok && got > maxBytes) result = RegularFileRead::TooLarge;
        bytes.resize(result == RegularFileRead::Ok ? got : 0);
        bytes.shrink_to_fit();
    }
    win32::closeFile(opened.file);
    return result;
}

int writeNewFileDurably(const std::string& path, std::string_view bytes) {
    const std::wstring target = wide(path);
    if (win32::kindOf(target) != 0) return EEXIST;
    std::wstring temp;
    const win32::FileResult sibling = win32::createSibling(target, &temp);
    if (!sibling.file) return errnoOf(sibling.error);
    std::uint32_t e = win32::writeFile(sibling.file, bytes.data(), bytes.size());
    if (e == 0) e = win32::flushFile(sibling.file);
    const std::uint32_t closed = win32::closeFile(sibling.file);
    if (e == 0) e = closed;
    if (e == 0) e = win32::renameNew(temp, target);
    if (e != 0) win32::deleteFile(temp);
    return errnoOf(e);
}

int appendToFileDurably(const std::string& path, std::string_view ifEmpty, std::string_view bytes) {
    const std::wstring name = wide(path);
    switch (win32::kindOf(name)) {
        case 2:
            return EISDIR;
        case 3:
            return kNotARegularFile;
        default:
            break;
    }
    bool link = false;
    const win32::FileResult opened = win32::openForAppend(name, &link);
    if (link) return kLinkRefused;
    if (!opened.file) return errnoOf(opened.error);
    if (!win32::isDiskFile(opened.file)) {
        win32::closeFile(opened.file);
        return kNotARegularFile;
    }
    std::uint64_t size = 0;
    std::uint32_t e = win32::fileSize(opened.file, &size);
    if (e == 0 && size == 0) e = win32::writeFile(opened.file, ifEmpty.data(), ifEmpty.size());
    if (e == 0) e = win32::writeFile(opened.file, bytes.data(), bytes.size());
    // A line cut short would run into the next one: the file goes back to its last whole line.
    if (e != 0) win32::truncateFile(opened.file, size);
    if (e == 0) e = win32::flushFile(opened.file);
    const std::uint32_t closed = win32::closeFile(opened.file);
    if (e == 0) e = closed;
    return errnoOf(e);
}

// The system writes a renamed file's entry through (MOVEFILE_WRITE_THROUGH): nothing to do.
int syncFolder(const std::string& /*folder*/) { return 0; }

int removeStaleSiblings(const std::string& folder, std::chrono::seconds age) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    int removed = 0;
    for (fs::directory_iterator it(pathOf(folder.empty() ? std::string(".") : folder), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (!isSiblingName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))) {
            continue;
        }
        std::error_code e;
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        const auto written = it->last_write_time(e);
        if (e || now - written < age) continue;
        if (fs::remove(it->path(), e)) ++removed;
    }
    return removed;
}

}  // namespace quorvel
