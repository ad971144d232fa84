/*
 * Implements the spool's file operations on POSIX calls, handing errors back as errno values or an
 * empty optional. Replacing a file durably takes three steps in order: writeWhole flushes the
 * content under another name, renameDurably switches the name, and syncFolder flushes the folder
 * entry.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "net/spool_io.h"

namespace quorvel::spool_io {

namespace fs = std::filesystem;

// Opening cuts the old content, so a failure can leave the file empty or partly written. Mode 0600
// applies only when the file is made.
int writeWhole(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next round offers the
        // other 6.
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // Closes after a failure too, but keeps the first error.
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

std::optional<std::string> readWhole(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer on a pipe; fstat then checks the very
    // file that was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// rename() is atomic; its entry reaches the disk with the folder's sync (syncFolder).
int renameDurably(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int makePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.value();
    // create_directories also succeeds on an existing folder, whose mode the chmod below then
    // tightens; new parents keep their default modes.
    if (!fs::is_directory(folder, ec)) return ENOTDIR;
    ::chmod(folder.c_str(), 0700);
    return 0;
}

int syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is taken before close, which could overwrite it.
    const int err = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return err;
}

int listNames(const fs::path& folder, std::vector<std::string>* names) {
    names->clear();
    std::error_code ec;
    // A failed increment ends the loop with `ec` set, so on an error `names` may hold part of the
    // list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names->push_back(it->path().filename().string());
    }
    return ec ? ec.value() : 0;
}

}  // namespace quorvel::spool_io
