/*
 * Keeps messages in files until a caller removes them, with a sorted in-memory list of file
 * numbers as the index. open builds that list from the file names and settles the next number and
 * the epoch. Appends write the file before listing it; front reads the lowest entry but leaves it
 * in place, and remove or setAside takes it out. A file's number is twice its message's seq, or
 * one more for a follower. One mutex guards the list, the holds and the counters; take, storeLast,
 * writeMessage and bound expect it locked already.
 */
#include "net/message_spool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string_view>
#include <random>
#include <system_error>
#include <vector>

#include "net/json.h"
#include "net/mqtt_names.h"
#include "net/spool_io.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".msg";
constexpr std::string_view kPartial = ".partial";
constexpr const char* kSeqFile = "seq";
constexpr const char* kEpochFile = "epoch";

// The number in a file name of exactly 20 digits and the given ending, else none. Other files in
// the folder, such as seq and epoch, fall out here, as do digits too large for 64 bits.
std::optional<std::uint64_t> sequenceOf(const std::string& name, std::string_view suffix) {
    if (name.size() != 20 + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + 20, n);
    if (ec != std::errc{} || end != name.data() + 20) return std::nullopt;
    return n;
}

// Padded to 20 digits, the longest a 64-bit number gets, so names sort as their numbers do: 14
// becomes 00000000000000000014.msg.
std::string nameOf(std::uint64_t sequence) {
    std::string digits = std::to_string(sequence);
    return std::string(20 - digits.size(), '0') + digits + std::string(kSuffix);
}

// Accepts just what newEpoch writes, 16 lowercase hex digits, so a damaged epoch file leads to a
// new epoch.
bool isEpoch(std::string_view text) {
    if (text.size() != 16) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string newEpoch() {
    std::random_device random;
    std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    // Mixed with the clock, for a random device that gives little.
    value ^= static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return text;
}

// A small file of the folder's own written whole: a sibling flushed, then renamed over it.
int storeFile(const fs::path& folder, const char* name, const std::string& text) {
    const fs::path partial = folder / (std::string(name) + std::string(kPartial));
    int err = spool_io::writeWhole(partial, text);
    // The rename comes only after the whole text is written, so a failed write leaves the earlier
    // file as it was.
    if (err == 0) err = spool_io::renameDurably(partial, folder / name);
    if (err != 0) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return err;
    }
    // An errno from here comes after the rename, so the new text may already be in place although
    // a failure is reported.
    return spool_io::syncFolder(folder);
}

}  // namespace

bool isSendable(const SpooledMessage& m) {
    if (checkTopicName(m.topic, false) != NameProblem::None) return false;
    return isJsonDocument(m.payload) || isWholePng(m.payload);
}

// Steps from chunk to chunk by their lengths; checksums and picture data are not looked at. The
// shortest text that passes is the 8-byte signature and an empty IEND of 12 bytes, 20 in all.
bool isWholePng(std::string_view bytes) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(kSignature)) return false;
    std::size_t at = kSignature.size();
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each.
    while (at + 12 <= bytes.size()) {
        std::uint64_t length = 0;
        for (int k = 0; k < 4; ++k) length = (length << 8) | static_cast<unsigned char>(bytes[at + k]);
        const std::string_view type = bytes.substr(at + 4, 4);
        // The loop condition keeps this subtraction from going below zero; adding length to at
        // first could run past the end.
        if (length > bytes.size() - at - 12) return false;
        at += 12 + length;
        // Bytes after IEND make the file no whole picture.
        if (type == "IEND") return at == bytes.size();
    }
    return false;
}

MessageSpool::MessageSpool(fs::path folder, std::size_t limit)
    : m_folder(std::move(folder)), m_limit(std::max<std::size_t>(limit, 1)) {}

fs::path MessageSpool::pathOf(std::uint64_t sequence) const { return m_folder / nameOf(sequence); }

int MessageSpool::open() {
    const std::lock_guard lock(m_mutex);
    // Until the folder can be read, numbers and an epoch of this run's own.
    if (m_epoch.empty()) m_epoch = newEpoch();
    if (const int err = spool_io::makePrivateFolder(m_folder); err != 0) return err;
    // Built afresh from the folder, so a repeated open does not list a message twice.
    m_kept.clear();
    m_held.clear();
    std::uint64_t highest = 0;
    std::vector<std::string> names;
    const int listed = spool_io::listNames(m_folder, &names);
    for (const std::string& name : names) {
        if (const auto n = sequenceOf(name, kSuffix)) {
            m_kept.push_back(*n);
            highest = std::max(highest, *n);
        } else if (sequenceOf(name, kPartial)) {
            std::error_code ignored;
            fs::remove(m_folder / name, ignored);  // a write a crash cut short: never a message
        } else if (const auto b = sequenceOf(name, ".bad")) {
            highest = std::max(highest, *b);  // a damaged message keeps its number
        }
    }
    if (listed != 0) return listed;
    // front and bound take the oldest from the front and remove looks for the newest at the back,
    // so the order must not depend on the listing.
    std::sort(m_kept.begin(), m_kept.end());

    m_stored = 0;
    if (const auto text = spool_io::readWhole(m_folder / kSeqFile)) {
        std::uint64_t n = 0;
        const auto [end, failed] = std::from_chars(text->data(), text->data() + text->size(), n);
        // A missing or unreadable number leaves m_stored at 0, and the file names alone then
        // decide.
        if (failed == std::errc{} && end == text->data() + text->size()) m_stored = n;
    }
    // The highest of three sources, so no number comes twice: with file 15 present (the follower
    // of 7) and 9 in the seq file, the next is max(8, 10) = 10. The old m_next counts too, for
    // numbers given out before this call.
    m_next = std::max({m_next, highest / 2 + 1, m_stored + 1});
    const auto epoch = spool_io::readWhole(m_folder / kEpochFile);
    if (epoch && isEpoch(*epoch)) {
        m_epoch = *epoch;
    } else {
        // A folder without its epoch is new (or not this program's any more): its numbers start
        // a new series.
        m_epoch = newEpoch();
        if (const int err = storeFile(m_folder, kEpochFile, m_epoch); err != 0) return err;
    }
    return 0;
}

int MessageSpool::storeLast(std::uint64_t last) {
    // The stored number never goes back, and one already covered costs no write. m_stored moves
    // only after a successful write, so a failed one is tried again by the next call.
    if (last <= m_stored) return 0;
    const int err = storeFile(m_folder, kSeqFile, std::to_string(last));
    if (err == 0) m_stored = last;
    return err;
}

std::uint64_t MessageSpool::take() { return m_next++; }

int MessageSpool::writeMessage(std::uint64_t sequence, const std::string& topic,
                               const std::string& payload, bool flush) {
    fs::path partial = pathOf(sequence);
    partial.replace_extension(kPartial);
    // The first newline divides topic from payload when the file is read back, so a topic must not
    // contain one; the payload may.
    int err = spool_io::writeWhole(partial, topic + "\n" + payload);
    if (err == 0) err = spool_io::renameDurably(partial, pathOf(sequence));
    if (err != 0) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return err;
    }
    if (flush) spool_io::syncFolder(m_folder);
    return 0;
}

// Drops from the low end until the limit holds, held messages included; their holds go with them,
// so no hold outlives its entry.
void MessageSpool::bound(std::size_t* dropped) {
    std::size_t n = 0;
    while (m_kept.size() > m_limit) {
        std::error_code ignored;
        fs::remove(pathOf(m_kept.front()), ignored);
        m_held.erase(m_kept.front());
        m_kept.pop_front();
        ++n;
    }
    if (dropped != nullptr) *dropped = n;
}

int MessageSpool::append(const std::string& topic, const std::string& payload,
                         std::size_t* dropped) {
    return appendNumbered(topic, [&](std::uint64_t) { return payload; }, false, dropped, nullptr);
}

int MessageSpool::appendNumbered(const std::string& topic,
                                 const std::function<std::string(std::uint64_t)>& payloadFor,
                                 bool held, std::size_t* dropped, std::uint64_t* sequence) {
    const std::lock_guard lock(m_mutex);
    if (dropped != nullptr) *dropped = 0;
    const std::uint64_t n = take();
    if (sequence != nullptr) *sequence = n;
    // payloadFor runs with the mutex locked, so it must not call back into this spool.
    const int err = writeMessage(2 * n, topic, payloadFor(n), true);
    if (err != 0) {
        // The number is gone all the same: kept in the folder, so no later message repeats it.
        storeLast(n);
        return err;
    }
    m_kept.push_back(2 * n);
    // Set before the mutex is let go, so front cannot give the message out in between.
    if (held) m_held.insert(2 * n);
    bound(dropped);
    return 0;
}

int MessageSpool::insertKey(std::uint64_t key, const std::string& topic, const std::string& payload,
                            std::size_t* dropped) {
    const std::lock_guard lock(m_mutex);
    if (dropped != nullptr) *dropped = 0;
    if (const int err = writeMessage(key, topic, payload, true); err != 0) return err;
    // In its place by number (normally the newest).
    m_kept.insert(std::upper_bound(m_kept.begin(), m_kept.end(), key), key);
    // Keeps take ahead of numbers that came from outside: key 24 or 25 belongs to seq 12, so the
    // next is at least 13.
    if (key / 2 >= m_next) m_next = key / 2 + 1;
    bound(dropped);
    return 0;
}

int MessageSpool::appendFollower(std::uint64_t seq, const std::string& topic,
                                 const std::string& payload, std::size_t* dropped) {
    // The odd number puts it between its message and the next: the follower of 7 is 15, between 14
    // and 16.
    return insertKey(2 * seq + 1, topic, payload, dropped);
}

int MessageSpool::appendAs(std::uint64_t seq, const std::string& topic, const std::string& payload,
                           std::size_t* dropped) {
    return insertKey(2 * seq, topic, payload, dropped);
}

int MessageSpool::replace(std::uint64_t seq, const std::string& payload) {
    const std::lock_guard lock(m_mutex);
    const std::uint64_t sequence = 2 * seq;
    // The hold ends first, so a failure below still lets the message go out with its first
    // payload. The mutex stays locked throughout, so front sees nothing half done.
    m_held.erase(sequence);
    if (std::find(m_kept.begin(), m_kept.end(), sequence) == m_kept.end()) return 0;
    const auto bytes = spool_io::readWhole(pathOf(sequence));
    // The topic is known only from the file; without its line there is nothing to write the new
    // payload under.
    const std::size_t newline = bytes ? bytes->find('\n') : std::string::npos;
    if (newline == std::string::npos) return EIO;
    return writeMessage(sequence, bytes->substr(0, newline), payload, false);
}

void MessageSpool::release(std::uint64_t seq) {
    const std::lock_guard lock(m_mutex);
    m_held.erase(2 * seq);
}

std::uint64_t MessageSpool::stamp() {
    const std::lock_guard lock(m_mutex);
    const std::uint64_t n = take();
    storeLast(n);
    return n;
}

std::optional<std::uint64_t> MessageSpool::stampIfIdle() {
    const std::lock_guard lock(m_mutex);
    // Checked and numbered under one lock, so no message can be appended between the two.
    if (!m_kept.empty()) return std::nullopt;
    const std::uint64_t n = take();
    storeLast(n);
    return n;
}

// Looks only at the lowest number and does not remove it, so the same message comes back until
// remove or setAside is called. The loop goes round again only after a damaged file has been put
// aside.
std::optional<SpooledMessage> MessageSpool::front(
    std::vector<fs::path>* damaged, const std::function<bool(const SpooledMessage&)>& accept) {
    const std::lock_guard lock(m_mutex);
    while (!m_kept.empty()) {
        const std::uint64_t sequence = m_kept.front();
        // A held message stops everything behind it as well, which keeps the order of sending.
        if (m_held.contains(sequence)) return std::nullopt;
        const fs::path path = pathOf(sequence);
        const auto bytes = spool_io::readWhole(path);
        const std::size_t newline = bytes ? bytes->find('\n') : std::string::npos;
        if (bytes && newline != std::string::npos && newline > 0) {
            SpooledMessage m{sequence, bytes->substr(0, newline), bytes->substr(newline + 1)};
            // An empty accept takes every message with a topic. Like payloadFor, it runs under the
            // mutex and must not call the spool.
            if (!accept || accept(m)) return m;
        }
        fs::path bad = path;
        bad.replace_extension(".bad");
        spool_io::renameDurably(path, bad);
        m_kept.pop_front();
        if (damaged != nullptr) damaged->push_back(bad);
    }
    return std::nullopt;
}

fs::path MessageSpool::setAside(std::uint64_t sequence) {
    const std::lock_guard lock(m_mutex);
    const auto it = std::find(m_kept.begin(), m_kept.end(), sequence);
    fs::path bad = pathOf(sequence);
    bad.replace_extension(".bad");
    // For a number no longer listed only the path is worked out; no file is touched.
    if (it == m_kept.end()) return bad;
    m_kept.erase(it);
    spool_io::renameDurably(pathOf(sequence), bad);
    return bad;
}

int MessageSpool::remove(std::uint64_t sequence) {
    const std::lock_guard lock(m_mutex);
    const auto it = std::find(m_kept.begin(), m_kept.end(), sequence);
    if (it == m_kept.end()) return 0;
    // The newest file is the only record of the last number: the folder keeps the number
    // before it goes.
    if (sequence == m_kept.back()) {
        // If the number cannot be stored, the message stays listed and on disk, so the call can be
        // repeated. Halving gives the seq for both kinds: 14 and 15 store 7.
        if (const int err = storeLast(sequence / 2); err != 0) return err;
    }
    m_kept.erase(it);
    m_held.erase(sequence);
    std::error_code ec;
    fs::remove(pathOf(sequence), ec);
    return ec ? ec.value() : 0;
}

std::size_t MessageSpool::size() const {
    const std::lock_guard lock(m_mutex);
    // Held messages and followers count too.
    return m_kept.size();
}

std::string MessageSpool::epoch() const {
    const std::lock_guard lock(m_mutex);
    // A copy made under the lock, since open may replace the epoch.
    return m_epoch;
}

}  // namespace quorvel
