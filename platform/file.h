// The framework's file class: byte-exact writes, failures of write and close raised as
// CFileException.
#pragma once

#include <string>

#include "platform/win_types.h"

class CFileException {
public:
    enum Cause {
        none = 0,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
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

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        modeCreate = 0x1000,
    };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes a file still open, silently (the handler is being left, maybe by an exception).
    ~CFile();

    // Opens by name (CP932), relative to the current directory. modeCreate truncates or creates;
    // shareExclusive refuses a file that another holder has locked. Failure: FALSE, and *pError
    // filled when given.
    BOOL Open(const std::string& fileName, UINT nOpenFlags, CFileException* pError = nullptr);
    // Writes the bytes. The file may hold them in its buffer until Close; a failure raises
    // CFileException, at the Write or at the Close that flushes.
    void Write(const void* buffer, UINT count);
    void Close();
    std::string GetFilePath() const { return m_path; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    void flush();
    [[noreturn]] void raise(int err);
    int m_fd = -1;
    std::string m_path;  // full path, CP932
    std::string m_buffer;
};
