// A text that knows its appends: only `+=` keeps its lineage; every other way to a new state, and
// every other object, has a lineage of its own.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/tracked_text.h"

namespace {

using quorvel::TrackedText;

TEST(TrackedText, OnlyAnAppendKeepsTheLineage) {
    struct Row {
        const char* description;
        std::function<void(TrackedText&)> change;
        bool kept;
        std::string after;
    };
    // The rows that assign the same text, or the object to itself, leave the content at "log" but
    // still count as a new state. Equal text therefore does not imply equal lineage.
    const Row rows[] = {
        {"appended", [](TrackedText& t) { t += "more"; }, true, "logmore"},
        {"nothing appended", [](TrackedText& t) { t += ""; }, true, "log"},
        {"assigned the same text", [](TrackedText& t) { t = std::string("log"); }, false, "log"},
        {"assigned another text", [](TrackedText& t) { t = "other"; }, false, "other"},
        {"cleared", [](TrackedText& t) { t.clear(); }, false, ""},
        {"assigned from another tracked text",
         [](TrackedText& t) { t = TrackedText(std::string("x")); }, false, "x"},
        {"assigned from itself", [](TrackedText& t) { t = t; }, false, "log"},
    };
    // Shared by all rows, so a number handed out again after an earlier object was destroyed is
    // caught too.
    std::set<std::uint64_t> seen;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.description);
        // A fresh object per row gives each change the same starting text, "log".
        TrackedText t(std::string("log"));
        EXPECT_TRUE(seen.insert(t.lineage()).second) << "a new object's lineage is new";
        const std::uint64_t before = t.lineage();
        r.change(t);
        EXPECT_EQ(t.lineage() == before, r.kept);
        EXPECT_EQ(t, r.after);
        // For an append the lineage is already in the set from the check above, so inserting it
        // again would fail; just the changed ones are tested for being new.
        if (!r.kept) {
            EXPECT_TRUE(seen.insert(t.lineage()).second) << "never given out before";
        }
    }
    const TrackedText original(std::string("a"));
    const TrackedText copy(original);
    // If a copy shared the lineage, different appends to the two objects would leave them with one
    // lineage but different texts.
    EXPECT_NE(copy.lineage(), original.lineage()) << "a copy is appended to on its own";
    EXPECT_EQ(copy, original);
}

}  // namespace
