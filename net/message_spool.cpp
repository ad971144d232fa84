#include "net/message_spool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>
#include <system_error>

#include "net/spool_io.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".msg";
constexpr std::string_view kPartial = ".partial";

std::optional<std::uint64_t> sequenceOf(const std::string& name, std::string_view suffix) {
    if (name.size() != 20 + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + 20, n);
    if (ec != std::errc{} || end != name.data() + 20) return std::nullopt;
    return n;
}

std::string nameOf(std::uint64_t sequence) {
    std::string digits = std::to_string(sequence);
    return std::string(20 - digits.size(), '0') + digits + std::string(kSuffix);
}

}  // namespace

MessageSpool::MessageSpool(fs::path folder, std::size_t limit)
    : m_folder(std::move(folder)), m_limit(std::max<std::size_t>(limit, 1)) {}

fs::path MessageSpool::pathOf(std::uint64_t sequence) const { return m_folder / nameOf(sequence); }

int MessageSpool::open() {
    if (const int err = spool_io::makePrivateFolder(m_folder); err != 0) return err;
    m_kept.clear();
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
    std::sort(m_kept.begin(), m_kept.end());
    m_next = highest + 1;
    return 0;
}

int MessageSpool::append(const std::string& topic, const std::string& payload,
                         std::size_t* dropped) {
    const std::uint64_t sequence = m_next;
    fs::path partial = pathOf(sequence);
    partial.replace_extension(kPartial);
    int err = spool_io::writeWhole(partial, topic + "\n" + payload);
    if (err == 0) err = spool_io::renameDurably(partial, pathOf(sequence));
    if (err != 0) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return err;
    }
    spool_io::syncFolder(m_folder);
    ++m_next;
    m_kept.push_back(sequence);
    std::size_t n = 0;
    while (m_kept.size() > m_limit) {
        std::error_code ignored;
        fs::remove(pathOf(m_kept.front()), ignored);
        m_kept.pop_front();
        ++n;
    }
    if (dropped != nullptr) *dropped = n;
    return 0;
}

std::optional<SpooledMessage> MessageSpool::front(std::size_t* damaged) {
    while (!m_kept.empty()) {
        const std::uint64_t sequence = m_kept.front();
        const fs::path path = pathOf(sequence);
        const auto bytes = spool_io::readWhole(path);
        const std::size_t newline = bytes ? bytes->find('\n') : std::string::npos;
        if (bytes && newline != std::string::npos && newline > 0) {
            return SpooledMessage{sequence, bytes->substr(0, newline), bytes->substr(newline + 1)};
        }
        fs::path bad = path;
        bad.replace_extension(".bad");
        spool_io::renameDurably(path, bad);
        m_kept.pop_front();
        if (damaged != nullptr) ++*damaged;
    }
    return std::nullopt;
}

int MessageSpool::remove(std::uint64_t sequence) {
    const auto it = std::find(m_kept.begin(), m_kept.end(), sequence);
    if (it == m_kept.end()) return 0;
    m_kept.erase(it);
    std::error_code ec;
    fs::remove(pathOf(sequence), ec);
    return ec ? ec.value() : 0;
}

}  // namespace quorvel
