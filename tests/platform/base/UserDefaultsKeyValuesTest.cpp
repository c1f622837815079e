#include "platform/base/UserDefaultsKeyValues.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::KeyValueChange;
using platform::KeyValueObservingOptions;
using platform::UserDefaults;
using platform::UserDefaultsKeyValues;
using platform::Value;

TEST(UserDefaultsKeyValues, ReadsAndWritesDefaultsKeys) {
    auto defaults = UserDefaults::inMemory();
    defaults->registerDefaults({{"Registered", 5}});
    auto keyValues = UserDefaultsKeyValues::create(defaults);

    EXPECT_EQ(keyValues->valueForKeyPath("Registered"), Value(5));
    EXPECT_TRUE(keyValues->valueForKeyPath("Missing").isNull());

    keyValues->setValueForKeyPath("Registered", "mine");
    EXPECT_EQ(defaults->stringForKey("Registered"), "mine");
    // Null removes the stored value: the registered one answers again.
    keyValues->setValueForKeyPath("Registered", nullptr);
    EXPECT_EQ(keyValues->valueForKeyPath("Registered"), Value(5));
}

TEST(UserDefaultsKeyValues, ObserversHearRealChangesOnlyAndOnlyAfterThem) {
    auto defaults = UserDefaults::inMemory();
    auto keyValues = UserDefaultsKeyValues::create(defaults);
    std::vector<std::string> heard;
    auto token = keyValues->addObserverForKeyPath(
        "Sound", KeyValueObservingOptions::prior, [&](const KeyValueChange& change) {
            EXPECT_FALSE(change.isPrior);
            heard.push_back(keyValues->valueForKeyPath("Sound").description());
        });

    defaults->set("Sound", "Pop");
    keyValues->setValueForKeyPath("Sound", "Pop"); // unchanged: no notification
    keyValues->setValueForKeyPath("Sound", "Tink");
    defaults->removeObject("Sound");
    token.reset();
    defaults->set("Sound", "Pop");

    EXPECT_EQ(heard, (std::vector<std::string>{"\"Pop\"", "\"Tink\"", "null"}));
}

} // namespace
