// Messages kept on disk until the broker has them: one file per message in a folder of its own,
// named by a sequence number that only grows, so the folder's order is the order they were given
// in, across restarts of the program. Each file is written whole (a sibling, flushed to disk,
// then renamed), so a crash leaves either the whole message or none. The system calls are
// net/spool_io.h's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

struct SpooledMessage {
    std::uint64_t sequence = 0;
    std::string topic;
    std::string payload;
};

class MessageSpool {
public:
    // At most `limit` messages (at least 1) are kept; the oldest make room for new ones.
    MessageSpool(std::filesystem::path folder, std::size_t limit);

    // Creates the folder (0700, parents too) and reads which messages it holds; removes the
    // siblings of writes a crash interrupted. 0 or the errno of the failure.
    int open();
    // Keeps one more message, dropping the oldest beyond the limit (`*dropped` counts them).
    // 0 or the errno of the failure (nothing is kept then).
    int append(const std::string& topic, const std::string& payload, std::size_t* dropped);
    // The oldest message, read from its file. A file that cannot be read or is not a message is
    // renamed to "*.bad", skipped, and counted in `*damaged`.
    std::optional<SpooledMessage> front(std::size_t* damaged);
    // Removes the message with this sequence number (the oldest, once the broker has it).
    int remove(std::uint64_t sequence);

    std::size_t size() const { return m_kept.size(); }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path pathOf(std::uint64_t sequence) const;
    std::filesystem::path m_folder;
    std::size_t m_limit;
    std::deque<std::uint64_t> m_kept;  // oldest first
    std::uint64_t m_next = 1;
};

}  // namespace quorvel
