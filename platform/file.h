// The framework's file class: byte-exact writes, failures of write and close raised as
// CFileException. Only regular files are opened: a pipe, socket or device can block a write
// without end, so it is refused at the open.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <string_view>

#include "platform/win_types.h"

class CFileException {
public:
    // The framework's causes (with its numbers) that a file operation here can raise.
    enum Cause {
        none = 0,  // an exception that holds no failure
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
    };
    CFileException() = default;
    CFileException(int cause, int osError, std::string fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

    int m_cause = none;
    int m_lOsError = 0;
    std::string m_strFileName;  // full path, CP932

    // The framework's text for the cause, with the full path for %1, e.g.
    // "Disk full while accessing /tmp/Quorvel.csv." (CP932).
    std::string ErrorMessage() const;
    static int CauseFromErrno(int err);
};

// A replacement written whole but not yet made (CFile::Finish): the new content in its sibling,
// the named file still holding the earlier one. Commit may run on any thread; dropped without it,
// the sibling goes and the named file stays as it was.
class CFileReplacement {
public:
    CFileReplacement() = default;
    CFileReplacement(CFileReplacement&& other) noexcept { *this = std::move(other); }
    CFileReplacement& operator=(CFileReplacement&& other) noexcept;
    ~CFileReplacement();
    // Flushes the new content to the disk, gives it the file's name (over the earlier file;
    // rewritten in place where the name cannot be replaced), then flushes the folder's entry. A
    // failure raises CFileException as Close would, and the earlier file stays.
    void Commit();
    bool IsPending() const { return m_fd >= 0; }

private:
    friend class CFile;
    void drop();
    int m_fd = -1;
    int m_heldFd = -1;
    std::string m_path;  // full path, CP932
    std::string m_tempPath;
    std::string m_targetPath;
};

class CFile {
public:
    // A name as the backend opens it: UTF-8 bytes, or UTF-16 on Windows.
#ifdef _WIN32
    using PathText = std::wstring;
#else
    using PathText = std::string;
#endif
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        modeCreate = 0x1000,
        // With modeCreate: the new content goes to a sibling file in the same folder, which
        // replaces the named file at a successful Close. Until then, and after any failure, the
        // named file keeps its earlier content, and no reader ever sees it half written. The
        // open refuses what the plain open refuses (a read-only file, a directory, a file locked
        // by another holder).
        modeReplaceOnClose = 0x01000000,
        // With modeCreate: the open fails when the name is taken (EEXIST, or the system's "file
        // exists"), so nothing is ever overwritten.
        modeCreateNew = 0x02000000,
        // Every write goes to the end; with modeCreate a file that exists keeps its content.
        modeAppend = 0x04000000,
    };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes a file still open, silently (the handler is being left, maybe by an exception). A
    // plain file keeps what was written; a replacing one is dropped, the named file untouched.
    ~CFile();

    // Opens by name (CP932), relative to the current directory. modeCreate truncates or creates;
    // shareExclusive refuses a file that another holder has locked. Failure: FALSE, and *pError
    // filled when given.
    BOOL Open(const std::string& fileName, UINT nOpenFlags, CFileException* pError = nullptr);
    // The same for a path the program made or a setting named: a wide path on Windows, so no
    // name passes through the ANSI code page; the bytes as they are elsewhere.
    BOOL Open(const std::filesystem::path& path, UINT nOpenFlags, CFileException* pError = nullptr);
    BOOL Open(const char* fileName, UINT nOpenFlags, CFileException* pError = nullptr) {
        return Open(std::string(fileName), nOpenFlags, pError);
    }
    // Writes the bytes. The file may hold them in its buffer until Close; a failure raises
    // CFileException, at the Write or at the Close that flushes.
    void Write(const void* buffer, UINT count);
    void Close();
    // A replacing file (modeReplaceOnClose): writes out what is buffered, as Close would, and
    // hands back the replacement still to be made, so that its flush to the disk can wait for
    // another thread. A failed write raises here, the sibling dropped. The file is closed after.
    // A file rewritten in place (no sibling could be made) is closed as by Close, and nothing is
    // left to make.
    CFileReplacement Finish();
    std::string GetFilePath() const { return m_path; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    BOOL openNamed(const PathText& name, UINT nOpenFlags, CFileException* pError);
    BOOL openReplacing(const std::string& utf8Name, UINT nOpenFlags, int* err);
    void flush();
    void release();
    [[noreturn]] void raise(int err);
    // The open replacement, moved into its own object (Finish, after the backend's checks).
    CFileReplacement handOver();
    int m_fd = -1;
    std::string m_path;  // full path, CP932
    std::string m_buffer;
    // Replacing: the sibling being written, the file it replaces (links followed), and the
    // earlier file held open (and locked) until it is replaced; -1 when there is none.
    std::string m_tempPath;
    std::string m_targetPath;
    int m_heldFd = -1;
};

namespace quorvel {

// ---- files kept by the program besides the capture (the archive's, a playback file) ----------
//
// Every one of them is opened the same way as the capture file: only a regular file, opened
// without blocking, its kind checked before and after the open, so that a pipe, socket or device
// in its place gives that file's own failure instead of a wait. Results are 0 or an errno value
// (on every backend), or one of the two values below.

// Something that is not a regular file (a FIFO, a socket, a device) stands where a file should.
inline constexpr int kNotARegularFile = 1000;
// A symbolic link stands where the program keeps a file of its own (it is not followed).
inline constexpr int kLinkRefused = 1001;

enum class RegularFileRead { Ok, CannotOpen, NotRegular, TooLarge, CannotRead };
// The bytes of the file at `path` (UTF-8), at most `maxBytes` of them; `bytes` is empty unless Ok.
RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// Creates the file `path` (UTF-8) with `bytes`, only where no file of that name exists: written
// to a hidden sibling in the same folder, flushed to the disk, then given its name, so that the
// name only ever shows the whole content. EEXIST when the name is taken.
int writeNewFileDurably(const std::string& path, std::string_view bytes);

// Appends `bytes` to the regular file `path` (UTF-8), created when missing; `ifEmpty` is written
// first when the file is empty. A symbolic link or anything not regular is refused. A failed
// write takes the file back to its earlier length; a complete one is flushed to the disk.
int appendToFileDurably(const std::string& path, std::string_view ifEmpty, std::string_view bytes);

// Flushes the folder's entries (names made, replaced or removed) to the disk.
int syncFolder(const std::string& folder);

// Removes from `folder` the hidden siblings this program names its unfinished files by that are
// older than `age` (an unfinished file of a run that ended), nothing else. Returns how many.
int removeStaleSiblings(const std::string& folder, std::chrono::seconds age);

// Whether `name` (a file name without folder) is one of those siblings.
bool isSiblingName(std::string_view name);

}  // namespace quorvel
