#include "platform/qt/announcement_pacer.h"

namespace quorvel::internal {

void AnnouncementPacer::say(const std::string& text, Clock::time_point now) {
    said_ = text;
    saidAt_ = now;
    held_.reset();
}

bool AnnouncementPacer::offer(const std::string& text, Urgency urgency, Clock::time_point now) {
    if (text.empty()) {
        // Nothing shows: a held text is stale, and the next text is news whatever it reads.
        held_.reset();
        said_.clear();
        return false;
    }
    if (urgency == Urgency::Assertive) {
        say(text, now);
        return true;
    }
    if (text == said_) {
        held_.reset();  // back to what the operator heard last
        return false;
    }
    if (!saidAt_ || now - *saidAt_ >= gap_) {
        say(text, now);
        return true;
    }
    held_ = text;
    return false;
}

std::optional<AnnouncementPacer::Clock::time_point> AnnouncementPacer::due() const {
    if (!held_) return std::nullopt;
    return saidAt_ ? *saidAt_ + gap_ : Clock::time_point{};
}

std::optional<std::string> AnnouncementPacer::takeDue(Clock::time_point now) {
    const auto when = due();
    if (!when || now < *when) return std::nullopt;
    std::string text = *held_;
    say(text, now);
    return text;
}

}  // namespace quorvel::internal
