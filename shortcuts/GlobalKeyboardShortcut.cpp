#include "shortcuts/GlobalKeyboardShortcut.h"

#include <utility>

std::shared_ptr<GlobalKeyboardShortcut>
GlobalKeyboardShortcut::shortcutWithKeyCode(std::uint16_t keyCode, std::uint32_t modifiers,
                                            Handler onPress, Handler onRelease) {
    std::shared_ptr<GlobalKeyboardShortcut> shortcut(
        new GlobalKeyboardShortcut(keyCode, modifiers, std::move(onPress), std::move(onRelease)));
    // The blocks hold the hot key weakly: it lives as long as its owners keep it, and a
    // handler that drops the last reference finds it alive until it returns.
    const std::weak_ptr<GlobalKeyboardShortcut> weakShortcut = shortcut;
    std::shared_ptr<platform::HotKeys> hotKeys = platform::HotKeys::shared();
    const std::optional<platform::HotKeys::ID> id = hotKeys->registerHotKey(
        keyCode, modifiers,
        [weakShortcut] {
            if (auto self = weakShortcut.lock()) self->pressed();
        },
        [weakShortcut] {
            if (auto self = weakShortcut.lock()) self->released();
        },
        nullptr);
    if (!id) return nullptr;
    shortcut->hotKeys_ = std::move(hotKeys);
    shortcut->hotKeyID_ = *id;
    return shortcut;
}

GlobalKeyboardShortcut::GlobalKeyboardShortcut(std::uint16_t keyCode, std::uint32_t modifiers,
                                               Handler onPress, Handler onRelease)
    : keyCode_(keyCode), modifierBits_(modifiers), onPressHandler_(std::move(onPress)),
      onReleaseHandler_(std::move(onRelease)) {}

GlobalKeyboardShortcut::~GlobalKeyboardShortcut() {
    if (hotKeys_) hotKeys_->unregisterHotKey(hotKeyID_);
}

void GlobalKeyboardShortcut::pressed() {
    beingPressed_ = true;
    // A copy: the handler may replace itself or end this hot key.
    if (Handler handler = onPressHandler_) handler();
}

void GlobalKeyboardShortcut::released() {
    beingPressed_ = false;
    if (Handler handler = onReleaseHandler_) handler();
}
