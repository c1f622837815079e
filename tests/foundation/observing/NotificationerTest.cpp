/*
 * Tests Notificationer, a wrapper over the default notification center. createWithName registers a
 * block for one notification name and an optional sender. notify posts a name with an optional
 * std::any payload and a sender. The block gets the payload, or an empty std::any when none was
 * sent. On the center itself the payload travels in userInfo under "object", and userInfo is empty
 * when there is none. Observation lasts as long as the returned shared_ptr, including when the
 * block drops it itself.
 */
#include "foundation/observing/Notificationer.h"

#include "platform/base/NotificationCenter.h"

#include <any>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What one observer block saw: "nil" for a notification without payload, else the text.
std::vector<std::string>& record(std::vector<std::string>& seen, const std::any& payload) {
    // An empty std::any marks a post without a payload. Any other payload here must hold a
    // std::string, or any_cast throws std::bad_any_cast.
    seen.push_back(payload.has_value() ? std::any_cast<std::string>(payload) : "nil");
    return seen;
}

TEST(Notificationer, HandsTheBlockEachPayloadOrNothing) {
    std::vector<std::string> seen;
    // A plain observer of the same name shows what travels on the center.
    std::vector<platform::Notification> posted;
    // With a null sender filter, this raw observer sees every post of the name, whatever sender it
    // carries.
    platform::ObserverToken raw = platform::NotificationCenter::defaultCenter().addObserver(
        "NotificationerTest.payload", nullptr,
        [&](const platform::Notification& note) { posted.push_back(note); });
    int sender = 0;
    auto observer =
        Notificationer::createWithName("NotificationerTest.payload", nullptr,
                                       [&](const std::any& payload) { record(seen, payload); });

    Notificationer::notify("NotificationerTest.payload", std::string("clipping"), &sender);
    // An empty {} payload must arrive as an empty std::any and leave userInfo with no entries.
    Notificationer::notify("NotificationerTest.payload", {}, &sender);
    // A different name reaches neither observer.
    Notificationer::notify("NotificationerTest.other", std::string("elsewhere"), &sender);

    EXPECT_EQ(seen, (std::vector<std::string>{"clipping", "nil"}));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].sender, &sender);
    EXPECT_EQ(std::any_cast<std::string>(posted[0].userInfo.at("object")), "clipping");
    EXPECT_TRUE(posted[1].userInfo.empty());
}

TEST(Notificationer, ObservesOnlyItsSenderWhenGivenOne) {
    int mine = 0, theirs = 0;
    std::vector<std::string> fromMine, fromAnyone;
    // With &mine as the sender, only posts carrying that exact pointer reach the block; the null
    // sender of the "c" post does not match.
    auto onlyMine =
        Notificationer::createWithName("NotificationerTest.sender", &mine,
                                       [&](const std::any& payload) { record(fromMine, payload); });
    // A null sender filter accepts every sender, including a null one.
    auto anyone = Notificationer::createWithName(
        "NotificationerTest.sender", nullptr,
        [&](const std::any& payload) { record(fromAnyone, payload); });

    Notificationer::notify("NotificationerTest.sender", std::string("a"), &mine);
    Notificationer::notify("NotificationerTest.sender", std::string("b"), &theirs);
    Notificationer::notify("NotificationerTest.sender", std::string("c"), nullptr);

    EXPECT_EQ(fromMine, std::vector<std::string>{"a"});
    EXPECT_EQ(fromAnyone, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Notificationer, ObservationEndsWithTheLastReference) {
    std::vector<std::string> seen;
    auto observer =
        Notificationer::createWithName("NotificationerTest.release", nullptr,
                                       [&](const std::any& payload) { record(seen, payload); });
    Notificationer::notify("NotificationerTest.release", std::string("heard"), nullptr);
    // Resetting the only reference ends the observation, so the second post is not recorded.
    observer.reset();
    Notificationer::notify("NotificationerTest.release", std::string("not heard"), nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"heard"});
}

TEST(Notificationer, BlockMayDropItsOwnObserver) {
    std::vector<std::string> seen;
    std::shared_ptr<Notificationer> observer;
    observer = Notificationer::createWithName("NotificationerTest.self", nullptr,
                                              [&](const std::any& payload) {
                                                  record(seen, payload);
                                                  // The block drops its own observer while it is being
                                                  // delivered, and the second notify then finds
                                                  // nothing registered.
                                                  observer.reset();
                                              });
    Notificationer::notify("NotificationerTest.self", std::string("once"), nullptr);
    Notificationer::notify("NotificationerTest.self", std::string("twice"), nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{"once"});
}

} // namespace
