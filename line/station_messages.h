// What the stations send, read defensively: every field may be missing, null or of another type
// (an older station sends fewer fields); such a field is unknown, never an error. Only a payload
// that is not a JSON object at all is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::line {

enum class TopicKind { State, LimitOver, Picture, Other };

struct TopicParts {
    TopicKind kind = TopicKind::Other;
    std::string station;
    std::string pictureId;  // TopicKind::Picture only
};
// `prefix` is the topic's first levels ("quorvel", "plant4/line3"): PREFIX/STATION/state,
// PREFIX/STATION/limit-over and PREFIX/STATION/picture/ID; anything else is Other.
TopicParts splitTopic(std::string_view topic, std::string_view prefix);

struct StateMessage {
    std::optional<std::string> state, time, since, device, driver, epoch, started, problem;
    std::optional<std::int64_t> seq, heartbeatS, limitOvers, preTriggerPercent, spoolBacklog;
    std::optional<std::string> upperV, lowerV, rearmS;  // numbers as sent
};

struct LimitOverMessage {
    std::optional<std::string> id, station, time, crossed, device, driver, epoch, capture, archived;
    std::optional<std::int64_t> count, triggerIndex, delivered, preTriggerPercent, seq;
    std::optional<std::string> minV, maxV, upperV, lowerV;  // numbers as sent
    // Each value as its number text, or none for a null (or anything else) in the array.
    std::vector<std::optional<std::string>> values;
};

std::optional<StateMessage> parseStateMessage(std::string_view payload, std::string* error);
std::optional<LimitOverMessage> parseLimitOverMessage(std::string_view payload,
                                                      std::string* error);

// Which limit the block leaves: "upper", "lower" or "both" as the station says, else worked
// out from its min/max and limits; empty when that cannot be known.
std::string crossedLimit(const LimitOverMessage& m);

// Milliseconds since 1970 of an ISO time with its offset ("2026-12-22T07:45:01.123+09:00",
// "...Z"); none for anything else.
std::optional<std::int64_t> isoTimeMillis(std::string_view text);

}  // namespace quorvel::line
