// When a live text is spoken: an urgent text at once; a polite one at most once per gap, the
// latest of a quicker run of changes, and not at all when it comes back to what was last said
// before its turn. Plain logic on given times, so that it is tried without a clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quorvel::internal {

enum class Urgency { Polite, Assertive };

class AnnouncementPacer {
public:
    using Clock = std::chrono::steady_clock;
    explicit AnnouncementPacer(Clock::duration gap = std::chrono::seconds(1)) : gap_(gap) {}

    // The text changed at `now`. True: announce it now (it is then the last said). False: it
    // is held until due(), or there is nothing to say (the text is empty, or what was said).
    bool offer(const std::string& text, Urgency urgency, Clock::time_point now);
    // When the held text is to be said; none when nothing is held.
    std::optional<Clock::time_point> due() const;
    // The held text, once due (it is then the last said).
    std::optional<std::string> takeDue(Clock::time_point now);
    const std::string& lastSaid() const { return said_; }

private:
    void say(const std::string& text, Clock::time_point now);

    Clock::duration gap_;
    std::string said_;
    std::optional<Clock::time_point> saidAt_;
    std::optional<std::string> held_;
};

}  // namespace quorvel::internal
