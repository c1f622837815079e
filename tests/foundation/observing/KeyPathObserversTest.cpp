/*
 * Tests two observers built on ObservedModel's key paths and on user-defaults keys.
 * ObjectKeyPathObserver is created around a shared object and registers one action per key path.
 * Each write to an observed path runs that path's action. The observer keeps its object alive and
 * goes silent once it is released. ValueObserver watches one key path for an awaited value and
 * calls back whenever that path holds it, and it stops when its last reference goes, even if that
 * happens inside its own callback.
 */
#include "ObservedModel.h"
#include "foundation/observing/ObjectKeyPathObserver.h"
#include "foundation/observing/ValueObserver.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/UserDefaultsKeyValues.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Value;

TEST(ObjectKeyPathObserver, RunsTheActionOfTheKeyPathThatChanged) {
    auto model = std::make_shared<ObservedModel>();
    auto observer = ObjectKeyPathObserver::create(model);
    std::vector<std::string> heard;
    // The action reads the model when it runs, so the entry shows the value already written: after
    // setValueForKeyPath("name", "a") it records "name a".
    observer->observeKeyPath("name", [&] { heard.push_back("name " + model->name.get()); });
    observer->observeKeyPath("count", [&] { heard.push_back("count"); });

    model->setValueForKeyPath("name", "a");
    model->flag.set(true); // not observed
    model->count.set(2);
    // Only the two observed paths are heard, in the order of the writes; the write to flag adds
    // nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"name a", "count"}));

    // Observing again replaces the action; it still runs once per change.
    heard.clear();
    observer->observeKeyPath("name", [&] { heard.push_back("new action"); });
    model->name.set("b");
    EXPECT_EQ(heard, std::vector<std::string>{"new action"});
}

TEST(ObjectKeyPathObserver, KeepsItsObjectAliveAndStopsWhenReleased) {
    auto model = std::make_shared<ObservedModel>();
    std::weak_ptr<ObservedModel> watch = model;
    int calls = 0;
    auto observer = ObjectKeyPathObserver::create(model);
    observer->observeKeyPath("flag", [&] { ++calls; });
    // Dropping the test's own reference leaves the observer as the only owner, so the weak pointer
    // must still see a live model.
    model.reset();
    ASSERT_FALSE(watch.expired());

    auto object = watch.lock();
    // Once the observer is gone, a write through the reacquired model must reach no action, so
    // calls stays 0.
    observer.reset();
    object->flag.set(true);
    EXPECT_EQ(calls, 0);
}

TEST(ObjectKeyPathObserver, ObservesDefaultsKeys) {
    auto defaults = platform::UserDefaults::inMemory();
    auto observer =
        ObjectKeyPathObserver::create(platform::UserDefaultsKeyValues::create(defaults));
    std::vector<double> heard;
    // The key-value wrapper passed to create is a temporary, so only the observer holds it for the
    // rest of the test.
    observer->observeKeyPath("TrashRetainSeconds", [&] {
        heard.push_back(defaults->doubleForKey("TrashRetainSeconds"));
    });
    defaults->set("TrashRetainSeconds", 3600);
    // Writing 0 still notifies, so both writes are heard in order: 3600, then 0.
    defaults->set("TrashRetainSeconds", 0);
    EXPECT_EQ(heard, (std::vector<double>{3600, 0}));
}

TEST(ValueObserver, CallsBackWheneverTheKeyPathHoldsTheAwaitedValue) {
    const struct {
        const char* label;
        Value initial;
        Value awaited;
        std::vector<Value> writes;
        int calls;
    } cases[] = {
        // Once at creation, then at every change that leaves the value equal.
        {"held from the start", "ready", "ready", {"ready", "busy", "ready"}, 3},
        {"reached later", "busy", "ready", {"busy", "ready", "done"}, 1},
        {"never reached", "busy", "ready", {"done"}, 0},
        // A null awaited value matches null and nothing else.
        {"null awaited", nullptr, nullptr, {0, false, "", nullptr}, 2},
        {"null is not awaited", nullptr, 0, {nullptr}, 0},
    };
    for (const auto& c : cases) {
        ObservedModel model;
        model.value.set(c.initial);
        int calls = 0;
        // The callback runs at creation if the initial value already matches. For "held from the
        // start", creation gives 1, then "ready" gives 2, "busy" gives nothing and "ready" again
        // gives 3.
        auto observer = ValueObserver::observeObject(model, "value", c.awaited, [&] { ++calls; });
        for (const Value& write : c.writes)
            model.setValueForKeyPath("value", write);
        EXPECT_EQ(calls, c.calls) << c.label;
    }
}

TEST(ValueObserver, StopsWhenReleasedAlsoFromItsOwnCallback) {
    ObservedModel model;
    int calls = 0;
    std::shared_ptr<ValueObserver> observer;
    // The callback resets the only shared_ptr to its own observer, so the second set(true) finds
    // no observer and calls ends at 1.
    observer = ValueObserver::observeObject(model, "flag", true, [&] {
        ++calls;
        observer.reset();
    });
    model.flag.set(true);
    model.flag.set(true);
    EXPECT_EQ(calls, 1);
}

} // namespace
