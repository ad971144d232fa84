/*
 * Turns the broker's messages into the state the page shows. receive() parses a message and writes
 * it to the store, and only when the store reports it as new does it change the station in memory.
 * The JSON builders read those stations, and the history adds rows and gaps from the store. The
 * constructor rebuilds stations and last sequence numbers from the store, so counts and gap
 * detection carry on across a restart. One mutex covers stations, numbers and store: the public
 * methods take it, and the private helpers run under it or in the constructor.
 */
#include "line/line_model.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "net/json.h"

namespace quorvel::line {

// Breaks the time down in the process's time zone, sets the clock to midnight and lets mktime turn
// it back. Dividing by 1000 drops the milliseconds, which do not matter to the day.
std::int64_t localDayStart(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether daylight saving holds at midnight. The flag left by localtime_r
    // belongs to the moment of ms and could be an hour off on a day the clocks change.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

namespace {

// An absent value is written as null and not left out, so the object has the same names whatever
// is known.
void text(JsonObject& j, std::string_view name, const std::optional<std::string>& v) {
    if (v) {
        j.string(name, *v);
    } else {
        j.raw(name, "null");
    }
}
// The value stays the text it came as and is not turned into a double here, so no digits are lost
// on the way.
void number(JsonObject& j, std::string_view name, const std::optional<std::string>& v) {
    j.number(name, v ? std::string_view(*v) : std::string_view("null"));
}
void integer(JsonObject& j, std::string_view name, const std::optional<std::int64_t>& v) {
    if (v) {
        j.integer(name, *v);
    } else {
        j.raw(name, "null");
    }
}

// Numbers are compared within one station and epoch, so a new epoch starts afresh. An absent epoch
// shares the key of an empty one. restore() builds the same key by hand: change both together, or
// the numbers read from the store are not found.
std::string seqKey(const std::string& station, const std::optional<std::string>& epoch) {
    return station + '\n' + epoch.value_or("");
}

}  // namespace

// historyJson() cuts the closing brace off this text to add names, so the result must stay a
// non-empty object that ends with the brace.
std::string limitOverJson(const LimitOverMessage& m, std::int64_t receivedMs) {
    JsonObject j;
    text(j, "id", m.id);
    text(j, "time", m.time);
    integer(j, "count", m.count);
    const std::string crossed = crossedLimit(m);
    text(j, "crossed", crossed.empty() ? std::nullopt : std::optional<std::string>(crossed));
    number(j, "min_V", m.minV);
    number(j, "max_V", m.maxV);
    number(j, "upper_V", m.upperV);
    number(j, "lower_V", m.lowerV);
    integer(j, "trigger_index", m.triggerIndex);
    integer(j, "delivered", m.delivered);
    integer(j, "pre_trigger_percent", m.preTriggerPercent);
    integer(j, "seq", m.seq);
    text(j, "epoch", m.epoch);
    j.integer("received_ms", receivedMs);
    // An unknown value becomes null and not nothing, so the later ones keep their index: 1.5,
    // unknown, 2 gives [1.5,null,2].
    std::string values = "[";
    for (std::size_t i = 0; i < m.values.size(); ++i) {
        if (i > 0) values += ',';
        values += m.values[i] ? *m.values[i] : std::string("null");
    }
    j.raw("values", values + "]");
    return j.text();
}

LineModel::LineModel(std::unique_ptr<LineStore> store, std::string topicPrefix,
                     std::int64_t nowMs)
    : m_store(std::move(store)), m_prefix(std::move(topicPrefix)) {
    // Needs no lock, as no other thread can hold the object yet. The store is read at once, so it
    // must not be null.
    restore(nowMs);
}

void LineModel::restore(std::int64_t nowMs) {
    // States go first: the loop over limit-overs compares with stateReceivedMs and may replace the
    // count set here. A payload that does not parse leaves the state empty, but its text and time
    // are kept.
    for (const StoredMessage& m : m_store->latestOfEachStation("state")) {
        Station& s = m_stations[m.station];
        s.state = parseStateMessage(m.payload, nullptr);
        s.statePayload = m.payload;
        s.stateReceivedMs = m.receivedMs;
        s.lastReceivedMs = std::max(s.lastReceivedMs, m.receivedMs);
        if (s.state && s.state->limitOvers) s.sinceStart = s.state->limitOvers;
    }
    for (const StoredMessage& m : m_store->latestOfEachStation("limit-over")) {
        Station& s = m_stations[m.station];
        s.last = parseLimitOverMessage(m.payload, nullptr);
        s.lastReceivedLimitOverMs = m.receivedMs;
        s.lastReceivedMs = std::max(s.lastReceivedMs, m.receivedMs);
        // The later message decides the count, and on equal times the limit-over does. With a
        // state of count 4 at 1000, a limit-over of count 5 at 1500 gives 5, while one at 900
        // leaves 4.
        if (s.last && s.last->count && m.receivedMs >= s.stateReceivedMs) {
            s.sinceStart = s.last->count;
        }
    }
    const std::int64_t dayStart = localDayStart(nowMs);
    // A station without a count from the store keeps todayStart 0, which stationJsonLocked() shows
    // as none today.
    for (const auto& [name, count] : m_store->countsSince("limit-over", dayStart)) {
        Station& s = m_stations[name];
        s.today = count;
        s.todayStart = dayStart;
    }
    // With these the first message after a restart is compared with the last one before it: 41 in
    // the store and 44 arriving is a gap of 2.
    for (const LastSeq& l : m_store->lastSeqs()) {
        m_lastSeq[l.station + '\n' + l.epoch] = l.seq;
    }
    for (auto& [name, s] : m_stations) {
        for (const StoredGap& g : m_store->gapsFrom(name, 0)) s.missing += g.missing;
    }
}

// Runs only for messages the store took as new. The first number of an epoch just sets the mark,
// so nothing before it counts as missing.
void LineModel::noteSeq(Station& s, const std::string& name,
                        const std::optional<std::string>& epoch, std::optional<std::int64_t> seq,
                        std::int64_t rowId, std::int64_t nowMs) {
    if (!seq) return;
    const std::string key = seqKey(name, epoch);
    const auto it = m_lastSeq.find(key);
    if (it == m_lastSeq.end()) {
        m_lastSeq[key] = *seq;
        return;
    }
    // With 10 as the last number and 14 arriving, 14 - 10 - 1 = 3 are missing. The gap carries the
    // row of the message that showed it, and historyJson() places it by that row.
    if (*seq > it->second + 1) {
        StoredGap gap{rowId, nowMs, name, epoch, it->second, *seq - it->second - 1};
        m_store->addGap(gap, nullptr);
        s.missing += gap.missing;
    }
    // A late, lower number must not pull the mark back. After 14 and then 12, the next 15 would
    // otherwise show a false gap of 2.
    it->second = std::max(it->second, *seq);
}

// A copy returns with both texts empty, and a failed write with only a problem; neither changes a
// station. Topics of no interest are dropped before the lock is taken.
LineModel::Received LineModel::receive(const std::string& topic, std::string_view payload,
                                       bool retained, std::int64_t nowMs) {
    Received r;
    const TopicParts parts = splitTopic(topic, m_prefix);
    if (parts.kind == TopicKind::Other) return r;
    std::lock_guard lock(m_mutex);
    StoredMessage stored;
    stored.receivedMs = nowMs;
    stored.station = parts.station;
    stored.payload = std::string(payload);
    std::string why;

    if (parts.kind == TopicKind::State) {
        std::optional<StateMessage> m = parseStateMessage(payload, &why);
        if (!m) {
            r.problem = topic + ": " + why;
            return r;
        }
        const auto known = m_stations.find(parts.station);
        // The broker's stored copy of what was kept already is no news.
        if (retained && known != m_stations.end() && known->second.statePayload == payload) {
            return r;
        }
        if (retained) {
            // Its age is that of the message, not of this subscription.
            if (const auto t = m->time ? isoTimeMillis(*m->time) : std::nullopt) {
                // The smaller time wins, so a station clock that runs ahead cannot date a message
                // in the future: at 5000, a message of 1000 is dated 1000 and one of 9000 is dated
                // 5000. Without a readable time the arrival time stands.
                stored.receivedMs = std::min(nowMs, *t);
            }
        }
        stored.kind = "state";
        stored.seq = m->seq;
        stored.epoch = m->epoch;
        // Two copies of one message get the same item, for example "e1/7" for epoch e1 and number
        // 7. Without a number there is no item.
        if (m->seq) stored.item = m->epoch.value_or("") + "/" + std::to_string(*m->seq);
        const LineStore::Added added = m_store->add(stored, &why);
        if (added == LineStore::Added::Failed) r.problem = "database: " + why;
        if (added != LineStore::Added::New) return r;
        // The first accepted message creates the station here. One that did not parse or could not
        // be stored creates none.
        Station& s = m_stations[parts.station];
        noteSeq(s, parts.station, m->epoch, m->seq, stored.rowId, nowMs);
        // An older state, such as a retained one dated by its own time, is stored and numbered but
        // does not replace a newer one.
        if (stored.receivedMs >= s.stateReceivedMs) {
            if (m->limitOvers) {
                s.sinceStart = m->limitOvers;
            } else if (m->state == "online") {
                // A station that does not send its count has just started: none yet.
                s.sinceStart = 0;
            }
            // Moved only after the last read of m; a line that still needs it belongs above.
            s.state = std::move(m);
            s.statePayload = stored.payload;
            s.stateReceivedMs = stored.receivedMs;
        }
        // The message may be dated in the past, so the time must not simply be overwritten.
        s.lastReceivedMs = std::max(s.lastReceivedMs, stored.receivedMs);
        r.station = parts.station;
        return r;
    }

    if (parts.kind == TopicKind::LimitOver) {
        std::optional<LimitOverMessage> m = parseLimitOverMessage(payload, &why);
        if (!m) {
            r.problem = topic + ": " + why;
            return r;
        }
        stored.kind = "limit-over";
        stored.seq = m->seq;
        stored.epoch = m->epoch;
        // The station's own id names the message if it has one; otherwise epoch and number do, and
        // with neither the item stays empty.
        if (m->id) {
            stored.item = *m->id;
        } else if (m->seq) {
            stored.item = m->epoch.value_or("") + "/" + std::to_string(*m->seq);
        }
        const LineStore::Added added = m_store->add(stored, &why);
        if (added == LineStore::Added::Failed) r.problem = "database: " + why;
        if (added != LineStore::Added::New) return r;  // a second copy (QoS 1): dropped
        Station& s = m_stations[parts.station];
        noteSeq(s, parts.station, m->epoch, m->seq, stored.rowId, nowMs);
        const std::int64_t dayStart = localDayStart(nowMs);
        // The count starts again with the first limit-over of a new day. It goes by arrival time,
        // not by the time in the message.
        if (s.todayStart != dayStart) {
            s.todayStart = dayStart;
            s.today = 0;
        }
        ++s.today;
        // A message without a count leaves the old one as it was; it is not counted up here.
        if (m->count) s.sinceStart = m->count;
        s.last = std::move(m);
        s.lastReceivedLimitOverMs = nowMs;
        s.lastReceivedMs = nowMs;
        r.station = parts.station;
        return r;
    }

    // A picture: raw PNG bytes.
    if (payload.size() > kLargestPicture) {
        r.problem = topic + ": a picture of " + std::to_string(payload.size()) +
                    " bytes, more than kept";
        return r;
    }
    // Whatever is neither a state nor a limit-over ends up here, so a new kind of topic needs its
    // own branch above.
    stored.kind = "picture";
    stored.item = parts.pictureId;
    const LineStore::Added added = m_store->add(stored, &why);
    if (added == LineStore::Added::Failed) r.problem = "database: " + why;
    // The station's history now has its picture.
    if (added == LineStore::Added::New && m_stations.count(parts.station) > 0) {
        // Reported only for a known station: a picture alone does not create one.
        r.station = parts.station;
    }
    return r;
}

// The caller holds m_mutex, which is not recursive; taking it here again would hang.
std::string LineModel::stationJsonLocked(const std::string& name, const Station& s,
                                         std::int64_t nowMs) {
    JsonObject j;
    j.string("name", name);
    // Stands in for a missing state, so a station known only by its limit-overs still gets every
    // name, with default values.
    const StateMessage none;
    const StateMessage& st = s.state ? *s.state : none;
    text(j, "state", st.state);
    text(j, "time", st.time);
    text(j, "since", st.since);
    text(j, "device", st.device);
    text(j, "driver", st.driver);
    text(j, "problem", st.problem);
    text(j, "epoch", st.epoch);
    integer(j, "seq", st.seq);
    integer(j, "heartbeat_s", st.heartbeatS);
    number(j, "upper_V", st.upperV);
    number(j, "lower_V", st.lowerV);
    integer(j, "pre_trigger_percent", st.preTriggerPercent);
    integer(j, "spool_backlog", st.spoolBacklog);
    integer(j, "limit_overs", s.sinceStart);
    // The count belongs to the day in todayStart. After midnight it shows as 0, though the station
    // itself is reset only by its next limit-over.
    j.integer("today", s.todayStart == localDayStart(nowMs) ? s.today : 0);
    j.integer("missing", s.missing);
    j.integer("received_ms", s.lastReceivedMs);
    j.integer("state_received_ms", s.stateReceivedMs);
    j.raw("last", s.last ? limitOverJson(*s.last, s.lastReceivedLimitOverMs) : "null");
    return j.text();
}

// An unknown station gives the JSON text null, which the event stream can put in place as a value.
std::string LineModel::stationJson(const std::string& station, std::int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    const auto it = m_stations.find(station);
    if (it == m_stations.end()) return "null";
    return stationJsonLocked(it->first, it->second, nowMs);
}

// One lock spans the whole list, so all stations are shown as of the same moment.
std::string LineModel::snapshotJson(std::int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    std::string list = "[";
    bool first = true;
    for (const auto& [name, s] : m_stations) {
        if (!first) list += ',';
        first = false;
        list += stationJsonLocked(name, s, nowMs);
    }
    return JsonObject().integer("now_ms", nowMs).raw("stations", list + "]").text();
}

// Merges limit-overs and gaps into one list by row number. The merge needs both lists newest
// first, and the lock held throughout keeps them in step.
std::optional<std::string> LineModel::historyJson(const std::string& station, int limit,
                                                  std::int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    const auto it = m_stations.find(station);
    if (it == m_stations.end()) return std::nullopt;
    const std::vector<StoredMessage> rows = m_store->recent(station, "limit-over", limit);
    // Fewer rows than asked for means the history ends here, so gaps are asked for from row 0.
    // With limit 3 and rows 90, 85 and 80 they are asked for from 80, the oldest row shown.
    const std::int64_t from =
        static_cast<int>(rows.size()) < limit || rows.empty() ? 0 : rows.back().rowId;
    const std::vector<StoredGap> gaps = m_store->gapsFrom(station, from);
    std::set<std::string> pictures;
    // Only ids among these can set the picture flag below; a limit of 100 looks at up to 200
    // pictures.
    for (const StoredMessage& p : m_store->recent(station, "picture", limit * 2)) {
        if (p.item) pictures.insert(*p.item);
    }
    std::string list = "[";
    std::size_t g = 0;
    bool first = true;
    auto add = [&](const std::string& row) {
        if (!first) list += ',';
        first = false;
        list += row;
    };
    // A gap may have been shown by a state message, which has no row in this list. It is then
    // placed by number: rows 90 and 80 with a gap at 85 give 90, gap, 80.
    for (const StoredMessage& m : rows) {
        // A gap sits just below the message that showed it.
        while (g < gaps.size() && gaps[g].messageId > m.rowId) {
            const StoredGap& gap = gaps[g++];
            JsonObject j;
            j.string("kind", "gap").integer("missing", gap.missing).integer("after_seq",
                                                                              gap.afterSeq);
            text(j, "epoch", gap.epoch);
            add(j.integer("received_ms", gap.receivedMs).text());
        }
        const std::optional<LimitOverMessage> lo = parseLimitOverMessage(m.payload, nullptr);
        // Leaves out a row that does not parse. Its own gap still comes out, before the next row
        // or in the loop at the end.
        if (!lo) continue;
        std::string row = limitOverJson(*lo, m.receivedMs);
        const bool picture = lo->id && pictures.count(*lo->id) > 0;
        // Reopens the finished object to add two names, then closes it again.
        row.pop_back();
        row += std::string(",\"kind\":\"limit-over\",\"picture\":") + (picture ? "true" : "false") +
               "}";
        add(row);
        // The list runs backwards in time, so what was missing before this message comes after it.
        if (g < gaps.size() && gaps[g].messageId == m.rowId) {
            const StoredGap& gap = gaps[g++];
            JsonObject j;
            j.string("kind", "gap").integer("missing", gap.missing).integer("after_seq",
                                                                              gap.afterSeq);
            text(j, "epoch", gap.epoch);
            add(j.integer("received_ms", gap.receivedMs).text());
        }
    }
    // What remains lies below the last row handled, or there were no rows at all.
    for (; g < gaps.size(); ++g) {
        const StoredGap& gap = gaps[g];
        JsonObject j;
        j.string("kind", "gap").integer("missing", gap.missing).integer("after_seq", gap.afterSeq);
        text(j, "epoch", gap.epoch);
        add(j.integer("received_ms", gap.receivedMs).text());
    }
    return JsonObject()
        .integer("now_ms", nowMs)
        .raw("station", stationJsonLocked(it->first, it->second, nowMs))
        .raw("rows", list + "]")
        .text();
}

std::optional<std::string> LineModel::picture(const std::string& station, const std::string& id) {
    std::lock_guard lock(m_mutex);
    return m_store->picture(station, id);
}

// Works on the store only. The stations in memory keep their counts and latest messages until the
// next start reads what is left.
std::int64_t LineModel::prune(std::int64_t nowMs, int keepDays, std::int64_t maxBytes) {
    std::lock_guard lock(m_mutex);
    return m_store->prune(nowMs, keepDays, maxBytes);
}

}  // namespace quorvel::line
