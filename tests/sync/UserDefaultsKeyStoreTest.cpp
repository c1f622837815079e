#include "sync/UserDefaultsKeyStore.h"

#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(UserDefaultsKeyStoreTest, keepsFlagsAsStoredValues) {
    auto defaults = platform::UserDefaults::inMemory();
    OV::UserDefaultsKeyStore store(defaults);
    EXPECT_FALSE(store.contains("IntegratingRemoteChanges"));

    // A flag set to false is still a flag: the key holds a value.
    for (const bool value : {true, false}) {
        store.setBool("IntegratingRemoteChanges", value);
        EXPECT_TRUE(store.contains("IntegratingRemoteChanges"));
        EXPECT_EQ(defaults->storedObject("IntegratingRemoteChanges"), platform::Value(value));
    }
    store.remove("IntegratingRemoteChanges");
    EXPECT_FALSE(store.contains("IntegratingRemoteChanges"));
    EXPECT_FALSE(defaults->object("IntegratingRemoteChanges").has_value());
    store.remove("IntegratingRemoteChanges");
}

// Integrations on several sites' queues may ask for it first at the same time. Asked in a
// process of its own (the death-test child runs this test alone): other tests of this binary
// set other standard defaults for a while, and the store is made once per process.
TEST(UserDefaultsKeyStoreTest, theStandardStoreIsOneOverTheStandardDefaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const OV::UserDefaultsKeyStore* first = nullptr;
            std::thread other([&] { first = OV::UserDefaultsKeyStore::standard().get(); });
            const auto& store = OV::UserDefaultsKeyStore::standard();
            other.join();
            const bool one = store.get() == first;
            const bool overStandard =
                store->defaults().get() == &platform::UserDefaults::standard();
            std::fprintf(stderr, "one store: %d, over the standard defaults: %d\n", one,
                         overStandard);
            std::exit(one && overStandard ? 0 : 1);
        },
        testing::ExitedWithCode(0), "one store: 1, over the standard defaults: 1");
}

} // namespace
