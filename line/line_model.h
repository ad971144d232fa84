// The line as the page shows it: each station's latest state and limit-over, its counts and the
// gaps in its numbering, kept up to date from the broker's messages and restored from the store
// at start. Thread-safe: the broker's thread feeds it, the page's threads read it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "line/line_store.h"
#include "line/station_messages.h"

namespace quorvel::line {

// Milliseconds since 1970 at the start of the local day that holds `ms`.
std::int64_t localDayStart(std::int64_t ms);

class LineModel {
public:
    // `nowMs`: the time to count today's limit-overs from the store at.
    LineModel(std::unique_ptr<LineStore> store, std::string topicPrefix, std::int64_t nowMs);

    struct Received {
        std::string station;  // whose tile changed; empty: none
        std::string problem;  // why a message was not taken (for the program's log); empty: none
    };
    // `retained`: the broker's stored copy, sent at subscription, not a new message.
    Received receive(const std::string& topic, std::string_view payload, bool retained,
                     std::int64_t nowMs);

    // JSON texts for the page (UTF-8; every text from the broker as a JSON string).
    std::string stationJson(const std::string& station, std::int64_t nowMs);
    std::string snapshotJson(std::int64_t nowMs);
    // Null when the station is unknown.
    std::optional<std::string> historyJson(const std::string& station, int limit,
                                           std::int64_t nowMs);
    std::optional<std::string> picture(const std::string& station, const std::string& id);

    std::int64_t prune(std::int64_t nowMs, int keepDays, std::int64_t maxBytes);

    // Pictures larger than this are not kept.
    static constexpr std::size_t kLargestPicture = 8u << 20;

private:
    struct Station {
        std::optional<StateMessage> state;
        std::string statePayload;
        std::int64_t stateReceivedMs = 0;
        std::int64_t lastReceivedMs = 0;
        std::optional<LimitOverMessage> last;
        std::int64_t lastReceivedLimitOverMs = 0;
        std::optional<std::int64_t> sinceStart;
        std::int64_t today = 0;
        std::int64_t todayStart = 0;
        std::int64_t missing = 0;  // messages missing in all gaps seen
    };

    void restore(std::int64_t nowMs);
    void noteSeq(Station& s, const std::string& name, const std::optional<std::string>& epoch,
                 std::optional<std::int64_t> seq, std::int64_t rowId, std::int64_t nowMs);
    std::string stationJsonLocked(const std::string& name, const Station& s, std::int64_t nowMs);

    std::mutex m_mutex;
    std::unique_ptr<LineStore> m_store;
    std::string m_prefix;
    std::map<std::string, Station> m_stations;
    std::map<std::string, std::int64_t> m_lastSeq;  // station + '\n' + epoch
};

// One limit-over as the page reads it (values as their number texts, null where unknown).
std::string limitOverJson(const LimitOverMessage& m, std::int64_t receivedMs);

}  // namespace quorvel::line
