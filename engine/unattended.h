// The unattended watch's settings. With QUORVEL_REARM=SECONDS the dialog starts a new inspection
// that many seconds after each capture, as the inspection button does, and its title counts the
// limit-overs since the start (window_title.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr const char* kRearmVariable = "QUORVEL_REARM";
// The longest wait a window timer takes, in milliseconds.
inline constexpr std::int64_t kLongestTimerWait = 0x7FFFFFFF;

// A decimal number of seconds ("2", "0.5", "1e1"): the whole text, finite, at least 0 (above 0
// when `aboveZero`), at most kLongestTimerWait ms; rounded to the millisecond. Nothing else.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text, bool aboveZero);

struct RearmSetting {
    std::optional<std::chrono::milliseconds> wait;  // none: no re-arm
    std::optional<std::string> bad;                 // the text as given when it is no wait
};
// From QUORVEL_REARM's text (null or empty: unset, and so no re-arm and no complaint).
RearmSetting rearmSetting(const char* text);
RearmSetting rearmSettingFromEnvironment();

}  // namespace quorvel
