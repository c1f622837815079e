/*
 * Tests ValueBinder and the bindKeyPath helpers. ValueBinder copies a key path of an origin object
 * into a key path of a dependent object, optionally through a ValueTransformer. Binding copies the
 * value at once and then follows the origin's notifications, skipping writes of equal values.
 * Two-way binding adds a single reverse binder that carries dependent changes back through the
 * reverse transform. A receiver keeps one binder per key path until that path is unbound or the
 * receiver is destroyed, and user defaults take part through UserDefaultsKeyValues. dumpValues
 * logs both ends of a binding.
 */
#include "foundation/observing/ValueBinder.h"

#include "ObservedModel.h"
#include "foundation/observing/ValueBinding.h"
#include "platform/base/UserDefaultsKeyValues.h"
#include "platform/base/ValueTransformer.h"
#include "tests/support/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::UserDefaults;
using platform::UserDefaultsKeyValues;
using platform::Value;
using platform::ValueTransformer;

// Dependent = origin * 10, and back.
std::shared_ptr<const ValueTransformer> timesTen() {
    // The reverse step uses integer division, so a value that is not a multiple of 10 loses its
    // remainder: 75 would come back as 7.
    return ValueTransformer::create([](const Value& v) { return Value(v.asInteger() * 10); },
                                    [](const Value& v) { return Value(v.asInteger() / 10); });
}

TEST(ValueBinder, CopiesAtOnceAndFollowsWithoutWritingEqualValues) {
    ObservedModel origin, dependent;
    origin.name.set("first");
    auto binder = ValueBinder::create();
    binder->bindDependent(dependent, "name", origin, "name", nullptr);
    EXPECT_EQ(dependent.name.get(), "first");
    // writes counts each write that reaches the property, so this 1 is the copy made by
    // bindDependent.
    EXPECT_EQ(dependent.writes["name"], 1);

    origin.name.set("first"); // the origin notifies, the value is equal: nothing written
    EXPECT_EQ(dependent.writes["name"], 1);
    origin.name.set("second");
    EXPECT_EQ(dependent.name.get(), "second");
    EXPECT_EQ(dependent.writes["name"], 2);

    // Releasing the binder stops the following, so the dependent keeps "second".
    binder.reset();
    origin.name.set("third");
    EXPECT_EQ(dependent.name.get(), "second");
}

TEST(ValueBinder, TwoWayBindingCarriesChangesBackThroughTheReverseTransform) {
    ObservedModel origin, dependent;
    origin.count.set(2);
    auto binder = ValueBinder::create();
    binder->bindDependent(dependent, "count", origin, "count", timesTen());
    EXPECT_EQ(dependent.count.get(), 20);

    binder->setTwoWayBinding(true);
    const ValueBinder* reverse = binder->reverseBinder().get();
    ASSERT_NE(reverse, nullptr);
    EXPECT_TRUE(reverse->isReverseBinder());
    // Setting the flag a second time must not build another reverse binder.
    binder->setTwoWayBinding(true);
    EXPECT_EQ(binder->reverseBinder().get(), reverse); // still the one reverse binder

    // 70 goes back through the reverse transform as 70 / 10 = 7. The origin's later 3 comes
    // forward as 3 * 10 = 30.
    dependent.count.set(70);
    EXPECT_EQ(origin.count.get(), 7);
    origin.count.set(3);
    EXPECT_EQ(dependent.count.get(), 30);
    EXPECT_EQ(origin.writes["count"], 3); // 2, 7 and 3: nothing echoed back

    // Turning two-way off drops the reverse binder, so the dependent's 90 no longer reaches the
    // origin.
    binder->setTwoWayBinding(false);
    EXPECT_EQ(binder->reverseBinder(), nullptr);
    dependent.count.set(90);
    EXPECT_EQ(origin.count.get(), 3);
}

TEST(ValueBinder, TwoWayFlagSetBeforeBindingTakesEffectWhenBound) {
    ObservedModel origin, dependent;
    auto binder = ValueBinder::create();
    binder->setTwoWayBinding(true);
    // The flag alone builds nothing while there is no binding; the reverse binder appears with
    // bindDependent.
    EXPECT_EQ(binder->reverseBinder(), nullptr);
    binder->bindDependent(dependent, "name", origin, "name", nullptr);
    ASSERT_NE(binder->reverseBinder(), nullptr);
    dependent.name.set("back");
    EXPECT_EQ(origin.name.get(), "back");

    // Rebinding moves the reverse direction to the new objects too.
    ObservedModel otherOrigin;
    binder->bindDependent(dependent, "name", otherOrigin, "name", nullptr);
    dependent.name.set("again");
    EXPECT_EQ(otherOrigin.name.get(), "again");
    EXPECT_EQ(origin.name.get(), "back");
}

TEST(ValueBinding, ReceiverKeepsOneBinderPerKeyPathUntilUnbound) {
    ObservedModel receiver, first, second;
    first.count.set(1);
    second.count.set(2);
    // myValueBinders returns null until the receiver gets its first binder, and null again once
    // its last binder is unbound.
    EXPECT_EQ(myValueBinders(receiver), nullptr);

    // bindKeyPath returns the binder, but the receiver owns it too, so releasing the returned
    // pointer keeps the binder alive.
    auto binder = bindKeyPath(receiver, "count", first, "count");
    std::weak_ptr<ValueBinder> firstBinder = binder;
    binder.reset();
    ASSERT_NE(myValueBinders(receiver), nullptr);
    EXPECT_FALSE(firstBinder.expired()); // kept by the receiver

    // Binding the same key path again replaces the receiver's binder and frees the first one; a
    // different path adds a second entry.
    bindKeyPath(receiver, "count", second, "count");
    bindKeyPath(receiver, "name", first, "name");
    EXPECT_TRUE(firstBinder.expired()); // replaced
    EXPECT_EQ(receiver.count.get(), 2);
    first.count.set(10);
    // The replaced binder no longer follows first, so first's change to 10 is ignored.
    EXPECT_EQ(receiver.count.get(), 2);

    unbindKeyPath(receiver, "count");
    second.count.set(20);
    EXPECT_EQ(receiver.count.get(), 2);
    ASSERT_NE(myValueBinders(receiver), nullptr);
    EXPECT_EQ(myValueBinders(receiver)->size(), 1u);
    unbindKeyPath(receiver, "name");
    EXPECT_EQ(myValueBinders(receiver), nullptr);
    // Unbinding a path with no binder does nothing and must not fail.
    unbindKeyPath(receiver, "name"); // nothing left to unbind
}

TEST(ValueBinding, BindersGoWithTheirReceiver) {
    ObservedModel origin;
    auto receiver = std::make_unique<ObservedModel>();
    std::weak_ptr<ValueBinder> binder = bindKeyPath(*receiver, "flag", origin, "flag");
    binder.lock()->setTwoWayBinding(true);
    // Destroying the receiver releases its binders, the reverse one included. The weak pointer
    // expires, and the later origin write has no binder to run.
    receiver.reset();
    EXPECT_TRUE(binder.expired());
    origin.flag.set(true); // nobody is left to write to
}

TEST(ValueBinding, PropertiesFollowUserDefaults) {
    auto defaults = UserDefaults::inMemory();
    defaults->registerDefaults({{"RejectDuplicates", true}});
    auto keyValues = UserDefaultsKeyValues::create(defaults);
    ObservedModel controller;

    // The registered default, true, is copied into the flag at once.
    bindKeyPath(controller, "flag", *keyValues, "RejectDuplicates");
    EXPECT_TRUE(controller.flag.get());

    const struct {
        const char* label;
        std::function<void()> change;
        bool flag;
    } steps[] = {
        {"set NO", [&] { defaults->set("RejectDuplicates", false); }, false},
        {"set as a number", [&] { defaults->set("RejectDuplicates", 1); }, true},
        {"removed: the registered default", [&] { defaults->removeObject("RejectDuplicates"); },
         true},
        {"registered default gone: null is NO",
         [&] {
             // Replacing the registered true with null leaves the key null, which the flag reads
             // as false.
             defaults->registerDefaults({{"RejectDuplicates", nullptr}});
         },
         false},
    };
    // The steps run in order against one binding, so each expected flag depends on the steps
    // before it.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(controller.flag.get(), step.flag) << step.label;
    }

    unbindKeyPath(controller, "flag");
    defaults->set("RejectDuplicates", true);
    // After unbinding, setting the key back to true leaves the flag at its last bound value,
    // false.
    EXPECT_FALSE(controller.flag.get());
}

TEST(ValueBinding, UserDefaultsFollowAPropertyBothWays) {
    auto defaults = UserDefaults::inMemory();
    auto keyValues = UserDefaultsKeyValues::create(defaults);
    ObservedModel checkBox;

    // The key is written as soon as it is bound, and follows the box from then on.
    bindKeyPath(*keyValues, "DontAskAgain", checkBox, "flag")->setTwoWayBinding(true);
    // The key holds a real Value of false, not merely a missing key that reads as false.
    EXPECT_EQ(defaults->object("DontAskAgain"), Value(false));
    checkBox.flag.set(true);
    EXPECT_TRUE(defaults->boolForKey("DontAskAgain"));
    // In the reverse direction, a write to defaults reaches the box.
    defaults->set("DontAskAgain", false);
    EXPECT_FALSE(checkBox.flag.get());

    unbindKeyPath(*keyValues, "DontAskAgain");
    checkBox.flag.set(true);
    // After unbinding, the key keeps the value it had before, false.
    EXPECT_FALSE(defaults->boolForKey("DontAskAgain"));
}

TEST(ValueBinder, DumpsBothEndsOfTheBinding) {
    ObservedModel origin, dependent;
    origin.count.set(4);
    LogCapture log;

    auto plain = ValueBinder::create();
    // Binding count into the value property with no transformer shows the same number, 4, on both
    // sides.
    plain->bindDependent(dependent, "value", origin, "count", nullptr);
    plain->dumpValues("plain");
    auto transformed = ValueBinder::create();
    transformed->bindDependent(dependent, "count", origin, "count", timesTen());
    transformed->dumpValues("transformed");
    const auto lines = log.lines();

    // The expected addresses are formatted with %p, the form the dump lines are compared against.
    char dependentAddress[32], originAddress[32];
    std::snprintf(dependentAddress, sizeof dependentAddress, "%p", static_cast<void*>(&dependent));
    std::snprintf(originAddress, sizeof originAddress, "%p", static_cast<void*>(&origin));
    const std::string model = "ObservedModel:";
    ASSERT_EQ(lines.size(), 2u);
    // A plain binding's line ends with the origin value and a space, with nothing in brackets.
    EXPECT_EQ(lines[0], "plain: " + model + dependentAddress + " 'value' 4 <- " + model +
                            originAddress + " 'count' 4 ");
    // With a transformer, the origin side shows the transformed 40 and, in brackets, the raw 4 it
    // came from.
    EXPECT_EQ(lines[1], "transformed: " + model + dependentAddress + " 'count' 40 <- " + model +
                            originAddress + " 'count' 40 (<- 4)");
}

} // namespace
