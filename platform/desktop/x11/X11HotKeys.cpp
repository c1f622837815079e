#include "platform/desktop/x11/X11HotKeys.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "platform/desktop/x11/XcbXkb.h"

#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace platform {
namespace {

// The lock states a hot key must fire in; each one is a grab of its own.
constexpr std::uint16_t lockVariants[] = {0, x11mask::lock, x11mask::numLock,
                                          x11mask::lock | x11mask::numLock};

// The modifiers that tell hot keys apart; the state of a key event may hold others.
constexpr std::uint16_t significantMask =
    x11mask::shift | x11mask::control | x11mask::alt | x11mask::super;

} // namespace

X11HotKeys::X11HotKeys(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
    if (!connection_) return;
    if (connection_->xkbEventBase()) {
        const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(connection_->xcb(),
                                                 xcb_xkb_per_client_flags(connection_->xcb(),
                                                                          XCB_XKB_ID_USE_CORE_KBD,
                                                                          flag, flag, 0, 0, 0),
                                                 nullptr));
    }
    events_ =
        connection_->addEventHandler([this](const xcb_generic_event_t& event) { handle(event); });
}

X11HotKeys::~X11HotKeys() {
    if (releaseCheck_) releaseCheck_->invalidate();
    for (const auto& [id, grab] : grabs_)
        ungrab(grab);
    if (connection_) xcb_flush(connection_->xcb());
}

std::optional<HotKeys::ID> X11HotKeys::registerHotKey(std::uint16_t keyCode,
                                                      std::uint32_t modifiers,
                                                      std::function<void()> onPress,
                                                      std::function<void()> onRelease,
                                                      ErrorInfo* error) {
    if (!connection_) {
        ErrorInfo::set(error, errorDomain, unavailable, "There is no X display for hot keys");
        return std::nullopt;
    }
    const std::optional<std::uint8_t> key = x11KeyCodeOf(keyCode);
    if (!key) {
        ErrorInfo::set(error, errorDomain, unknownKey,
                       "Key code " + std::to_string(keyCode) + " has no key on this keyboard");
        return std::nullopt;
    }
    const std::uint16_t mask = x11ModifiersOf(modifiers) & significantMask;
    for (const auto& [id, grab] : grabs_) {
        if (grab.key == *key && grab.mask == mask) {
            ErrorInfo::set(error, errorDomain, alreadyRegistered, "The shortcut is already in use");
            return std::nullopt;
        }
    }

    Grab grab{*key, mask, std::move(onPress), std::move(onRelease)};
    if (const std::uint8_t firstError = this->grab(grab)) {
        // Ungrabbing what another program holds does nothing: the server ungrabs only the
        // requester's own grabs. The round trip makes the combination free for others by the
        // time the failure is reported.
        ungrab(grab);
        connection_->sync();
        if (firstError == XCB_ACCESS)
            ErrorInfo::set(error, errorDomain, takenByAnotherClient,
                           "Another program uses this shortcut");
        else
            ErrorInfo::set(error, errorDomain, unknownKey,
                           "The X server refused the key (error " + std::to_string(firstError) +
                               ")");
        return std::nullopt;
    }
    // Suspended: the grab only checked that the combination is free.
    if (suspended_) {
        ungrab(grab);
        connection_->sync();
    }
    const ID id = nextID_++;
    grabs_.emplace(id, std::move(grab));
    return id;
}

void X11HotKeys::setSuspended(bool suspended) {
    if (!connection_ || suspended == suspended_) return;
    suspended_ = suspended;
    for (auto& [id, grab] : grabs_) {
        if (suspended)
            ungrab(grab);
        else
            this->grab(grab);
    }
    connection_->sync();
}

std::uint8_t X11HotKeys::grab(const Grab& grab) {
    xcb_connection_t* x = connection_->xcb();
    std::vector<xcb_void_cookie_t> requests;
    for (std::uint16_t variant : lockVariants)
        requests.push_back(xcb_grab_key_checked(x, 1, connection_->root(), grab.mask | variant,
                                                grab.key, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
    // Every request is checked, also after a failure, so no error is left to arrive later.
    std::uint8_t firstError = 0;
    for (const xcb_void_cookie_t& request : requests) {
        if (xcb_generic_error_t* failure = xcb_request_check(x, request)) {
            if (!firstError) firstError = failure->error_code;
            std::free(failure);
        }
    }
    return firstError;
}

void X11HotKeys::unregisterHotKey(ID id) {
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) return;
    ungrab(found->second);
    grabs_.erase(found);
    connection_->sync();
}

void X11HotKeys::ungrab(const Grab& grab) {
    for (std::uint16_t variant : lockVariants)
        xcb_ungrab_key(connection_->xcb(), grab.key, connection_->root(), grab.mask | variant);
}

void X11HotKeys::handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
    for (auto& [id, grab] : grabs_) {
        if (grab.key != key.detail) continue;
        if (type == XCB_KEY_PRESS) {
            if (grab.isDown || (key.state & significantMask) != grab.mask) continue;
            grab.isDown = true;
            if (!releaseCheck_)
                releaseCheck_ = RunLoop::main().scheduleTimer(releaseCheckInterval, true,
                                                              [this](Timer&) { checkReleases(); });
            // Copies: the block may unregister its own hot key.
            if (auto onPress = grab.onPress) onPress();
        } else {
            // The modifiers may have come up before the key; the key alone tells.
            if (!grab.isDown) continue;
            released(grab);
        }
        return;
    }
}

void X11HotKeys::released(Grab& grab) {
    grab.isDown = false;
    // A copy: the block may unregister its own hot key.
    if (auto onRelease = grab.onRelease) onRelease();
}

void X11HotKeys::checkReleases() {
    xcb_connection_t* x = connection_->xcb();
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(x, xcb_query_keymap(x), nullptr), &std::free);
    std::vector<ID> up;
    for (const auto& [id, grab] : grabs_)
        if (grab.isDown && keymap && !(keymap->keys[grab.key / 8] & (1 << (grab.key % 8))))
            up.push_back(id);
    // By id: a release block may unregister hot keys.
    for (ID id : up)
        if (auto found = grabs_.find(id); found != grabs_.end() && found->second.isDown)
            released(found->second);
    for (const auto& [id, grab] : grabs_)
        if (grab.isDown) return;
    if (releaseCheck_) releaseCheck_->invalidate();
    releaseCheck_ = nullptr;
}

} // namespace platform
