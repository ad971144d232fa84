// CFileException's texts, the same on every backend: one per cause, with the file's full name.
// How a system error becomes a cause, and the file itself, are each backend's (file.cpp).
#include "platform/file.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

struct CauseText {
    int cause;
    const char* text;
};
constexpr CauseText kCauseTexts[] = {
    {CFileException::none, "No error occurred while accessing %1."},
    {CFileException::genericException, "A general error occurred while accessing %1."},
    {CFileException::fileNotFound, "File not found while accessing %1."},
    {CFileException::badPath, "Invalid path while accessing %1."},
    {CFileException::tooManyOpenFiles, "Too many open files while accessing %1."},
    {CFileException::accessDenied, "Access denied while accessing %1."},
    {CFileException::invalidFile, "Invalid file handle while accessing %1."},
    {CFileException::hardIO, "Hardware I/O error while accessing %1."},
    {CFileException::sharingViolation, "Sharing violation while accessing %1."},
    {CFileException::lockViolation, "Lock violation while accessing %1."},
    {CFileException::diskFull, "Disk full while accessing %1."},
};

}  // namespace

std::string CFileException::ErrorMessage() const {
    const char* text = "A general error occurred while accessing %1.";
    for (const CauseText& row : kCauseTexts) {
        if (row.cause == m_cause) text = row.text;
    }
    std::string message = text;
    // The texts are ASCII, so CP932 bytes of the path can be spliced in as they are.
    message.replace(message.find("%1"), 2,
                    m_strFileName.empty() ? std::string("an unnamed file") : m_strFileName);
    return message;
}

// ---- the replacement handed over by Finish: the same on every backend but for drop() ---------

CFileReplacement CFile::handOver() {
    CFileReplacement replacement;
    replacement.m_fd = std::exchange(m_fd, -1);
    replacement.m_heldFd = std::exchange(m_heldFd, -1);
    replacement.m_path = std::exchange(m_path, {});
    replacement.m_tempPath = std::exchange(m_tempPath, {});
    replacement.m_targetPath = std::exchange(m_targetPath, {});
    return replacement;
}

CFileReplacement& CFileReplacement::operator=(CFileReplacement&& other) noexcept {
    if (this != &other) {
        drop();
        m_fd = std::exchange(other.m_fd, -1);
        m_heldFd = std::exchange(other.m_heldFd, -1);
        m_path = std::move(other.m_path);
        m_tempPath = std::move(other.m_tempPath);
        m_targetPath = std::move(other.m_targetPath);
    }
    return *this;
}

CFileReplacement::~CFileReplacement() { drop(); }
