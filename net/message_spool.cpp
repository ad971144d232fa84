/*
 * Keeps a queue of messages as files in one folder, with m_kept as the in-memory list of their
 * numbers. open() comes first: it rebuilds that list from the file names and picks the next
 * number. append() adds at the back, front() reads the oldest without deleting it, and remove()
 * deletes it once the caller is finished. A crash between those last two calls therefore leaves
 * the message to be read again. There is no locking, so calls must not overlap.
 */
#include "net/message_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".msg";
constexpr std::string_view kPartial = ".partial";

// Accepts exactly 20 digits plus the suffix; other files in the folder give nullopt. Twenty digits
// can exceed 64 bits, and from_chars then reports an error instead of wrapping.
std::optional<std::uint64_t> sequenceOf(const std::string& name, std::string_view suffix) {
    if (name.size() != 20 + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + 20, n);
    if (ec != std::errc{} || end != name.data() + 20) return std::nullopt;
    return n;
}

// Pads to 20 digits, the length of the largest 64-bit value, so the count of zeros can't go
// negative and name order equals number order: 42 becomes eighteen zeros followed by "42.msg".
std::string nameOf(std::uint64_t sequence) {
    std::string digits = std::to_string(sequence);
    return std::string(20 - digits.size(), '0') + digits + std::string(kSuffix);
}

// A rename changes the folder, not the file, so the folder needs an fsync of its own before the
// new name can be relied on after a power loss.
int syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return err;
}

int writeWhole(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int err = 0;
    // write() may take fewer bytes than asked, so the loop carries on from `done`; a call
    // interrupted by a signal is repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

std::optional<std::string> readWhole(const fs::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has a message's name; the fstat test
    // then refuses whatever is not a regular file.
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

}  // namespace

MessageSpool::MessageSpool(fs::path folder, std::size_t limit)
    : m_folder(std::move(folder)), m_limit(std::max<std::size_t>(limit, 1)) {}

fs::path MessageSpool::pathOf(std::uint64_t sequence) const { return m_folder / nameOf(sequence); }

int MessageSpool::open() {
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec) return ec.value();
    if (!fs::is_directory(m_folder, ec)) return ENOTDIR;
    ::chmod(m_folder.c_str(), 0700);
    m_kept.clear();
    std::uint64_t highest = 0;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const auto n = sequenceOf(name, kSuffix)) {
            m_kept.push_back(*n);
            highest = std::max(highest, *n);
        } else if (sequenceOf(name, kPartial)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);  // a write a crash cut short: never a message
        } else if (const auto b = sequenceOf(name, ".bad")) {
            highest = std::max(highest, *b);  // a damaged message keeps its number
        }
    }
    if (ec) return ec.value();
    // Directory order is arbitrary, while front() and the limit both take the first element for
    // the oldest.
    std::sort(m_kept.begin(), m_kept.end());
    m_next = highest + 1;
    return 0;
}

int MessageSpool::append(const std::string& topic, const std::string& payload,
                         std::size_t* dropped) {
    // m_next moves on only after success, so a failed append leaves no gap and the next one uses
    // the same number.
    const std::uint64_t sequence = m_next;
    fs::path partial = pathOf(sequence);
    partial.replace_extension(kPartial);
    int err = writeWhole(partial, topic + "\n" + payload);
    if (err == 0) {
        std::error_code ec;
        fs::rename(partial, pathOf(sequence), ec);
        if (ec) err = ec.value();
    }
    if (err != 0) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return err;
    }
    syncFolder(m_folder);
    ++m_next;
    m_kept.push_back(sequence);
    std::size_t n = 0;
    // With a limit of 3 and messages 4, 5 and 6 kept, adding 7 removes file 4 and reports 1.
    while (m_kept.size() > m_limit) {
        std::error_code ignored;
        fs::remove(pathOf(m_kept.front()), ignored);
        m_kept.pop_front();
        ++n;
    }
    if (dropped != nullptr) *dropped = n;
    return 0;
}

// `*damaged` is added to, not set, so the caller must start it at 0.
std::optional<SpooledMessage> MessageSpool::front(std::size_t* damaged) {
    while (!m_kept.empty()) {
        const std::uint64_t sequence = m_kept.front();
        const fs::path path = pathOf(sequence);
        const auto bytes = readWhole(path);
        // The first newline ends the topic, so a payload may hold newlines but a topic may not.
        const std::size_t newline = bytes ? bytes->find('\n') : std::string::npos;
        if (bytes && newline != std::string::npos && newline > 0) {
            return SpooledMessage{sequence, bytes->substr(0, newline), bytes->substr(newline + 1)};
        }
        std::error_code ignored;
        fs::path bad = path;
        bad.replace_extension(".bad");
        fs::rename(path, bad, ignored);
        m_kept.pop_front();
        if (damaged != nullptr) ++*damaged;
    }
    return std::nullopt;
}

int MessageSpool::remove(std::uint64_t sequence) {
    const auto it = std::find(m_kept.begin(), m_kept.end(), sequence);
    // An unknown number is no error: append() may have dropped the message to keep the limit while
    // the caller was still sending it.
    if (it == m_kept.end()) return 0;
    m_kept.erase(it);
    std::error_code ec;
    fs::remove(pathOf(sequence), ec);
    return ec ? ec.value() : 0;
}

}  // namespace quorvel
