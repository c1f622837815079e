#include "sync/UserDefaultsKeyStore.h"

#include "platform/base/UserDefaults.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(UserDefaultsKeyStoreTest, keepsFlagsAsStoredValues) {
    auto defaults = platform::UserDefaults::inMemory();
    OV::UserDefaultsKeyStore store(defaults);
    EXPECT_FALSE(store.contains("IntegratingiCloudChanges"));

    // A flag set to false is still a flag: the key holds a value.
    for (const bool value : {true, false}) {
        store.setBool("IntegratingiCloudChanges", value);
        EXPECT_TRUE(store.contains("IntegratingiCloudChanges"));
        EXPECT_EQ(defaults->storedObject("IntegratingiCloudChanges"), platform::Value(value));
    }
    store.remove("IntegratingiCloudChanges");
    EXPECT_FALSE(store.contains("IntegratingiCloudChanges"));
    EXPECT_FALSE(defaults->object("IntegratingiCloudChanges").has_value());
    store.remove("IntegratingiCloudChanges");
}

// Integrations on several sites' queues may ask for it first at the same time.
TEST(UserDefaultsKeyStoreTest, theStandardStoreIsOneOverTheStandardDefaults) {
    const OV::UserDefaultsKeyStore* first = nullptr;
    std::thread other([&] { first = OV::UserDefaultsKeyStore::standard().get(); });
    const auto& store = OV::UserDefaultsKeyStore::standard();
    other.join();
    EXPECT_EQ(store.get(), first);
    EXPECT_EQ(store->defaults().get(), &platform::UserDefaults::standard());
}

} // namespace
