/*
 * Tests FRCObserver, which listens on the default notification center for four fetched-results
 * notifications sent by one delegate. It unpacks each notification's UserInfo into typed arguments
 * for the matching block. Posts from any other sender are ignored, and releasing the observer
 * stops delivery. Values that are missing or of another type arrive as empty or default values,
 * and a notification whose block is unset is passed over.
 */
#include "foundation/observing/FRCObserver.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::NotificationCenter;
using platform::UserInfo;

// Carries only a name, so each log line shows which controller reached the block.
struct Controller {
    std::string name;
};
using Observer = FRCObserver<const Controller*, std::string, int>;

TEST(FRCObserver, RelaysEachNotificationOfItsDelegateToItsBlock) {
    // Only the addresses of these two matter, as the observed sender and another sender.
    const int delegate = 0, otherDelegate = 0;
    const Controller controller{"lists"};
    auto observer = Observer::create(&delegate);
    std::vector<std::string> heard;
    // Prints a path as "segment.entry", or "none" when it is absent.
    auto path = [](const std::optional<IndexPath>& p) {
        return p ? std::to_string(p->segment()) + "." + std::to_string(p->entry())
                 : std::string("none");
    };
    observer->setFrcWillChangeContent(
        [&](const Controller* c) { heard.push_back("will " + c->name); });
    observer->setFrcDidChangeObject([&](const Controller* c, const std::string& object,
                                        const std::optional<IndexPath>& indexPath, std::size_t type,
                                        const std::optional<IndexPath>& newIndexPath) {
        heard.push_back("object " + c->name + " " + object + " " + path(indexPath) + " " +
                        std::to_string(type) + " " + path(newIndexPath));
    });
    observer->setFrcDidChangeSection(
        [&](const Controller* c, int sectionInfo, std::size_t sectionIndex, std::size_t type) {
            heard.push_back("section " + c->name + " " + std::to_string(sectionInfo) + " " +
                            std::to_string(sectionIndex) + " " + std::to_string(type));
        });
    observer->setFrcDidChangeContent(
        [&](const Controller* c) { heard.push_back("did " + c->name); });

    auto& center = NotificationCenter::defaultCenter();
    const UserInfo withController{{"controller", &controller}};
    center.post(FRCWillChangeContent, &delegate, withController);
    // An insertion: a new index path and no old one.
    center.post(FRCDidChangeObject, &delegate,
                {{"controller", &controller},
                 {"anObject", std::string("clip")},
                 {"type", std::size_t{1}},
                 {"newIndexPath", IndexPath::entry(2, 0)}});
    center.post(FRCDidChangeSection, &delegate,
                {{"controller", &controller},
                 {"sectionInfo", 7},
                 {"sectionIndex", std::size_t{3}},
                 {"type", std::size_t{2}}});
    // Sent by another object, so it produces no line in the expected log.
    center.post(FRCDidChangeContent, &otherDelegate, withController); // not its delegate
    center.post(FRCDidChangeContent, &delegate, withController);

    EXPECT_EQ(heard, (std::vector<std::string>{"will lists", "object lists clip none 1 0.2",
                                               "section lists 7 3 2", "did lists"}));

    heard.clear();
    // After release, a post from the delegate reaches no block.
    observer.reset();
    center.post(FRCDidChangeContent, &delegate, withController);
    EXPECT_TRUE(heard.empty());
}

// An int "anObject" arrives as an empty string and an int "type" as 0, because the type is read as
// std::size_t. A string "indexPath" arrives as no path, and a missing controller arrives as null.
// FRCWillChangeContent has no block set here and adds nothing.
TEST(FRCObserver, MissingOrMistypedValuesArriveEmptyAndUnsetBlocksAreSkipped) {
    const int delegate = 0;
    auto observer = Observer::create(&delegate);
    std::vector<std::string> heard;
    observer->setFrcDidChangeObject([&](const Controller* c, const std::string& object,
                                        const std::optional<IndexPath>& indexPath, std::size_t type,
                                        const std::optional<IndexPath>& newIndexPath) {
        heard.push_back(std::string(c ? "controller" : "no controller") + " '" + object + "' " +
                        (indexPath ? "path" : "no path") + " " + std::to_string(type) + " " +
                        (newIndexPath ? "path" : "no path"));
    });
    auto& center = NotificationCenter::defaultCenter();
    center.post(FRCDidChangeObject, &delegate,
                {{"anObject", 5}, {"type", 2}, {"indexPath", std::string("0.1")}});
    center.post(FRCWillChangeContent, &delegate);
    EXPECT_EQ(heard, std::vector<std::string>{"no controller '' no path 0 no path"});
}

} // namespace
