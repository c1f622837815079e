/*
 * Tests the accessibility helpers. announceForAccessibility puts its text into one hidden label
 * child of the given widget and reuses that label for later announcements. voiceOverIsEnabled
 * answers yes only when its lookup returns the boolean true. With an unreachable session bus, the
 * bus query comes back empty and the check comes back false.
 */
#include "foundation/widgets/Accessibility.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QLabel>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Qt's offscreen platform has no accessibility bridge, so the alert itself goes nowhere
// here (QAccessible stays inactive); what a bridge reads of it is the label.
TEST(AccessibilityTest, AnAnnouncementIsTheTextOfAHiddenLabel) {
    QWidget window;
    // Shown so that the label's own visibility, not its parent's, decides the isVisible checks
    // below.
    window.show();
    OV::announceForAccessibility(&window, "3 clippings pasted");
    const auto labels = window.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    QLabel* label = labels.front();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(label->text(), "3 clippings pasted");
    EXPECT_EQ(label->accessibleName(), "3 clippings pasted");

    OV::announceForAccessibility(&window, "Queue cleared");
    // The second announcement reuses the same label rather than adding one.
    EXPECT_EQ(window.findChildren<QLabel*>(), labels); // one label per element
    EXPECT_EQ(label->accessibleName(), "Queue cleared");
    EXPECT_FALSE(label->isVisible());
    // A null widget must be accepted without a crash.
    OV::announceForAccessibility(nullptr, "nobody hears this");
}

TEST(AccessibilityTest, AScreenReaderRunsOnlyWhenTheSwitchSaysYes) {
    struct Case {
        const char* what;
        std::optional<QVariant> answer;
        bool enabled;
    };
    // Only a boolean true counts; the string "true", the number 1, an empty variant and no answer
    // at all read as off.
    const std::vector<Case> cases = {
        {"on", QVariant(true), true},     {"off", QVariant(false), false},
        {"no bus", std::nullopt, false},  {"not a boolean", QVariant(QString("true")), false},
        {"a number", QVariant(1), false}, {"empty", QVariant(), false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(OV::voiceOverIsEnabled([&] { return each.answer; }), each.enabled);
    }
}

TEST(AccessibilityTest, WithoutASessionBusNoScreenReaderRuns) {
    // Points the bus at a path that cannot exist, so reaching it fails.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovrelle-test-bus", 1);
    EXPECT_EQ(OV::screenReaderEnabledOnSessionBus(), std::nullopt);
    EXPECT_FALSE(OV::voiceOverIsEnabled());
}

} // namespace
