#include "platform/desktop/Pasteboard.h"

#include "platform/base/UUID.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

using Shared = SharedService<Pasteboard, InMemoryPasteboard>;

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    return Shared::get();
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard) {
    Shared::set(std::move(pasteboard));
}

std::shared_ptr<Pasteboard> Pasteboard::withUniqueName() {
    return std::make_shared<InMemoryPasteboard>("Tovrelle-" + newUUIDString());
}

} // namespace platform
