/*
 * Tests the lifetime watch that Debug and LifeWatch expose, along with Debug's timing and memory
 * measures. The fixture captures log lines and stops the watch after each test, so a class or
 * object watched in one test is not still watched in the next. Within a test, counts() keeps
 * adding up as the watch moves from one class or object to another. Other tests check the format
 * of the address dump, where memoryText's units change, and that the memory delta is the
 * difference between the last two readings.
 */
#include "foundation/Debug.h"

#include "LogCapture.h"
#include "foundation/LifeWatch.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Outside the anonymous namespace, whose name differs between compilers.
class Watchable : public OV::LifeWatched<Watchable> {};
// Counted under a watch on Watchable, as the second test shows.
class Derived : public Watchable {};
// Has its own LifeWatched base, so a watch on Watchable ignores it.
class Other : public OV::LifeWatched<Other> {};

namespace {

using Counts = OV::LifeWatch::Counts;

class LifeWatchTest : public testing::Test {
protected:
    void TearDown() override { OV::LifeWatch::stop(); }
    LogCapture log;
};

TEST_F(LifeWatchTest, IsOffUntilADeveloperSwitchesItOn) {
    EXPECT_FALSE(OV::LifeWatch::isOn());
    { Watchable a, b; }
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{0, 0}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LifeWatchTest, CountsAndLogsTheLivesOfTheWatchedClassAndItsSubclasses) {
    debugWatchClass("Watchable");
    ASSERT_TRUE(OV::LifeWatch::isOn());
    {
        Watchable watched;
        Derived derived;
        Other other;
        Watchable copy = watched;
    }
    // Watched, derived and the copy give three lives; other isn't counted.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{3, 3}));
    const auto lines = log.lines();
    // One log line for each construction and each destruction.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("<Watchable:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("> constructed, stack trace:\n"), std::string::npos) << lines[0];
    // The stack trace reaches the test body that made the object.
    EXPECT_NE(lines[0].find("TestBody"), std::string::npos) << lines[0];
    EXPECT_NE(lines[5].find("> destroyed, stack trace:\n"), std::string::npos);

    // Another class takes the watch over.
    Debug::setSwizzledClass("Other");
    {
        Watchable quiet;
        Other heard;
    }
    // Only heard adds a life, taking both counts from three to four.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{4, 4}));
}

TEST_F(LifeWatchTest, AWatchedObjectIsForgottenWhenItGoesAndTheClassWatchStays) {
    // Both objects are made before any watch exists, so their constructions aren't counted.
    auto object = std::make_unique<Other>();
    auto sibling = std::make_unique<Other>();
    debugWatchObject(object.get());
    EXPECT_TRUE(OV::LifeWatch::isTarget(object.get(), "Other"));
    EXPECT_FALSE(OV::LifeWatch::isTarget(sibling.get(), "Other"));
    sibling.reset();
    object.reset();
    // Only object's destruction counts. With the watched object gone and no class watched, the
    // watch turns itself off.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{0, 1}));
    EXPECT_FALSE(OV::LifeWatch::isOn());

    Debug::setSwizzledClass("Watchable");
    auto watched = std::make_unique<Watchable>();
    Debug::setSwizzledObject(watched.get());
    watched.reset();
    EXPECT_TRUE(OV::LifeWatch::isOn()); // the class is still watched
    { Watchable more; }
    // Added to the earlier {0, 1}: watched and more are two constructions, and their destructions
    // bring the destroyed count to three.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{2, 3}));
}

TEST(LifeWatch, DumpsClassAndAddress) {
    // The class name, then the address as eight zero-padded hex digits.
    EXPECT_EQ(OV::LifeWatch::dump(reinterpret_cast<const void*>(0xbeef), "Thing"),
              "<Thing:0000beef>");
}

TEST(DebugTest, MemorySizesReadInTheirUnits) {
    struct Case {
        std::int64_t bytes;
        std::string text;
    };
    // 1048575 bytes still reads as KB and rounds to 1024.00, because MB starts only at 1048576.
    for (const Case& each : std::vector<Case>{{0, "0 bytes"},
                                              {1023, "1023 bytes"},
                                              {1024, "1.00 KB"},
                                              {1536, "1.50 KB"},
                                              {1048575, "1024.00 KB"},
                                              {1048576, "1.00 MB"},
                                              {1073741824, "1.00 GB"},
                                              {5LL * 1073741824, "5.00 GB"}})
        EXPECT_EQ(Debug::memoryText(each.bytes), each.text) << each.bytes;
}

TEST(DebugTest, TimesAndMeasuresTheProcess) {
    Debug& debug = Debug::shared();
    EXPECT_EQ(debug.elapsedSeconds(), 0.0);
    EXPECT_FALSE(debug.isSlow());
    EXPECT_GE(debug.elapsedSeconds(), 0.0);
    EXPECT_TRUE(debug.lastTime());

    const std::int64_t before = debug.memoryInUse();
    EXPECT_GT(before, 0);
    std::vector<char> block(8 * 1024 * 1024, 1); // touched, so resident
    const std::int64_t after = debug.memoryInUse();
    // The delta is taken between the last two readings, here before and after.
    EXPECT_EQ(debug.deltaMemInUse(), after - before);
    // Eight MB more in use is expected to count as big use.
    EXPECT_TRUE(debug.isBigMemUse());
    EXPECT_NE(debug.memInUseStr().find(" MB"), std::string::npos);
    // Reading the block keeps it alive and resident until after the measurements.
    EXPECT_EQ(block.back(), 1);
}

} // namespace
