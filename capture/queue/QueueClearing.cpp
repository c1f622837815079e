#include "capture/queue/QueueClearing.h"

#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/SavedChangesMerge.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectChanges.h"

#include <algorithm>

using platform::store::Context;
using platform::store::ObjectChanges;

struct QueueClearing::Shared {
    std::weak_ptr<Context> main;
    std::shared_ptr<Context> context; // confined: used on the clearing's queue only
    std::atomic<bool> stopping{false};
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // the QueueClearing
};

QueueClearing::QueueClearing(std::shared_ptr<Context> mainContext)
    : shared_(std::make_shared<Shared>()),
      queue_(platform::DispatchQueue::serial("tovrelle.queue-clearing")) {
    shared_->main = mainContext;
    shared_->context = Context::create(mainContext->store().shared_from_this(),
                                       platform::store::ConcurrencyType::confined, "QueueClearing");
    setSavesUserChanges(*shared_->context);
}

QueueClearing::~QueueClearing() {
    *shared_->alive = false;
    shared_->stopping = true;
    // The batch under way ends with its save; the serial queue is joined as it goes.
    queue_.reset();
}

void QueueClearing::waitUntilIdle() const {
    queue_->sync([] {});
}

void QueueClearing::start(IDs ids, std::function<void(IDs kept)> finished) {
    ++running_;
    // Counted down on the main queue, only while this object lives.
    auto done = [this, alive = shared_->alive, finished = std::move(finished)](IDs kept) {
        if (!*alive) return;
        --running_;
        if (finished) finished(std::move(kept));
    };
    queue_->async([shared = shared_, ids = std::move(ids), done = std::move(done)] {
        Context& context = *shared->context;
        IDs kept;
        for (std::size_t first = 0; first < ids.size(); first += batchSize) {
            const std::size_t end = std::min(ids.size(), first + batchSize);
            if (shared->stopping) {
                kept.insert(kept.end(), ids.begin() + std::ptrdiff_t(first), ids.end());
                break;
            }
            for (std::size_t index = first; index < end; ++index)
                if (auto object = context.objectWithID(ids[index])) context.deleteObject(object);
            // The merge into the main context waits for its turn on the main queue; only the
            // ids of the save's objects are read there.
            ObjectChanges saved;
            auto token =
                context.addDidSaveObserver([&](const ObjectChanges& changes) { saved = changes; });
            if (saveOrError(context, "Can't save the clearing of the queue")) {
                kept.insert(kept.end(), ids.begin() + std::ptrdiff_t(first),
                            ids.begin() + std::ptrdiff_t(end));
                resetAll(context);
                continue;
            }
            token.reset();
            platform::DispatchQueue::main().async([main = shared->main, saved = std::move(saved)] {
                if (auto target = main.lock()) mergeSavedChanges(saved, target, nullptr);
            });
        }
        platform::DispatchQueue::main().async(
            [done, kept = std::move(kept)]() mutable { done(std::move(kept)); });
    });
}
