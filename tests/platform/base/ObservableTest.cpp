/*
 * Tests Observable, a single value whose every set notifies observers with a setting change and no
 * indexes. Prior observers are also called before the value changes. ObserverToken ends an
 * observation when reset and may outlive the property. The tests also have observers remove and
 * add observers, and destroy the property, while a notification is in progress.
 */
#include "platform/base/Observable.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::KeyValueChange;
using platform::KeyValueChangeKind;
using platform::KeyValueObservingOptions;
using platform::Observable;
using platform::ObserverToken;

TEST(Observable, PriorObserversSeeTheOldValueBeforeAndEveryoneTheNewOneAfter) {
    Observable<std::string> title("old");
    std::vector<std::string> heard;
    // record builds an observer labelled who. It reads title when called, so the text shows
    // whether the value had changed yet.
    auto record = [&](const char* who) {
        return [&, who](const KeyValueChange& change) {
            EXPECT_EQ(change.kind, KeyValueChangeKind::setting);
            EXPECT_TRUE(change.indexes.empty());
            heard.push_back(std::string(who) + (change.isPrior ? " before " : " after ") +
                            title.get());
        };
    };
    ObserverToken prior = title.addObserver(KeyValueObservingOptions::prior, record("prior"));
    ObserverToken plain = title.addObserver(KeyValueObservingOptions::none, record("plain"));

    title.set("new");
    // Only the prior observer is called before the change. Both are called after it, in
    // registration order.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"prior before old", "prior after new", "plain after new"}));

    // Writing the value the property already has is still a change to report.
    heard.clear();
    title.set("new");
    EXPECT_EQ(heard.size(), 3u);
}

TEST(Observable, TokenEndsTheObservationAndMayOutliveTheProperty) {
    auto count = std::make_unique<Observable<int>>(0);
    int calls = 0;
    ObserverToken token =
        count->addObserver(KeyValueObservingOptions::none, [&](auto&) { ++calls; });
    count->set(1);
    // After reset, setting 2 reaches no one, leaving one call.
    token.reset();
    count->set(2);
    EXPECT_EQ(calls, 1);

    ObserverToken late = count->addObserver(KeyValueObservingOptions::none, [](auto&) {});
    count.reset();
    late.reset(); // the property is gone: nothing to remove, nothing to crash on
    EXPECT_FALSE(late.isActive());
}

TEST(Observable, ObserversMayRemoveAndAddObserversWhileBeingNotified) {
    Observable<int> value(0);
    std::vector<std::string> heard;
    ObserverToken second, added;
    ObserverToken first = value.addObserver(KeyValueObservingOptions::none, [&](auto&) {
        heard.push_back("first");
        // On the first set, this removes second before its turn. added is registered during the
        // same notification but is first heard on the next set.
        second.reset();
        // The check keeps later notifications from registering a second copy.
        if (!added.isActive()) {
            added = value.addObserver(KeyValueObservingOptions::none,
                                      [&](auto&) { heard.push_back("added"); });
        }
    });
    second = value.addObserver(KeyValueObservingOptions::none,
                               [&](auto&) { heard.push_back("second"); });

    value.set(1);
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
    value.set(2);
    // The second set calls first, which adds nothing more, and then added.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "first", "added"}));
}

TEST(Observable, AnObserverMayDestroyThePropertyItObserves) {
    auto value = std::make_unique<Observable<int>>(0);
    std::vector<std::string> heard;
    ObserverToken first = value->addObserver(KeyValueObservingOptions::none, [&](auto&) {
        heard.push_back("first");
        // value is captured by reference, so this destroys the Observable whose set is still
        // running.
        value.reset();
    });
    ObserverToken second = value->addObserver(KeyValueObservingOptions::none,
                                              [&](auto&) { heard.push_back("second"); });
    value->set(1);
    // The property went away before the second observer's turn.
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

TEST(Observable, ObserverRemovesItselfWhileRunningAndIsNotCalledAgain) {
    Observable<int> value(0);
    std::optional<ObserverToken> token;
    int calls = 0;
    std::function<void(const KeyValueChange&)> observer = [&](const KeyValueChange&) {
        ++calls;
        token.reset(); // destroys the token and with it the registration of this very call
    };
    // The observer is called before the change, removes itself there, and so never gets the after
    // call.
    token = value.addObserver(KeyValueObservingOptions::prior, observer);
    value.set(1);
    EXPECT_EQ(calls, 1); // the prior call removed it before the after notification
}

} // namespace
