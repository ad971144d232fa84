#include "engine/unattended.h"

#include <charconv>
#include <cmath>
#include <cstdlib>


namespace quorvel {

std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text, bool aboveZero) {
    double seconds = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end test refuses trailing characters, so "2s" fails although its number parses.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds < 0.0 || (aboveZero && seconds == 0.0)) {
        return std::nullopt;
    }
    const double ms = std::round(seconds * 1000.0);
    // Checked before the cast, so the conversion to an integer stays in range.
    if (ms > static_cast<double>(kLongestTimerWait)) return std::nullopt;
    // A positive wait too short to count in milliseconds still waits one.
    const auto whole = static_cast<std::int64_t>(ms);
    return std::chrono::milliseconds(aboveZero && whole == 0 ? 1 : whole);
}

RearmSetting rearmSetting(const char* text) {
    RearmSetting setting;
    // Empty is the same as unset, as for the other settings of the watch.
    if (text == nullptr || *text == '\0') return setting;
    setting.wait = parseSeconds(text, false);
    if (!setting.wait) setting.bad = std::string(text);
    return setting;
}

RearmSetting rearmSettingFromEnvironment() { return rearmSetting(std::getenv(kRearmVariable)); }

}  // namespace quorvel
