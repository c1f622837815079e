/*
 * Supplies the process-wide HotKeys through SharedService, whose fallback, until setShared chooses
 * another, refuses every registration with `unavailable` and registers nothing.
 */
#include "platform/desktop/HotKeys.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

class NoHotKeys final : public HotKeys {
public:
    std::optional<ID> registerHotKey(std::uint16_t, std::uint32_t, std::function<void()>,
                                     std::function<void()>, ErrorInfo* error) override {
        ErrorInfo::set(error, errorDomain, unavailable, "Global hot keys aren't available");
        return std::nullopt;
    }
    void unregisterHotKey(ID) override {}
    // Suspension is only remembered, so isSuspended() reports back what was set; with nothing
    // registered there is nothing for it to hold back.
    void setSuspended(bool suspended) override { suspended_ = suspended; }
    bool isSuspended() const override { return suspended_; }

private:
    bool suspended_ = false;
};

using Shared = SharedService<HotKeys, NoHotKeys>;

} // namespace

std::shared_ptr<HotKeys> HotKeys::shared() {
    return Shared::get();
}

void HotKeys::setShared(std::shared_ptr<HotKeys> hotKeys) {
    Shared::set(std::move(hotKeys));
}

} // namespace platform
