// The system's own calls: a file opened without sharing, flushed with FlushFileBuffers, renamed
// with MOVEFILE_WRITE_THROUGH. The folder lies in the user's own profile (%LOCALAPPDATA%), which
// only that user (and the administrators) may enter: it takes no permissions of its own.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "net/spool_io.h"

namespace quorvel::spool_io {

namespace fs = std::filesystem;

namespace {

// Writes, reads, renames and lists whole files through Win32 calls, reporting failed writes and
// renames as errno numbers. writeWhole puts the contents on the disk and renameDurably the name,
// so calling them in that order replaces a file without exposing half-written contents under the
// final name. Both pass GetLastError through this mapping, where a code without a case of its own
// becomes EIO. readWhole gives no reason for a failure, only nullopt. No state is kept between
// calls.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        default:
            return EIO;
    }
}

// True for any reparse point, junctions included. A path whose attributes can't be read counts as
// no link, so a file that doesn't exist yet passes and other errors surface when it is opened.
bool isLink(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// Returns 0 or an errno number. An existing file is emptied on opening, so a later failure leaves
// it short; empty `bytes` leave an empty file.
int writeWhole(const fs::path& path, std::string_view bytes) {
    if (isLink(path)) return ELOOP;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errnoOf(GetLastError());
    DWORD error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a DWORD, so a larger size_t must be split: 2.5 GiB goes out as 1, 1
        // and 0.5 GiB.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) {
            error = GetLastError();
            break;
        }
        // Without this, a write that succeeds with no progress would loop forever.
        if (written == 0) {
            error = ERROR_DISK_FULL;
            break;
        }
        done += written;
    }
    // The first error wins: a flush or close failure never hides an earlier one, and the handle is
    // closed either way.
    if (error == 0 && !FlushFileBuffers(h)) error = GetLastError();
    if (!CloseHandle(h) && error == 0) error = GetLastError();
    return errnoOf(error);
}

// An empty file gives an empty string, not nullopt.
std::optional<std::string> readWhole(const fs::path& path) {
    if (isLink(path)) return std::nullopt;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // Asks the open handle rather than the path, so the answer concerns the very file about to be
    // read; pipes, devices and folders are refused.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            CloseHandle(h);
            return std::nullopt;
        }
        // A successful read of zero bytes marks the end of the file.
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    CloseHandle(h);
    return bytes;
}

// Replaces an existing `to`. Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead
// of becoming a copy.
int renameDurably(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : errnoOf(GetLastError());
}

int makePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories also returns false for a folder that already exists, so only `ec` tells a
    // failure.
    if (ec) return ec.value();
    if (!fs::is_directory(folder, ec)) return ENOTDIR;
    return 0;
}

// MOVEFILE_WRITE_THROUGH returns once the rename is on the disk: nothing left to do.
int syncFolder(const fs::path& /*folder*/) { return 0; }

// Subfolders are listed too, in no set order. After an error `names` may hold the entries met
// before it.
int listNames(const fs::path& folder, std::vector<std::string>* names) {
    names->clear();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // u8string gives UTF-8 whatever the system's code page.
        const std::u8string name = it->path().filename().u8string();
        names->emplace_back(name.begin(), name.end());
    }
    return ec ? ec.value() : 0;
}

}  // namespace quorvel::spool_io
