/*
 * Holds the process-wide KeyEvents via SharedService, falling back to NoKeyEvents, which says it
 * can't post, fails each post and reports no modifier held.
 */
#include "platform/desktop/KeyEvents.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

class NoKeyEvents final : public KeyEvents {
public:
    bool canPostKeyEvents() override { return false; }
    bool postKeyEvent(std::uint16_t, bool, ErrorInfo* error) override {
        // Whatever the key or direction, the caller gets the unavailable error, matching
        // canPostKeyEvents() returning false.
        ErrorInfo::set(error, errorDomain, unavailable, "Key events can't be posted");
        return false;
    }
    std::vector<std::uint16_t> heldModifierKeys() override { return {}; }
};

using Shared = SharedService<KeyEvents, NoKeyEvents>;

} // namespace

std::shared_ptr<KeyEvents> KeyEvents::shared() {
    return Shared::get();
}

void KeyEvents::setShared(std::shared_ptr<KeyEvents> keyEvents) {
    Shared::set(std::move(keyEvents));
}

} // namespace platform
