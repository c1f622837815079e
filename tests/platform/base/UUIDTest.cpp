#include "platform/base/UUID.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

TEST(UUID, NewStringsAreUpperCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        std::string uuid = platform::newUUIDString();
        ASSERT_TRUE(platform::isUUIDString(uuid)) << uuid;
        ASSERT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << uuid;
        ASSERT_EQ(uuid[14], '4') << uuid;
        ASSERT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
        ASSERT_TRUE(seen.insert(uuid).second) << "repeated " << uuid;
    }
}

TEST(UUID, RecognisesExactlyTheHyphenatedShape) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C", true},
        {"0f8a3c2e-6b1d-4e57-9a0c-2d4b6e8f1a3c", true},
        {"0f8A3C2E-6b1D-1E57-Ca0C-2d4B6E8F1a3c", true},
        {"", false},
        {"0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3", false},
        {"0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C0", false},
        {"0F8A3C2E6B1D4E579A0C2D4B6E8F1A3C", false},
        {"0F8A3C2E-6B1D4-E57-9A0C-2D4B6E8F1A3C", false},
        {"0F8A3C2E-6B1D-4E57-9A0C_2D4B6E8F1A3C", false},
        {"0F8A3C2G-6B1D-4E57-9A0C-2D4B6E8F1A3C", false},
        {"{F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3}", false},
        {" F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C", false},
        {std::string("0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3") + '\0', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::isUUIDString(c.text), c.valid) << c.text;
}

} // namespace
