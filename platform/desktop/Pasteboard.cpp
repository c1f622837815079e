#include "platform/desktop/Pasteboard.h"

#include "platform/base/UUID.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

using Shared = SharedService<Pasteboard, InMemoryPasteboard>;

} // namespace

std::vector<PasteboardItem> Pasteboard::pasteboardItemsAtChangeCount(std::int64_t changeCount,
                                                                     ErrorInfo* error) {
    // A read here can't be overtaken: other applications change the contents between calls.
    if (this->changeCount() != changeCount) {
        ErrorInfo::set(error, errorDomain, superseded,
                       "The pasteboard's contents changed before they could be read");
        return {};
    }
    return pasteboardItems(error);
}

ObserverToken Pasteboard::addChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(changeObserversMutex_);
    const std::uint64_t id = ++lastChangeObserver_;
    changeObservers_.emplace(id, std::move(observer));
    return ObserverToken([this, id] {
        std::lock_guard lock(changeObserversMutex_);
        changeObservers_.erase(id);
    });
}

void Pasteboard::announceChange() {
    // Held while the observers run, so that a removed one is never running.
    std::lock_guard lock(changeObserversMutex_);
    for (const auto& [id, observer] : changeObservers_)
        observer();
}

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
