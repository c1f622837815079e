/*
 * Holds the process-wide KeyboardLayout via SharedService, falling back to NoKeyboardLayout, which
 * has no name, types no characters and finds no key code; layoutDidChange() runs the observers
 * that observeLayoutChanges() registers.
 */
#include "platform/desktop/KeyboardLayout.h"

#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

class NoKeyboardLayout final : public KeyboardLayout {
public:
    std::string currentLayoutName() override { return {}; }
    std::string characterForKeyCode(std::uint16_t, std::uint32_t) override { return {}; }
    std::optional<std::uint16_t> keyCodeForCharacter(std::string_view) override {
        return std::nullopt;
    }
};

using Shared = SharedService<KeyboardLayout, NoKeyboardLayout>;

} // namespace

ObserverToken KeyboardLayout::observeLayoutChanges(std::function<void()> onChange) {
    // Wraps the no-argument callback to fit the observer signature and ignores the change record,
    // so layoutDidChange() can send an empty one.
    return observers_.add(KeyValueObservingOptions::none,
                          [onChange = std::move(onChange)](const KeyValueChange&) { onChange(); });
}

void KeyboardLayout::layoutDidChange() {
    observers_.notify({});
}

std::shared_ptr<KeyboardLayout> KeyboardLayout::shared() {
    return Shared::get();
}

void KeyboardLayout::setShared(std::shared_ptr<KeyboardLayout> layout) {
    Shared::set(std::move(layout));
}

} // namespace platform
