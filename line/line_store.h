// Every message from the broker, kept in one SQLite database: states, limit-overs and pictures
// as they arrived (payload bytes unchanged), and the gaps seen in a station's numbering. Kept
// for a number of days and within a size; the oldest go first. Not thread-safe: one owner
// (LineModel) serializes the calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quorvel::line {

struct StoredMessage {
    std::int64_t rowId = 0;
    std::int64_t receivedMs = 0;
    std::string station;
    std::string kind;  // "state", "limit-over", "picture"
    std::optional<std::int64_t> seq;
    std::optional<std::string> epoch;
    // What makes a message the same as one kept already (a limit-over's id, a picture's id, a
    // state's epoch and seq); none: never taken for a copy.
    std::optional<std::string> item;
    std::string payload;
};

struct StoredGap {
    std::int64_t messageId = 0;  // the message whose number showed the gap
    std::int64_t receivedMs = 0;
    std::string station;
    std::optional<std::string> epoch;
    std::int64_t afterSeq = 0;
    std::int64_t missing = 0;
};

struct LastSeq {
    std::string station;
    std::string epoch;
    std::int64_t seq = 0;
};

class LineStore {
public:
    // Creates the file (0600) and its tables if need be.
    static std::unique_ptr<LineStore> open(const std::filesystem::path& file, std::string* error);
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    enum class Added { New, Copy, Failed };
    // Sets `m.rowId` when new.
    Added add(StoredMessage& m, std::string* error);
    bool addGap(const StoredGap& gap, std::string* error);

    // The newest message of `kind` of each station.
    std::vector<StoredMessage> latestOfEachStation(std::string_view kind);
    // The highest seq of each station and epoch.
    std::vector<LastSeq> lastSeqs();
    // How many messages of `kind` each station has from `sinceMs` on.
    std::map<std::string, std::int64_t> countsSince(std::string_view kind, std::int64_t sinceMs);
    // The newest `limit` messages of `kind` of one station, newest first.
    std::vector<StoredMessage> recent(std::string_view station, std::string_view kind, int limit);
    // The station's gaps shown by messages from `fromMessageId` on, newest first.
    std::vector<StoredGap> gapsFrom(std::string_view station, std::int64_t fromMessageId);
    std::optional<std::string> picture(std::string_view station, std::string_view id);

    // Removes what is older than `keepDays` days, then the oldest until the file holds at most
    // `maxBytes`; returns how many messages went.
    std::int64_t prune(std::int64_t nowMs, int keepDays, std::int64_t maxBytes);
    // The bytes the database's pages in use take.
    std::int64_t usedBytes();

private:
    explicit LineStore(sqlite3* db) : m_db(db) {}
    bool exec(const char* sql, std::string* error);
    sqlite3* m_db;
};

}  // namespace quorvel::line
