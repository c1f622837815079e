#include "platform/desktop/Pasteboard.h"

#include "platform/base/RunLoop.h"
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
        setSuperseded(error);
        return {};
    }
    return pasteboardItems(error);
}

void Pasteboard::readAtChangeCount(std::int64_t changeCount, ReadScope scope,
                                   std::function<void(Reading)> done) {
    // Contents kept in this process answer at once; the answer still comes later, as a
    // desktop's does, and the contents are those of the time it comes.
    RunLoop::main().post([weak = weak_from_this(), changeCount, scope, done = std::move(done)] {
        Reading reading;
        const auto self = weak.lock();
        if (!self)
            ErrorInfo::set(&reading.error, errorDomain, unavailable, "The pasteboard is gone");
        else if (scope == ReadScope::items)
            reading.items = self->pasteboardItemsAtChangeCount(changeCount, &reading.error);
        else if (self->changeCount() != changeCount)
            setSuperseded(&reading.error);
        else
            reading.types = self->types(&reading.error);
        done(std::move(reading));
    });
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

void Pasteboard::setSuperseded(ErrorInfo* error) {
    ErrorInfo::set(error, errorDomain, superseded,
                   "The clipboard's contents changed before they could be read");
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
