#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "device/regular_file.h"

namespace quorvel {

RegularFileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return RegularFileRead::CannotOpen;
    if (!S_ISREG(st.st_mode)) return RegularFileRead::NotRegular;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return RegularFileRead::TooLarge;
    // Opened without blocking, in case it was swapped for a FIFO since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return RegularFileRead::CannotOpen;
    RegularFileRead result = RegularFileRead::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = RegularFileRead::NotRegular;
    // One byte more than allowed is asked for, so that a file grown meanwhile is refused too.
    bytes.resize(maxBytes + 1);
    std::size_t got = 0;
    while (result == RegularFileRead::Ok && got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = RegularFileRead::CannotRead;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result == RegularFileRead::Ok && got > maxBytes) result = RegularFileRead::TooLarge;
    bytes.resize(result == RegularFileRead::Ok ? got : 0);
    bytes.shrink_to_fit();
    return result;
}

}  // namespace quorvel
