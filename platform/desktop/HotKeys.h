#pragma once

#include "platform/desktop/KeyCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct ErrorInfo;

// System-wide hot keys: a key with modifiers that runs this program's code whichever
// application is in front. Keys and modifiers are in the program's code space (virtual key
// codes and stored modifier bits, KeyCodes.h), whatever the window system uses.
//
// Chosen once per process like `Spaces`: the application sets `X11HotKeys`
// (x11/X11HotKeys.h), tests a `FakeHotKeys` (fake/FakeHotKeys.h). Until someone sets one,
// every registration fails with `unavailable` (a desktop without global hot keys).
//
//     platform::ErrorInfo error;
//     auto id = platform::HotKeys::shared()->registerHotKey(
//         platform::keycode::v, platform::modifier::primary | platform::modifier::alt,
//         [] { pasteNext(); }, {}, &error);
//     if (!id) show(error.description);
//     ...
//     platform::HotKeys::shared()->unregisterHotKey(*id);
class HotKeys {
public:
    using ID = std::uint64_t;

    static constexpr const char* errorDomain = "platform.HotKeys";
    enum ErrorCode : std::int64_t {
        unavailable = 1,          // no hot keys on this desktop (no display, Wayland)
        unknownKey = 2,           // the key code has no key on this keyboard
        alreadyRegistered = 3,    // this program registered the combination already
        takenByAnotherClient = 4, // another program holds the combination
    };

    virtual ~HotKeys() = default;

    // The modifier bits that tell combinations apart. Any other bit in `modifiers` (caps
    // lock, a bit of no modifier) counts for nothing: a hot key fires with caps lock (and num
    // lock) on or off.
    static constexpr std::uint32_t significantModifiers =
        modifier::primary | modifier::shift | modifier::alt | modifier::super;

    // Registers the combination. `onPress` runs on RunLoop::main() when the user presses it
    // (once: holding the key down, so that it repeats, is no second press); `onRelease`, which
    // may be empty, when the key is let go after a press. Returns the registration's id, or
    // nothing with `error` filled (domain `errorDomain`, one of the codes above).
    //
    // Which key codes have a key (else `unknownKey`) depends on the keyboard: X11HotKeys
    // knows the keys of PC keyboards (no fn key, for one); FakeHotKeys takes every code.
    virtual std::optional<ID> registerHotKey(std::uint16_t keyCode, std::uint32_t modifiers,
                                             std::function<void()> onPress,
                                             std::function<void()> onRelease, ErrorInfo* error) = 0;
    // Ends a registration: the combination is free again, and its blocks don't run after
    // this returns. An id that isn't registered is ignored.
    virtual void unregisterHotKey(ID id) = 0;

    // Suspends (true) or resumes (false) every hot key, say while the user records a new
    // shortcut: while suspended no block runs, and the combinations reach the application in
    // front as ordinary keys, so pressing a hot key records it instead of firing it.
    // Registrations keep their ids and may be added and ended meanwhile (a combination another
    // program holds is still refused at once); resuming makes all of them fire again.
    // Suspending twice is suspending once.
    virtual void setSuspended(bool suspended) = 0;
    virtual bool isSuspended() const = 0;

    // The implementation in use. Holding the pointer keeps it alive through a `setShared`.
    static std::shared_ptr<HotKeys> shared();
    // Chooses the implementation; nullptr goes back to the one that registers nothing.
    static void setShared(std::shared_ptr<HotKeys> hotKeys);
};

} // namespace platform
