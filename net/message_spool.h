// Messages kept on disk until the broker has them: one file per message in a folder of its own,
// named by twice the station's message number (`seq`, which only grows; the number after it is a
// follower's, such as a limit-over's picture), so the folder's order is the order they were given
// in, across restarts of the program. Each file is written whole (a
// sibling, flushed to disk, then renamed), so a crash leaves either the whole message or none.
// The folder also keeps the last number handed out ("seq") and the folder's own random name
// ("epoch"): numbers only grow for one epoch, and a folder made anew starts a new one.
// Safe to use from several threads. The system calls are net/spool_io.h's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

    // Creates the folder (0700, parents too) and reads which messages it holds, its epoch (a
    // new one when it has none) and its last number; removes the siblings of writes a crash
    // interrupted. 0 or the errno of the failure.
    int open();
    // Keeps one more message, dropping the oldest beyond the limit (`*dropped` counts them).
    // 0 or the errno of the failure (nothing is kept then).
    int append(const std::string& topic, const std::string& payload, std::size_t* dropped);
    // The same for a payload that carries its own number: `payloadFor(seq)` makes it. A `held`
    // message is not given out by front() (nor any after it) until release(); its number is in
    // `*sequence` either way; on a failure the number is used up all the same.
    int appendNumbered(const std::string& topic,
                       const std::function<std::string(std::uint64_t)>& payloadFor, bool held,
                       std::size_t* dropped, std::uint64_t* sequence);
    // A message without a number of its own that goes right after message `seq` (a picture after
    // its limit-over).
    int appendFollower(std::uint64_t seq, const std::string& topic, const std::string& payload,
                       std::size_t* dropped);
    // A message that already has its number (made while the folder could not be written).
    int appendAs(std::uint64_t seq, const std::string& topic, const std::string& payload,
                 std::size_t* dropped);
    // Writes a held message's file anew with `payload` (same number), then releases it. A
    // message no longer kept is left alone. 0 or the errno (the first payload stays then).
    int replace(std::uint64_t seq, const std::string& payload);
    void release(std::uint64_t seq);
    // A number for a message that is not kept (the retained state), after every number handed
    // out and stored in the folder before it is given (as far as the folder can be written).
    std::uint64_t stamp();
    // The same, only while no message is kept (none is older than the one stamped); else none.
    std::optional<std::uint64_t> stampIfIdle();

    // The oldest message, read from its file; none while it is held. A file that cannot be
    // read or is not a message (no topic line, or one `accept` refuses) is renamed to "*.bad"
    // and skipped; each such file's new path is added to `*damaged`.
    std::optional<SpooledMessage> front(
        std::vector<std::filesystem::path>* damaged,
        const std::function<bool(const SpooledMessage&)>& accept = {});
    // `sequence` below is the file's number (SpooledMessage::sequence), not a message's `seq`.
    // Removes the message with this sequence number (the oldest, once the broker has it).
    int remove(std::uint64_t sequence);
    // Renames the message's file to "*.bad" (the broker's library refused it); its new path.
    std::filesystem::path setAside(std::uint64_t sequence);

    std::size_t size() const;
    std::string epoch() const;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path pathOf(std::uint64_t sequence) const;
    int storeLast(std::uint64_t last);
    int insertKey(std::uint64_t key, const std::string& topic, const std::string& payload,
                  std::size_t* dropped);
    std::uint64_t take();
    int writeMessage(std::uint64_t sequence, const std::string& topic, const std::string& payload,
                     bool flush);
    void bound(std::size_t* dropped);

    const std::filesystem::path m_folder;
    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::deque<std::uint64_t> m_kept;  // oldest first
    std::set<std::uint64_t> m_held;
    std::uint64_t m_next = 1;    // the next `seq`
    std::uint64_t m_stored = 0;  // the last number the "seq" file says was handed out
    std::string m_epoch;
};

// What the broker's messages are: a topic that may be published to, and a payload that is a
// whole JSON value or a whole PNG picture (what a file cut short or overwritten is not).
bool isSendable(const SpooledMessage& message);

// True when `bytes` is a whole PNG file: its signature, then chunks up to and with IEND.
bool isWholePng(std::string_view bytes);

}  // namespace quorvel
