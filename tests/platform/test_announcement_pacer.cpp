// When the status line's texts are spoken: each case is a run of changes (at given times) and the
// texts said, with when they were said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qt/announcement_pacer.h"

namespace quorvel::internal {
namespace {

using std::chrono::milliseconds;
using Clock = AnnouncementPacer::Clock;

// One new text of the status line, at a time counted from the start of the run. Polite unless the
// case says otherwise.
struct Change {
    int atMs;
    std::string text;
    Urgency urgency = Urgency::Polite;
};
// A text that was spoken and when; compared whole, so the right text at the wrong time fails.
struct Said {
    int atMs;
    std::string text;
    bool operator==(const Said&) const = default;
};
struct Case {
    const char* what;
    std::vector<Change> changes;
    std::vector<Said> said;
};

// Found by GoogleTest through the argument's namespace, so a failed case prints "4000ms free"
// rather than raw bytes.
void PrintTo(const Said& s, std::ostream* os) { *os << s.atMs << "ms " << s.text; }

// Runs the changes in order, taking what falls due between them (as the layer's timer does, at
// the due time itself), then whatever is still held at the end.
std::vector<Said> play(const std::vector<Change>& changes) {
    // The pacer is handed each time as an argument, so a run of several seconds is played without
    // waiting.
    AnnouncementPacer pacer(milliseconds(1000));
    const Clock::time_point zero{};
    std::vector<Said> said;
    auto takeUntil = [&](Clock::time_point until) {
        // A held text counts as said at its due time, not at the time of the change that follows.
        // In the second case "free", offered at 3100, comes out at 4000, a second after the urgent
        // text at 3000.
        while (auto due = pacer.due()) {
            if (*due > until) break;
            const auto text = pacer.takeDue(*due);
            // Leaves the loop if the pacer names a time but gives no text, which would otherwise
            // repeat for good.
            if (!text) break;
            said.push_back({static_cast<int>((*due - zero) / milliseconds(1)), *text});
        }
    };
    for (const Change& c : changes) {
        const Clock::time_point now = zero + milliseconds(c.atMs);
        // Must come before the offer: a held text whose turn has come would otherwise be replaced
        // by the new one and be missing from the result.
        takeUntil(now);
        // True means say it now; false means the text is held or dropped.
        if (pacer.offer(c.text, c.urgency, now)) said.push_back({c.atMs, c.text});
    }
    // No change follows, so whatever is held comes out at its own due time.
    takeUntil(Clock::time_point::max());
    return said;
}

const Urgency A = Urgency::Assertive;

TEST(AnnouncementPacer, SaysUrgentTextsAtOnceAndPoliteOnesAtMostOnceASecond) {
    const std::vector<Case> cases = {
        {"the first polite text is said at once", {{0, "free"}}, {{0, "free"}}},
        {"a free-run excursion of a tenth of a second: out at once, back a second later",
         {{0, "free"}, {3000, "free(over)"}, {3100, "free"}},
         {{0, "free"}, {3000, "free(over)"}, {4000, "free"}}},
        {"a quick run of changes says only the latest, when its turn comes",
         {{0, "a"}, {100, "b"}, {200, "c"}, {300, "d"}},
         {{0, "a"}, {1000, "d"}}},
        {"a run that comes back to what was said says nothing more",
         {{0, "a"}, {100, "b"}, {200, "a"}},
         {{0, "a"}}},
        {"the same text again is not said again, however late",
         {{0, "a"}, {5000, "a"}},
         {{0, "a"}}},
        {"changes a second apart are each said at once",
         {{0, "a"}, {1000, "b"}, {2500, "a"}},
         {{0, "a"}, {1000, "b"}, {2500, "a"}}},
        {"an urgent text is never held, however soon after the last",
         {{0, "armed", A}, {50, "tripped", A}, {60, "armed", A}},
         {{0, "armed"}, {50, "tripped"}, {60, "armed"}}},
        {"an urgent text replaces a held polite one",
         {{0, "free"}, {100, "free(over)"}, {200, "tripped", A}},
         {{0, "free"}, {200, "tripped"}}},
        {"a polite text waits a second after an urgent one",
         {{0, "tripped", A}, {300, "free"}},
         {{0, "tripped"}, {1000, "free"}}},
        {"an empty text says nothing and drops what is held",
         {{0, "free"}, {100, "free(over)"}, {200, ""}},
         {{0, "free"}}},
        {"after an empty text the old text is news again",
         {{0, "free"}, {2000, ""}, {4000, "free"}},
         {{0, "free"}, {4000, "free"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(play(c.changes), c.said);
    }
}

TEST(AnnouncementPacer, NothingIsDueBeforeItsTurn) {
    AnnouncementPacer pacer(milliseconds(1000));
    const Clock::time_point zero{};
    ASSERT_TRUE(pacer.offer("a", Urgency::Polite, zero));
    EXPECT_FALSE(pacer.due());
    EXPECT_FALSE(pacer.offer("b", Urgency::Polite, zero + milliseconds(400)));
    ASSERT_TRUE(pacer.due());
    EXPECT_EQ(*pacer.due(), zero + milliseconds(1000));
    // One millisecond early gives nothing and must leave the text held, as the next take shows.
    EXPECT_FALSE(pacer.takeDue(zero + milliseconds(999)));
    EXPECT_EQ(pacer.lastSaid(), "a");
    EXPECT_EQ(pacer.takeDue(zero + milliseconds(1000)), "b");
    EXPECT_EQ(pacer.lastSaid(), "b");
    // Taking the text empties the hold, so it is not said twice.
    EXPECT_FALSE(pacer.due());
}

}  // namespace
}  // namespace quorvel::internal
