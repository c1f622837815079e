/*
 * Tests RecentsInUserDefaults over strings: a most-recent-first list capped at three items and
 * saved as an array under the "Recents" key of an in-memory user defaults. Each list gets a
 * serializer and a deserializer. Its change notifier feeds an FRCObserver that records a will/did
 * bracket and one line per object change as "type item from>to", with "-" for a missing row.
 * Adding puts an item at row 0, moves it if it is already there, and drops whatever falls past the
 * cap. Refresh and remove announce every matching row, and a change group merges the announcements
 * and saves.
 */
#include "foundation/observing/RecentsInUserDefaults.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Recents = RecentsInUserDefaults<std::string>;
using RecentsObserver = FRCObserver<Recents*, std::string, std::any>;

class RecentsTest : public testing::Test {
protected:
    void SetUp() override { listen(); }

    void listen() {
        // Rebuilding the list reads whatever the defaults already hold under "Recents", so tests
        // that seed the key call listen() again afterwards.
        recents = std::make_unique<Recents>(defaults, "Recents", 3);
        recents->setSerialize([](const std::string& item) { return platform::Value(item); });
        recents->setDeserialize([](const platform::Value& value) -> std::optional<std::string> {
            // Returning nullopt marks a stored entry as unreadable; non-strings and the marker
            // string "unreadable" are both rejected.
            if (!value.isString() || value.asString() == "unreadable") return std::nullopt;
            return value.asString();
        });
        observer = RecentsObserver::create(&recents->changeNotifier());
        observer->setFrcWillChangeContent([this](Recents*) { heard.push_back("will"); });
        observer->setFrcDidChangeObject([this](Recents* list, const std::string& item, auto& from,
                                               std::size_t type, auto& to) {
            EXPECT_EQ(list, recents.get());
            // A row prints as the path's entry() index and a null path as "-", as for an insert's
            // missing from-row or a delete's missing to-row.
            auto row = [](auto& path) { return path ? std::to_string(path->entry()) : "-"; };
            heard.push_back(std::to_string(type) + " " + item + " " + row(from) + ">" + row(to));
        });
        observer->setFrcDidChangeContent([this](Recents*) { heard.push_back("did"); });
    }

    std::vector<std::string> stored() {
        std::vector<std::string> items;
        // A missing key reads as an empty array.
        for (const auto& value :
             defaults->arrayForKey("Recents").value_or(platform::Value::Array()))
            items.push_back(value.asString());
        return items;
    }

    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::unique_ptr<Recents> recents;
    std::shared_ptr<RecentsObserver> observer;
    std::vector<std::string> heard;
};

TEST_F(RecentsTest, AddingInsertsMovesAndDropsTheOldest) {
    for (const char* item : {"a", "b", "c"})
        recents->addRecent(item);
    EXPECT_EQ(stored(), (std::vector<std::string>{"c", "b", "a"}));
    heard.clear();
    // Re-adding the item already at row 0 must announce nothing.
    recents->addRecent("c");
    EXPECT_TRUE(heard.empty()) << "the first item changes nothing";
    recents->addRecent("d");
    // With the full list c, b, a, adding d deletes a from row 2 (type 2) and inserts d at row 0
    // (type 1).
    EXPECT_EQ(heard, (std::vector<std::string>{"will", "2 a 2>-", "1 d ->0", "did"}));
    heard.clear();
    recents->addRecent("b");
    // b moves from row 2 to row 0 as type 3, which leaves b, d, c.
    EXPECT_EQ(heard, (std::vector<std::string>{"will", "3 b 2>0", "did"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"b", "d", "c"}));
}

TEST_F(RecentsTest, RefreshAndRemoveAnnounceEveryMatch) {
    defaults->set("Recents", platform::Value(platform::Value::Array{"x", "y", "x"}));
    listen();
    // refreshRecent returns the number of matches. x sits at rows 0 and 2, so there are two type-4
    // lines with unchanged rows, and the count is 2.
    EXPECT_EQ(recents->refreshRecent("x"), 2u);
    EXPECT_EQ(heard, (std::vector<std::string>{"will", "4 x 0>0", "4 x 2>2", "did"}));
    heard.clear();
    EXPECT_EQ(recents->refreshRecent("z"), 0u);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(recents->removeRecent("x"), 2u);
    // Removal announces the matches from the highest row down, 2 then 0.
    EXPECT_EQ(heard, (std::vector<std::string>{"will", "2 x 2>-", "2 x 0>-", "did"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"y"}));
}

TEST_F(RecentsTest, AStoredListIsCutToItsFirstReadableItems) {
    defaults->set("Recents", platform::Value(platform::Value::Array{"unreadable", "a", "b",
                                                                    "unreadable", "c", "d"}));
    listen();
    // Unreadable entries are skipped and the rest are cut to the cap of 3, which gives a, b, c and
    // drops d.
    EXPECT_EQ(recents->recents(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RecentsTest, NestedGroupsAnnounceAndSaveOnce) {
    int saves = 0;
    // This defaults observer counts each write of the key, which is how a save shows up.
    auto token = defaults->addObserver("Recents", [&](const std::string&) { ++saves; });
    recents->beginChangeGroup();
    recents->addRecent("a");
    recents->addRecent("b");
    EXPECT_EQ(saves, 0);
    recents->endChangeGroup();
    // The adds inside the group write nothing until endChangeGroup, which saves once and wraps all
    // the changes in a single will/did pair.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "will"), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "did"), 1);
}

} // namespace
