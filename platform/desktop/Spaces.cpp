#include "platform/desktop/Spaces.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

class SingleSpace final : public Spaces {
public:
    bool isInCurrentSpace(WindowID) override { return true; }
};

std::mutex sharedMutex;

std::shared_ptr<Spaces>& sharedSlot() {
    static std::shared_ptr<Spaces> slot = std::make_shared<SingleSpace>();
    return slot;
}

} // namespace

std::shared_ptr<Spaces> Spaces::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedSlot();
}

void Spaces::setShared(std::shared_ptr<Spaces> spaces) {
    if (!spaces) spaces = std::make_shared<SingleSpace>();
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(spaces);
}

} // namespace platform
