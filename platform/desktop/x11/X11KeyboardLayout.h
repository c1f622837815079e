#pragma once

#include "platform/desktop/KeyboardLayout.h"

#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

class X11Connection;

// The application's `KeyboardLayout` on X11: the server's live keymap and layout state,
// through libxkbcommon. It follows the server's XKB notices: a new keymap (setxkbmap, a
// keyboard plugged in) is loaded again, and a switch between the layouts of the keymap
// (the user's layout toggle) moves the layout in use; both tell the observers.
//
//     platform::KeyboardLayout::setShared(std::make_shared<platform::X11KeyboardLayout>(x11));
//
// Key codes are translated with X11KeyCodes.h; modifiers as there (option is Alt, which
// types what the key types without it on most layouts; AltGr is a key of its own). Without
// a connection or XKB, it has no keymap. Main thread.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(std::shared_ptr<X11Connection> connection);
    ~X11KeyboardLayout() override;

    std::string currentLayoutName() override;
    std::string characterForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) override;
    std::optional<std::uint16_t> keyCodeForCharacter(std::string_view character) override;

private:
    // Loads the keymap and state of the core keyboard; false, keeping none, when it can't.
    bool loadKeymap();
    std::uint32_t layoutInUse() const;
    void handle(const xcb_generic_event_t& event);

    std::shared_ptr<X11Connection> connection_;
    std::int32_t device_ = -1;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    // Follows the server's state, for the layout in use.
    xkb_state* state_ = nullptr;
    ObserverToken events_;
};

} // namespace platform
