/*
 * Tests HistoryTracker, a list of objects with a current index. Navigating to an object moves it,
 * or with duplicates allowed inserts it, just after the current one. Navigating forward drops what
 * followed the current object. Steps and neighbours wrap only when wrapping is on, and removing
 * the current object makes another current. The history can also be loaded from user defaults
 * through serialize and deserialize functions and written back there.
 */
#include "foundation/observing/HistoryTracker.h"

#include "platform/base/UserDefaults.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using History = HistoryTracker<std::string>;
using Strings = std::vector<std::string>;

// An index of -1 leaves no current object, as the last stepping case shows.
History historyOf(Strings objects, std::int64_t index, bool wraps = false) {
    History history;
    history.replaceHistory(std::move(objects));
    history.setHistoryIndex(index);
    history.setWrapsAround(wraps);
    return history;
}

// With "b" current, "d" moves from the end to just after it, giving "a b d c". Then "a" leaves the
// front and goes after "d", giving "b d a c". With duplicates allowed, "b" is inserted again
// without removing the first copy.
TEST(HistoryTracker, NavigatingToAnObjectMovesItBesideTheCurrentOne) {
    auto history = historyOf({"a", "b", "c", "d"}, 1);
    history.navigateToObject("d");
    EXPECT_EQ(history.history(), (Strings{"a", "b", "d", "c"}));
    EXPECT_EQ(history.currentHistoryObject(), "d");
    history.navigateToObject("a");
    EXPECT_EQ(history.history(), (Strings{"b", "d", "a", "c"}));
    EXPECT_EQ(history.currentHistoryObject(), "a");

    history.setAllowsDuplicates(true);
    history.navigateToObject("b");
    EXPECT_EQ(history.history(), (Strings{"b", "d", "a", "b", "c"}));
}

TEST(HistoryTracker, NavigatingForwardDropsWhatCameAfter) {
    auto history = historyOf({"a", "b", "c"}, 0);
    // Navigating forward to the current object leaves the history as it is.
    history.navigateForwardToObject("a");
    EXPECT_EQ(history.history().size(), 3u) << "already current";
    history.navigateForwardToObject("x");
    EXPECT_EQ(history.history(), (Strings{"a", "x"}));
    EXPECT_EQ(history.historyIndex(), 1);
}

// Without wrapping, stepping past either end leaves the index where it is and there is no
// neighbour. With wrapping, index 2 steps forward to 0 and index 0 back to 2. With no current
// object (-1), nothing moves.
TEST(HistoryTracker, StepsAndNeighboursWrapOnlyWhenAsked) {
    struct Case {
        bool wraps;
        std::int64_t index;
        std::int64_t afterForward, afterBack;
        std::optional<std::string> next, previous;
    } cases[] = {
        {false, 2, 2, 1, std::nullopt, "b"},
        {true, 2, 0, 1, "a", "b"},
        {false, 0, 1, 0, "b", std::nullopt},
        {true, 0, 1, 2, "b", "c"},
        {false, -1, -1, -1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto history = historyOf({"a", "b", "c"}, c.index, c.wraps);
        EXPECT_EQ(history.nextHistoryObject(), c.next) << c.index << c.wraps;
        EXPECT_EQ(history.previousHistoryObject(), c.previous) << c.index << c.wraps;
        history.navigateForward();
        EXPECT_EQ(history.historyIndex(), c.afterForward) << c.index << c.wraps;
        history.setHistoryIndex(c.index);
        history.navigateBack();
        EXPECT_EQ(history.historyIndex(), c.afterBack) << c.index << c.wraps;
    }
}

// The object before the removed one becomes current. At index 0 that is the next one, "b", unless
// wrapping gives the last one, "c". Removing "x" while "b" is current keeps "b", and emptying the
// history leaves no current object.
TEST(HistoryTracker, RemovingTheCurrentObjectMakesTheOneBeforeItCurrent) {
    struct Case {
        Strings objects;
        std::int64_t index;
        bool wraps;
        const char* removed;
        std::optional<std::string> current;
    } cases[] = {
        {{"a", "b", "c"}, 1, false, "b", "a"}, {{"a", "b", "c"}, 0, false, "a", "b"},
        {{"a", "b", "c"}, 0, true, "a", "c"},  {{"x", "a", "x", "b"}, 3, false, "x", "b"},
        {{"a"}, 0, false, "a", std::nullopt},
    };
    for (const auto& c : cases) {
        auto history = historyOf(c.objects, c.index, c.wraps);
        history.removeObjectFromHistory(c.removed);
        EXPECT_EQ(history.currentHistoryObject(), c.current) << c.removed;
    }
}

TEST(HistoryTracker, TheHistoryLivesInDefaults) {
    auto defaults = platform::UserDefaults::inMemory();
    // The stored integer is rejected by the deserialize lambda below, so only "a" and "b" are
    // loaded.
    defaults->set("History", platform::Value(platform::Value::Array{"a", std::int64_t(1), "b"}));
    History history;
    auto serialize = [](const std::string& s) -> std::optional<platform::Value> {
        return platform::Value(s);
    };
    auto deserialize = [](const platform::Value& v) -> std::optional<std::string> {
        if (!v.isString()) return std::nullopt;
        return v.asString();
    };
    history.useHistoryDefaults(defaults, "History", serialize, deserialize);
    EXPECT_EQ(history.history(), (Strings{"a", "b"}));
    EXPECT_EQ(history.historyIndex(), -1);
    history.navigateToObject("c");
    // Navigating writes the history back, now three entries long.
    EXPECT_EQ(defaults->arrayForKey("History")->size(), 3u);
}

} // namespace
