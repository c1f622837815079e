/*
 * Tests NSUserDefaultsKeyStore over an in-memory defaults object. A flag is kept as a stored
 * boolean, so a key set to false still counts as present, and removing it leaves no value at all.
 * standard() always returns one shared store over the standard defaults.
 */
#include "sync/NSUserDefaultsKeyStore.h"

#include "platform/base/UserDefaults.h"
#include "sync/RemoteChangeIntegrator.h"

#include <gtest/gtest.h>

namespace {

TEST(NSUserDefaultsKeyStoreTest, keepsFlagsAsStoredValues) {
    auto defaults = platform::UserDefaults::inMemory();
    OV::NSUserDefaultsKeyStore store(defaults);
    EXPECT_FALSE(store.contains("IntegratingiCloudChanges"));

    // A flag set to false is still a flag: the key holds a value.
    for (const bool value : {true, false}) {
        store.setBool("IntegratingiCloudChanges", value);
        EXPECT_TRUE(store.contains("IntegratingiCloudChanges"));
        // storedObject reads what was stored, not a registered default, so this confirms a real
        // boolean was written for both true and false.
        EXPECT_EQ(defaults->storedObject("IntegratingiCloudChanges"), platform::Value(value));
    }
    store.remove("IntegratingiCloudChanges");
    EXPECT_FALSE(store.contains("IntegratingiCloudChanges"));
    // Nothing was registered for the key, so after removal object() has no value either.
    EXPECT_FALSE(defaults->object("IntegratingiCloudChanges").has_value());
    // Removing a key that is already gone must not throw.
    store.remove("IntegratingiCloudChanges");
}

TEST(NSUserDefaultsKeyStoreTest, theStandardStoreIsOneOverTheStandardDefaults) {
    const auto& store = OV::NSUserDefaultsKeyStore::standard();
    // Two calls compare equal, so standard() hands back the same shared store each time.
    EXPECT_EQ(store, OV::NSUserDefaultsKeyStore::standard());
    EXPECT_EQ(store->defaults().get(), &platform::UserDefaults::standard());
}

} // namespace
