/*
 * Follows the X server's keyboard layout through xkbcommon. The constructor reads the core
 * keyboard's keymap and state, then asks XKB for notices, which the connection's event handler
 * passes to handle(). A state notice updates the held modifiers and groups in place and reports a
 * change only when the effective layout moves. A map or new-keyboard notice reloads the whole
 * keymap. Both lookups pass through the fixed table of X11KeyCodes, so only keys that have a
 * virtual key code are named or found.
 */
#include "platform/desktop/x11/X11KeyboardLayout.h"

#include "platform/base/SystemLog.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "platform/desktop/x11/XcbXkb.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <xkbcommon/xkbcommon-x11.h>

namespace platform {
namespace {

// The XKB notices that can change what keys type.
constexpr std::uint16_t watchedEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                        XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                        XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
// Affect and details get the same parts in the constructor, so a map notice comes for a change to
// any of them.
constexpr std::uint16_t watchedMapParts =
    XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
    XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
    XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
// The base, latched and locked modifiers and groups: the six values handle() hands to
// xkb_state_update_mask.
constexpr std::uint16_t watchedStateParts =
    XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
    XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
    XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;

// The xkbcommon modifier names of the modifier bits.
constexpr std::pair<std::uint32_t, const char*> modifierNames[] = {
    {modifier::primary, XKB_MOD_NAME_CTRL},  {modifier::shift, XKB_MOD_NAME_SHIFT},
    {modifier::capsLock, XKB_MOD_NAME_CAPS}, {modifier::alt, XKB_MOD_NAME_ALT},
    {modifier::super, XKB_MOD_NAME_LOGO},
};

// The leading bytes every XKB event shares.
struct XkbEventHead {
    std::uint8_t responseType;
    // The second byte of every XKB event carries its XKB type; handle() reads it before casting to
    // the specific event.
    std::uint8_t xkbType;
};

} // namespace

X11KeyboardLayout::X11KeyboardLayout(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
    // Without XKB no notices can come, so no context is made and no handler is added.
    if (!connection_ || !connection_->xkbEventBase()) return;
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    device_ = xkb_x11_get_core_keyboard_device_id(connection_->xcb());
    // loadKeymap() runs only once the context and device are good; a failure returns before any
    // notice is selected.
    if (!context_ || device_ < 0 || !loadKeymap()) {
        systemLog("Can't read the keyboard layout of the X display");
        return;
    }
    // New-keyboard notices only when the key codes change; state notices for the watched parts
    // only.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = watchedStateParts;
    details.stateDetails = watchedStateParts;
    xcb_xkb_select_events_aux(connection_->xcb(), xcb_xkb_device_spec_t(device_), watchedEvents, 0,
                              watchedEvents, watchedMapParts, watchedMapParts, &details);
    // Sends the selection now, not with the next request.
    xcb_flush(connection_->xcb());
    events_ =
        connection_->addEventHandler([this](const xcb_generic_event_t& event) { handle(event); });
}

X11KeyboardLayout::~X11KeyboardLayout() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

// On failure the previous keymap and state stay in force; a new pair replaces them only when both
// were built.
bool X11KeyboardLayout::loadKeymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_->xcb(), device_,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state =
        keymap ? xkb_x11_state_new_from_device(keymap, connection_->xcb(), device_) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    // The swapped-out state and keymap are released.
    xkb_state_unref(std::exchange(state_, state));
    xkb_keymap_unref(std::exchange(keymap_, keymap));
    return true;
}

// The effective group: base, latched and locked groups combined.
std::uint32_t X11KeyboardLayout::layoutInUse() const {
    return xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
}

void X11KeyboardLayout::handle(const xcb_generic_event_t& event) {
    // The mask drops the bit that marks events sent by another client with SendEvent.
    if ((event.response_type & 0x7F) != *connection_->xkbEventBase()) return;
    const auto& head = reinterpret_cast<const XkbEventHead&>(event);
    if (head.xkbType == XCB_XKB_STATE_NOTIFY) {
        const auto& notice = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
        // Modifier changes alone leave the layout where it was and report nothing.
        const std::uint32_t before = layoutInUse();
        xkb_state_update_mask(state_, notice.baseMods, notice.latchedMods, notice.lockedMods,
                              notice.baseGroup, notice.latchedGroup, notice.lockedGroup);
        if (layoutInUse() != before) layoutDidChange();
    } else if (head.xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || head.xkbType == XCB_XKB_MAP_NOTIFY) {
        // A keymap that can't be read keeps the one before: the keys are still where they were.
        if (loadKeymap()) layoutDidChange();
    }
}

std::string X11KeyboardLayout::currentLayoutName() {
    if (!keymap_) return {};
    const char* name = xkb_keymap_layout_get_name(keymap_, layoutInUse());
    return name ? name : "";
}

std::string X11KeyboardLayout::characterForKeyCode(std::uint16_t keyCode, std::uint32_t modifiers) {
    const std::optional<std::uint8_t> key = x11KeyCodeOf(keyCode);
    if (!keymap_ || !key) return {};
    // Each modifier bit is set by its name's index in this keymap. For example, primary and shift
    // set the Control and Shift bits; a name the keymap lacks is skipped.
    xkb_mod_mask_t mask = 0;
    for (const auto& [bit, name] : modifierNames) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
        if ((modifiers & bit) && index != XKB_MOD_INVALID) mask |= xkb_mod_mask_t(1) << index;
    }
    // A state of its own, so the modifiers the user holds right now don't count.
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_),
                                                                 &xkb_state_unref);
    if (!state) return {};
    // The modifiers count as pressed, and the current layout as the locked group, so the answer is
    // in the layout in use.
    xkb_state_update_mask(state.get(), mask, 0, 0, 0, 0, layoutInUse());
    char text[64];
    // The return is the length needed; one that doesn't fit in the buffer gives an empty string
    // rather than cut text.
    const int length = xkb_state_key_get_utf8(state.get(), *key, text, sizeof text);
    return length > 0 && std::size_t(length) < sizeof text ? std::string(text, length)
                                                           : std::string();
}

std::optional<std::uint16_t> X11KeyboardLayout::keyCodeForCharacter(std::string_view character) {
    if (!keymap_ || character.empty()) return std::nullopt;
    const Utf8CodePoint wanted = decodeUtf8(character, 0);
    // Only one code point is taken: "ab" finds no key.
    if (wanted.length != character.size()) return std::nullopt;

    // The layout in use is searched first, so its key wins; the others follow in index order.
    std::vector<xkb_layout_index_t> layouts{layoutInUse()};
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap_); ++layout)
        if (layout != layouts.front()) layouts.push_back(layout);
    const xkb_keycode_t lowest = xkb_keymap_min_keycode(keymap_);
    // Capped at 255 because virtualKeyCodeOf takes an 8-bit X key code.
    const xkb_keycode_t highest = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    for (xkb_layout_index_t layout : layouts) {
        for (xkb_keycode_t key = lowest; key <= highest; ++key) {
            const std::optional<std::uint16_t> keyCode = virtualKeyCodeOf(std::uint8_t(key));
            if (!keyCode || layout >= xkb_keymap_num_layouts_for_key(keymap_, key)) continue;
            const xkb_keysym_t* symbols = nullptr;
            // Only the first level, the unshifted symbol, is compared. On a US layout "a" finds
            // the A key but "A" finds none.
            const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, layout, 0, &symbols);
            if (count == 1 && xkb_keysym_to_utf32(symbols[0]) == wanted.value) return keyCode;
        }
    }
    return std::nullopt;
}

} // namespace platform
