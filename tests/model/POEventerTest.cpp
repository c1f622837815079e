/*
 * Checks POEventer, where a static notify function posts an event with an optional list of objects
 * and a sender, and an observer method ties a block to that event, optionally for one sender only.
 * Every event is driven through a table of its name, observer method and notify function. The
 * tests check four things: each block hears only its own event with the payload it was given, and
 * a second registration replaces the first. A null block ends the observation, and destroying the
 * eventer ends all of its observations.
 */
#include "model/POEventer.h"

#include "platform/base/NotificationCenter.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

namespace {

class POEventerTest : public ModelTest {};

TEST_F(POEventerTest, EachEventReachesItsObserverWithItsPayload) {
    using Observe = void (POEventer::*)(const void*, POEventer::Block);
    using Post = void (*)(POEventer::Payload, const void*);
    // One row per event: its notification name, the member that observes it, and the static
    // function that posts it.
    struct Case {
        const char* name;
        Observe observe;
        Post post;
    };
    const Case cases[] = {
        {"BeforeAddingPOs", &POEventer::beforeAddingPOsBy, &POEventer::notifyBeforeAddingPOs},
        {"WhenAddingPOs", &POEventer::whenAddingPOsBy, &POEventer::notifyWhenAddingPOs},
        {"AfterAddingPOs", &POEventer::afterAddingPOsBy, &POEventer::notifyAfterAddingPOs},
        {"BeforeUpdatingPOs", &POEventer::beforeUpdatingPOsBy, &POEventer::notifyBeforeUpdatingPOs},
        {"BeforeBlacklistingPOs", &POEventer::beforeBlacklistingPOsBy,
         &POEventer::notifyBeforeBlacklistingPOs},
        {"BeforeDuplicatingPOs", &POEventer::beforeDuplicatingPOsBy,
         &POEventer::notifyBeforeDuplicatingPOs},
        {"BeforeExternallyRejectingPOs", &POEventer::beforeExternallyRejectingPOsBy,
         &POEventer::notifyBeforeExternallyRejectingPOs},
        {"BeforeAddingApps", &POEventer::beforeAddingAppsBy, &POEventer::notifyBeforeAddingApps},
        {"BeforePastingPOs", &POEventer::beforePastingPOsBy, &POEventer::notifyBeforePastingPOs},
    };
    auto store = openStore();
    const auto clipping = insertClipping(*store.context);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        POEventer eventer;
        std::vector<std::string> heard;
        (eventer.*c.observe)(nullptr, [&](const POEventer::Payload& objects) {
            heard.push_back(!objects                                               ? "nil"
                            : objects->size() == 1 && objects->front() == clipping ? "clipping"
                                                                                   : "other");
        });
        // Posted once with the clipping and once with no payload, so the record must read clipping
        // then nil. The posts of every other event must add nothing.
        c.post(POEventer::Objects{clipping}, this);
        c.post(std::nullopt, this);
        // Every other event posts by its own name only.
        for (const auto& other : cases)
            if (&other != &c) other.post(std::nullopt, this);
        EXPECT_EQ(heard, (std::vector<std::string>{"clipping", "nil"}));

        // The event also goes through the default notification center under its name. The payload
        // appears under the key "object" only when one is given, and an empty list counts as
        // given.
        std::vector<std::string> namesHeard;
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            c.name, nullptr, [&](const platform::Notification& note) {
                namesHeard.push_back(note.userInfo.contains("object") ? "object" : "none");
            });
        c.post(std::nullopt, this);
        c.post(POEventer::Objects{}, this);
        EXPECT_EQ(namesHeard, (std::vector<std::string>{"none", "object"}));
    }
}

TEST_F(POEventerTest, ASecondBlockReplacesTheFirstAndANullBlockEndsTheObservation) {
    POEventer eventer;
    std::vector<int> heard;
    // The second registration for the same event replaces the first, so the first post records
    // only 2. After the null block, the second post records nothing.
    eventer.beforeAddingPOsBy(nullptr, [&](const POEventer::Payload&) { heard.push_back(1); });
    eventer.beforeAddingPOsBy(nullptr, [&](const POEventer::Payload&) { heard.push_back(2); });
    POEventer::notifyBeforeAddingPOs(std::nullopt, this);
    eventer.beforeAddingPOsBy(nullptr, nullptr);
    POEventer::notifyBeforeAddingPOs(std::nullopt, this);
    EXPECT_EQ(heard, std::vector<int>{2});
}

TEST_F(POEventerTest, AnObserverOfOneSenderDoesNotHearAnother) {
    POEventer eventer;
    int recorder = 0, loader = 0;
    int heard = 0;
    // Observing with recorder as the sender means a post from loader goes unheard; only a post
    // whose sender is the same address reaches the block.
    eventer.afterAddingPOsBy(&recorder, [&](const POEventer::Payload&) { ++heard; });
    POEventer::notifyAfterAddingPOs(std::nullopt, &loader);
    EXPECT_EQ(heard, 0);
    POEventer::notifyAfterAddingPOs(std::nullopt, &recorder);
    EXPECT_EQ(heard, 1);
}

TEST_F(POEventerTest, ObservationsEndWithTheirEventer) {
    int heard = 0;
    {
        POEventer eventer;
        // The eventer is destroyed at the closing brace, and its observation with it, so the later
        // post reaches no block.
        eventer.beforePastingPOsBy(nullptr, [&](const POEventer::Payload&) { ++heard; });
    }
    POEventer::notifyBeforePastingPOs(std::nullopt, this);
    EXPECT_EQ(heard, 0);
}

} // namespace
