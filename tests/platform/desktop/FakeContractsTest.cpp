// The contract suites of the desktop services (contract/) on their fakes.
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeIconTheme.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeKeyboardLayout.h"
#include "platform/desktop/fake/FakeSpaces.h"
#include "platform/desktop/fake/FakeWindowActivator.h"
#include "tests/platform/desktop/contract/AlertsContract.h"
#include "tests/platform/desktop/contract/HotKeysContract.h"
#include "tests/platform/desktop/contract/IconThemeContract.h"
#include "tests/platform/desktop/contract/KeyEventsContract.h"
#include "tests/platform/desktop/contract/KeyboardLayoutContract.h"
#include "tests/platform/desktop/contract/SpacesContract.h"
#include "tests/platform/desktop/contract/WindowActivatorContract.h"

#include <functional>
#include <string>

namespace {

namespace keycode = platform::keycode;
namespace modifier = platform::modifier;

// What every fake harness shares: it is always available, and a condition holds at once
// or never, as the fakes act on the test's thread.
struct FakeHarness {
    // A fake needs no setup, so a harness built on this one reports itself available with no
    // problem to explain.
    bool available() const { return true; }
    std::string problem() const { return {}; }
    // Checked exactly once, since a fake has already acted by the time this is called.
    bool waitUntil(const std::function<bool()>& condition) { return condition(); }
};

struct FakeHotKeysHarness : FakeHarness {
    // Each harness owns one fake and hands it to the suite as the service interface. The helper
    // methods drive that fake as a user or another program would.
    std::shared_ptr<platform::FakeHotKeys> fake = std::make_shared<platform::FakeHotKeys>();
    std::shared_ptr<platform::HotKeys> hotKeys() { return fake; }
    void press(std::uint16_t keyCode, std::uint32_t modifiers) { fake->press(keyCode, modifiers); }
    void release(std::uint16_t keyCode, std::uint32_t modifiers) {
        fake->release(keyCode, modifiers);
    }
    void holdElsewhere(std::uint16_t keyCode, std::uint32_t modifiers) {
        fake->holdElsewhere(keyCode, modifiers);
    }
};
// Runs every HotKeysContract test against the fake, under the instantiation prefix "Fake".
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, HotKeysContract, FakeHotKeysHarness);

struct FakeIconThemeHarness : FakeHarness {
    std::shared_ptr<platform::FakeIconTheme> fake = std::make_shared<platform::FakeIconTheme>();
    std::shared_ptr<platform::IconTheme> theme() { return fake; }
    void install(const std::string& name, int size, platform::Data bytes) {
        fake->addIcon(name, size, std::move(bytes));
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, IconThemeContract, FakeIconThemeHarness);

struct FakeKeyEventsHarness : FakeHarness {
    std::shared_ptr<platform::FakeKeyEvents> fake = std::make_shared<platform::FakeKeyEvents>();
    std::shared_ptr<platform::KeyEvents> keyEvents() { return fake; }
    void userHolds(std::vector<std::uint16_t> keys) { fake->holdModifierKeys(std::move(keys)); }
    // The count is ignored. The fake records events as they are posted, so the full list is
    // already there and is returned as key code and key-down pairs.
    std::vector<std::pair<std::uint16_t, bool>> keysReceived(std::size_t) {
        std::vector<std::pair<std::uint16_t, bool>> keys;
        for (const auto& event : fake->events())
            keys.emplace_back(event.keyCode, event.keyDown);
        return keys;
    }
    // Lets the suite check how posting behaves while another client holds the keyboard.
    void grabKeyboardElsewhere(bool grabbed) { fake->setKeyboardGrabbedElsewhere(grabbed); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, KeyEventsContract, FakeKeyEventsHarness);

struct FakeKeyboardLayoutHarness : FakeHarness {
    std::shared_ptr<platform::FakeKeyboardLayout> fake =
        std::make_shared<platform::FakeKeyboardLayout>();
    std::shared_ptr<platform::KeyboardLayout> layout() { return fake; }
    // The keys the suite looks at, as the X server's "us" and "de" keymaps have them.
    void useLayout(const std::string& name) {
        using Key = platform::FakeKeyboardLayout::Key;
        // For "de", key code keycode::z and code 16 swap their letters, so z types y, and code 33
        // adds ü. Every other name gets the US mapping.
        if (name == "de")
            fake->switchTo("German",
                           {Key{16, 0, "z"}, Key{16, modifier::shift, "Z"}, Key{keycode::z, 0, "y"},
                            Key{keycode::z, modifier::shift, "Y"}, Key{33, 0, "ü"}});
        else
            fake->switchTo("English (US)",
                           {Key{keycode::z, 0, "z"}, Key{keycode::z, modifier::shift, "Z"},
                            Key{16, 0, "y"}, Key{16, modifier::shift, "Y"}});
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, KeyboardLayoutContract, FakeKeyboardLayoutHarness);

struct FakeSpacesHarness : FakeHarness {
    std::shared_ptr<platform::FakeSpaces> fake = std::make_shared<platform::FakeSpaces>();
    // Window IDs start at 100 and rise by one on each call, so every window a test makes is
    // distinct (100, 101, ...).
    std::uint64_t nextWindow = 100;
    std::shared_ptr<platform::Spaces> spaces() { return fake; }
    platform::WindowID makeWindow() { return platform::WindowID{nextWindow++}; }
    void moveToOtherSpace(platform::WindowID window) { fake->moveToOtherSpace(window); }
    void moveToCurrentSpace(platform::WindowID window) { fake->moveToCurrentSpace(window); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, SpacesContract, FakeSpacesHarness);

struct FakeWindowActivatorHarness : FakeHarness {
    std::shared_ptr<platform::FakeWindowActivator> fake =
        std::make_shared<platform::FakeWindowActivator>();
    std::uint64_t nextWindow = 100;
    std::shared_ptr<platform::WindowActivator> activator() { return fake; }
    // The same counting scheme as the spaces harness, but kept per harness, so each suite starts
    // again at 100.
    platform::WindowID makeWindow() { return platform::WindowID{nextWindow++}; }
    platform::WindowID activeWindow() { return fake->activeWindow(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, WindowActivatorContract, FakeWindowActivatorHarness);

struct FakeAlertsHarness : FakeHarness {
    std::shared_ptr<platform::FakeAlerts> fake = std::make_shared<platform::FakeAlerts>();
    std::shared_ptr<platform::Alerts> alerts() { return fake; }
    // Every sheet in the suite attaches to window 7.
    platform::WindowID window() { return platform::WindowID{7}; }
    void answerModal(const platform::AlertRequest&, std::size_t index, bool tick) {
        // A button index counts from firstButton, so index 1 answers firstButton + 1. The request
        // itself is not consulted.
        fake->answerNext({platform::AlertResponse::firstButton + int(index), tick});
    }
    void answerSheet(const platform::AlertRequest& alert, std::size_t index, bool tick) {
        answerModal(alert, index, tick);
        // The answer is scripted first, and then the oldest open sheet is ended, so its completion
        // runs at once with that answer.
        fake->endSheet();
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, AlertsContract, FakeAlertsHarness);

} // namespace
