#include "net/file_read.h"

#include <cstdint>

#ifdef _WIN32
#include <fstream>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvel {

#ifdef _WIN32
// Only a regular file is opened (a device name such as NUL or COM1 is not one); the path is
// the system's wide one.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // One byte more than allowed is asked for, so that a file grown meanwhile is refused too.
    std::string bytes(limit + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad()) return std::nullopt;
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got > limit) return std::nullopt;
    bytes.resize(got);
    return bytes;
}
#else
// Opened without blocking, so that a FIFO at the path is seen for what it is instead of waited on.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::uint64_t>(st.st_size) <= limit;
    std::string bytes;
    char buffer[65536];
    while (good) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > limit) good = false;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!good) return std::nullopt;
    return bytes;
}
#endif

std::optional<std::string> readSecretFile(const std::filesystem::path& path) {
    std::optional<std::string> text = readSmallFile(path, kSecretFileLimit);
    if (!text) return std::nullopt;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    if (!text->empty() && text->back() == '\r') text->pop_back();
    return text;
}

}  // namespace quorvel
