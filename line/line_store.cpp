/*
 * Keeps messages and numbering gaps in two SQLite tables and answers queries on them through
 * short-lived prepared statements. The schema is run at opening, so later calls can count on the
 * tables and indexes. A message is added first, and its new row id is then what a gap refers to.
 * Row ids rise with arrival, so "newest" and "oldest" in the queries mostly go by id, while day
 * limits go by the receive time. Pruning deletes messages by age, then by size, and drops the gaps
 * that came before the oldest message left.
 */
#include "line/line_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace quorvel::line {

namespace {

// One prepared statement, finalized on leaving the scope.
class Statement {
public:
    // A failed prepare leaves a null statement, which step() turns into SQLITE_ERROR, so callers
    // need to check only the step. SQLite keeps its own copy of the SQL, so a temporary string may
    // be passed.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }

    // Parameters count from 1, whereas the result columns below count from 0. SQLITE_TRANSIENT
    // makes SQLite copy the bytes at once, so the view need not outlive the call.
    Statement& bind(int i, std::string_view t) {
        sqlite3_bind_text(m_stmt, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, std::string_view t) {
        sqlite3_bind_blob(m_stmt, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    // An absent value is stored as NULL. A plain std::string would fit both this overload and the
    // string_view one and not compile, which is why callers wrap it in a string_view.
    Statement& bind(int i, const std::optional<std::string>& t) {
        if (t) return bind(i, std::string_view(*t));
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    Statement& bind(int i, const std::optional<std::int64_t>& v) {
        if (v) return bind(i, *v);
        sqlite3_bind_null(m_stmt, i);
        return *this;
    }
    int step() { return m_stmt != nullptr ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    std::int64_t integer(int c) { return sqlite3_column_int64(m_stmt, c); }
    bool null(int c) { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
    // Reads the column as a blob, so bytes come back unchanged, embedded zeros included. The
    // length is asked for after the pointer, since fetching the value may convert it. A NULL or a
    // zero-length blob has a null pointer and gives an empty string; use maybeText() where the two
    // must differ.
    std::string text(int c) {
        const void* p = sqlite3_column_blob(m_stmt, c);
        const int n = sqlite3_column_bytes(m_stmt, c);
        return p != nullptr ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                            : std::string();
    }
    std::optional<std::string> maybeText(int c) {
        if (null(c)) return std::nullopt;
        return text(c);
    }
    std::optional<std::int64_t> maybeInteger(int c) {
        if (null(c)) return std::nullopt;
        return integer(c);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Run at each opening, hence the IF NOT EXISTS. auto_vacuum has to be set before the first table
// is made, or a new database would not take it and prune() could not shrink the file. The unique
// index covers just the rows with an item, so messages without one can repeat freely.
constexpr const char* kSchema = R"SQL(
PRAGMA auto_vacuum = INCREMENTAL;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  received_ms INTEGER NOT NULL,
  station TEXT NOT NULL,
  kind TEXT NOT NULL,
  seq INTEGER,
  epoch TEXT,
  item TEXT,
  payload BLOB NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS messages_item ON messages (kind, station, item)
  WHERE item IS NOT NULL;
CREATE INDEX IF NOT EXISTS messages_station ON messages (station, kind, id);
CREATE INDEX IF NOT EXISTS messages_received ON messages (received_ms);
CREATE TABLE IF NOT EXISTS gaps (
  id INTEGER PRIMARY KEY,
  message_id INTEGER NOT NULL,
  received_ms INTEGER NOT NULL,
  station TEXT NOT NULL,
  epoch TEXT,
  after_seq INTEGER NOT NULL,
  missing INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS gaps_station ON gaps (station, message_id);
)SQL";

// readMessage() takes columns by position, so this order and its indexes 0 to 7 must change
// together.
constexpr const char* kColumns = "id, received_ms, station, kind, seq, epoch, item, payload";

StoredMessage readMessage(Statement& s) {
    StoredMessage m;
    m.rowId = s.integer(0);
    m.receivedMs = s.integer(1);
    m.station = s.text(2);
    m.kind = s.text(3);
    m.seq = s.maybeInteger(4);
    m.epoch = s.maybeText(5);
    m.item = s.maybeText(6);
    m.payload = s.text(7);
    return m;
}

}  // namespace

// Returns null with `error` filled if the file can't be opened or the schema fails.
// SQLITE_OPEN_NOFOLLOW refuses a path that is a symbolic link.
std::unique_ptr<LineStore> LineStore::open(const std::filesystem::path& file, std::string* error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error != nullptr) *error = file.string() + ": " + sqlite3_errstr(rc);
        // SQLite can hand back a handle even when opening fails, and it must still be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    ::chmod(file.c_str(), 0600);
    sqlite3_busy_timeout(db, 5000);
    // From here the store owns the handle, so the early return below closes it through the
    // destructor.
    std::unique_ptr<LineStore> store(new LineStore(db));
    std::string why;
    if (!store->exec(kSchema, &why)) {
        if (error != nullptr) *error = file.string() + ": " + why;
        return nullptr;
    }
    return store;
}

LineStore::~LineStore() { sqlite3_close(m_db); }

bool LineStore::exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error != nullptr) *error = message != nullptr ? message : sqlite3_errmsg(m_db);
    // The message is SQLite's allocation, so it is freed here after the text has been copied;
    // freeing null does nothing.
    sqlite3_free(message);
    return false;
}

// Lets the unique index find copies instead of looking first. If station A's picture with item "7"
// is already kept, a second one is ignored: the step still ends in SQLITE_DONE, but no row
// changed, so the result is Copy and `m.rowId` stays as it was.
LineStore::Added LineStore::add(StoredMessage& m, std::string* error) {
    Statement s(m_db,
                "INSERT OR IGNORE INTO messages (received_ms, station, kind, seq, epoch, item, "
                "payload) VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, m.receivedMs).bind(2, std::string_view(m.station)).bind(3, std::string_view(m.kind));
    s.bind(4, m.seq).bind(5, m.epoch).bind(6, m.item).blob(7, m.payload);
    if (s.step() != SQLITE_DONE) {
        if (error != nullptr) *error = sqlite3_errmsg(m_db);
        return Added::Failed;
    }
    if (sqlite3_changes(m_db) == 0) return Added::Copy;
    m.rowId = sqlite3_last_insert_rowid(m_db);
    return Added::New;
}

bool LineStore::addGap(const StoredGap& g, std::string* error) {
    Statement s(m_db,
                "INSERT INTO gaps (message_id, received_ms, station, epoch, after_seq, missing) "
                "VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, g.messageId).bind(2, g.receivedMs).bind(3, std::string_view(g.station));
    s.bind(4, g.epoch).bind(5, g.afterSeq).bind(6, g.missing);
    if (s.step() == SQLITE_DONE) return true;
    if (error != nullptr) *error = sqlite3_errmsg(m_db);
    return false;
}

// Newest means the highest row id, not the latest receive time, so a clock set back does not bring
// an older message forward.
std::vector<StoredMessage> LineStore::latestOfEachStation(std::string_view kind) {
    std::vector<StoredMessage> out;
    Statement s(m_db,
                (std::string("SELECT ") + kColumns +
                 " FROM messages WHERE id IN (SELECT MAX(id) FROM messages WHERE kind = ? "
                 "GROUP BY station) ORDER BY station")
                    .c_str());
    s.bind(1, kind);
    while (s.step() == SQLITE_ROW) out.push_back(readMessage(s));
    return out;
}

// A missing epoch and an empty one fall into the same group and both come back as "". Messages
// without a seq are left out.
std::vector<LastSeq> LineStore::lastSeqs() {
    std::vector<LastSeq> out;
    Statement s(m_db,
                "SELECT station, COALESCE(epoch, ''), MAX(seq) FROM messages WHERE seq IS NOT "
                "NULL GROUP BY station, COALESCE(epoch, '')");
    while (s.step() == SQLITE_ROW) out.push_back({s.text(0), s.text(1), s.integer(2)});
    return out;
}

// A station with no matching message has no entry at all, rather than a count of 0.
std::map<std::string, std::int64_t> LineStore::countsSince(std::string_view kind,
                                                           std::int64_t sinceMs) {
    std::map<std::string, std::int64_t> out;
    Statement s(m_db,
                "SELECT station, COUNT(*) FROM messages WHERE kind = ? AND received_ms >= ? "
                "GROUP BY station");
    s.bind(1, kind).bind(2, sinceMs);
    while (s.step() == SQLITE_ROW) out[s.text(0)] = s.integer(1);
    return out;
}

std::vector<StoredMessage> LineStore::recent(std::string_view station, std::string_view kind,
                                             int limit) {
    std::vector<StoredMessage> out;
    Statement s(m_db, (std::string("SELECT ") + kColumns +
                       " FROM messages WHERE station = ? AND kind = ? ORDER BY id DESC LIMIT ?")
                          .c_str());
    s.bind(1, station).bind(2, kind).bind(3, static_cast<std::int64_t>(limit));
    while (s.step() == SQLITE_ROW) out.push_back(readMessage(s));
    return out;
}

// One message can have several gaps; the second sort key puts the one added last first.
std::vector<StoredGap> LineStore::gapsFrom(std::string_view station, std::int64_t fromMessageId) {
    std::vector<StoredGap> out;
    Statement s(m_db,
                "SELECT message_id, received_ms, station, epoch, after_seq, missing FROM gaps "
                "WHERE station = ? AND message_id >= ? ORDER BY message_id DESC, id DESC");
    s.bind(1, station).bind(2, fromMessageId);
    while (s.step() == SQLITE_ROW) {
        out.push_back({s.integer(0), s.integer(1), s.text(2), s.maybeText(3), s.integer(4),
                       s.integer(5)});
    }
    return out;
}

// The unique index on kind, station and item allows at most one match. No match gives nullopt,
// while a picture with an empty payload gives an empty string.
std::optional<std::string> LineStore::picture(std::string_view station, std::string_view id) {
    Statement s(m_db,
                "SELECT payload FROM messages WHERE kind = 'picture' AND station = ? AND item = ?");
    s.bind(1, station).bind(2, id);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    return s.text(0);
}

// Free pages are left out, so a delete counts at once, before the file itself shrinks. With 1000
// pages of 4096 bytes and 200 of them free, the result is 800 * 4096 = 3,276,800.
std::int64_t LineStore::usedBytes() {
    std::int64_t pages = 0, freePages = 0, size = 0;
    {
        Statement s(m_db, "PRAGMA page_count");
        if (s.step() == SQLITE_ROW) pages = s.integer(0);
    }
    {
        Statement s(m_db, "PRAGMA freelist_count");
        if (s.step() == SQLITE_ROW) freePages = s.integer(0);
    }
    {
        Statement s(m_db, "PRAGMA page_size");
        if (s.step() == SQLITE_ROW) size = s.integer(0);
    }
    return (pages - freePages) * size;
}

std::int64_t LineStore::prune(std::int64_t nowMs, int keepDays, std::int64_t maxBytes) {
    std::int64_t removed = 0;
    // The cast comes before the product because 30 days are 2,592,000,000 ms, more than a 32-bit
    // int holds. A message exactly at the cutoff stays.
    const std::int64_t cutoff = nowMs - static_cast<std::int64_t>(keepDays) * 86'400'000;
    {
        Statement s(m_db, "DELETE FROM messages WHERE received_ms < ?");
        s.bind(1, cutoff);
        if (s.step() == SQLITE_DONE) removed += sqlite3_changes(m_db);
    }
    // Then a tenth of what is left at a time, oldest first, until it fits.
    for (int round = 0; round < 50 && usedBytes() > maxBytes; ++round) {
        std::int64_t count = 0;
        {
            Statement c(m_db, "SELECT COUNT(*) FROM messages");
            if (c.step() == SQLITE_ROW) count = c.integer(0);
        }
        // Even empty tables take up pages, so a very small `maxBytes` may never be met; with
        // nothing left to delete the loop has to stop.
        if (count == 0) break;
        Statement s(m_db,
                    "DELETE FROM messages WHERE id IN (SELECT id FROM messages ORDER BY id "
                    "LIMIT ?)");
        // At least one row goes each round, since count / 10 is 0 below ten rows. From 1000
        // messages the first round takes 100 and the next 90.
        s.bind(1, std::max<std::int64_t>(1, count / 10));
        if (s.step() != SQLITE_DONE) break;
        removed += sqlite3_changes(m_db);
    }
    if (removed > 0) {
        // If the oldest message left has id 501, gaps of messages up to 500 go. With no messages
        // left the largest 64-bit number stands in for the minimum, so all gaps but one at that
        // very id go; this matters because ids start again from 1 in an empty table.
        exec("DELETE FROM gaps WHERE message_id < (SELECT COALESCE(MIN(id), 9223372036854775807) "
             "FROM messages)",
             nullptr);
        // Gives the freed pages back to the file system; without it they would stay in the file
        // for reuse.
        exec("PRAGMA incremental_vacuum", nullptr);
    }
    return removed;
}

}  // namespace quorvel::line
