#pragma once

#include "platform/desktop/HotKeys.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace platform {

// A `HotKeys` for tests: records registrations, fires them when the test "presses" a
// combination, and plays other programs that hold combinations.
//
//     auto hotKeys = std::make_shared<platform::FakeHotKeys>();
//     platform::HotKeys::setShared(hotKeys);
//     hotKeys->holdElsewhere(9, platform::modifier::primary);   // another program has it
//     ...code under test registers its shortcuts...
//     EXPECT_TRUE(hotKeys->press(7, platform::modifier::primary | platform::modifier::shift));
//
// Like the real ones, a combination can be registered once, only command, shift, option and
// control tell combinations apart, and a key held down (repeating) is one press; the fake runs
// the blocks at once on the test's thread instead of posting them to the main run loop.
class FakeHotKeys final : public HotKeys {
public:
    struct Registration {
        ID id = 0;
        std::uint16_t keyCode = 0;
        std::uint32_t modifiers = 0;
    };

    // Another program takes or lets go of the combination.
    void holdElsewhere(std::uint16_t keyCode, std::uint32_t modifiers);
    void releaseElsewhere(std::uint16_t keyCode, std::uint32_t modifiers);

    // The user presses (releases) the combination: runs the press (release) block of its
    // registration. A second press before the release is the key repeating and runs
    // nothing; so is a release without a press. False when it isn't registered, or while
    // the hot keys are suspended (the key then goes to the application in front).
    bool press(std::uint16_t keyCode, std::uint32_t modifiers);
    bool release(std::uint16_t keyCode, std::uint32_t modifiers);

    // The registrations in force, oldest first.
    std::vector<Registration> registrations() const;
    bool isRegistered(std::uint16_t keyCode, std::uint32_t modifiers) const;

    std::optional<ID> registerHotKey(std::uint16_t keyCode, std::uint32_t modifiers,
                                     std::function<void()> onPress, std::function<void()> onRelease,
                                     ErrorInfo* error) override;
    void unregisterHotKey(ID id) override;
    void setSuspended(bool suspended) override { suspended_ = suspended; }
    bool isSuspended() const override { return suspended_; }

private:
    using Combination = std::pair<std::uint16_t, std::uint32_t>;
    struct Entry {
        Combination combination;
        std::function<void()> onPress;
        std::function<void()> onRelease;
        bool isDown = false;
    };

    static Combination combination(std::uint16_t keyCode, std::uint32_t modifiers);
    Entry* find(std::uint16_t keyCode, std::uint32_t modifiers);
    const Entry* find(std::uint16_t keyCode, std::uint32_t modifiers) const;

    ID nextID_ = 1;
    std::map<ID, Entry> entries_;
    std::set<Combination> heldElsewhere_;
    bool suspended_ = false;
};

} // namespace platform
