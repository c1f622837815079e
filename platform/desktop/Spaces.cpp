/*
 * Backs Spaces::shared() and setShared() with a SharedService slot whose default, SingleSpace,
 * treats the desktop as a single Space.
 */
#include "platform/desktop/Spaces.h"

#include "platform/desktop/SharedService.h"

#include <utility>

namespace platform {
namespace {

class SingleSpace final : public Spaces {
public:
    // Every window, WindowID::none included, counts as visible here.
    bool isInCurrentSpace(WindowID) override { return true; }
};

using Shared = SharedService<Spaces, SingleSpace>;

} // namespace

std::shared_ptr<Spaces> Spaces::shared() {
    return Shared::get();
}

void Spaces::setShared(std::shared_ptr<Spaces> spaces) {
    Shared::set(std::move(spaces));
}

} // namespace platform
