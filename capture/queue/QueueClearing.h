#pragma once

#include "platform/base/DispatchQueue.h"
#include "platform/store/ObjectID.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace platform::store {
class Context;
}

// Deletes saved clippings off the main thread: the clearing of the queue. The clippings go
// batchSize at a time, each batch deleted as deleteObject() would (their wrappers and items
// with them, source applications left without clippings, the cache files after the save)
// and saved in one transaction of its own, so that a quit or a crash leaves each batch
// wholly deleted or wholly kept, never half a clipping. Each saved batch is merged into the
// main context on the main queue (its objects die there, the fetched-results controllers
// see them gone), and the sync change logger logs it as the user's change
// (setSavesUserChanges()).
//
//     auto clearing = QueueClearing::create(mainContext);
//     clearing->start(ids, [](std::vector<ObjectID> kept) { ... });   // on the main queue
//
// The work runs on a serial queue of its own, on a confined context of the store; work
// put on queue() before start() runs first (tests hold the clearing that way).
class QueueClearing {
public:
    using IDs = std::vector<platform::store::ObjectID>;
    static constexpr std::size_t batchSize = 1000;

    explicit QueueClearing(std::shared_ptr<platform::store::Context> mainContext);
    // Stops after the batch under way and waits for it (at quit): the rest stays.
    ~QueueClearing();
    QueueClearing(const QueueClearing&) = delete;
    QueueClearing& operator=(const QueueClearing&) = delete;

    // Deletes the objects of the ids, on the main thread only. `finished` runs on the main
    // queue after the last batch was merged, with the ids of the batches whose save failed
    // (their clippings stay).
    void start(IDs ids, std::function<void(IDs kept)> finished);
    // How many clearings are under way.
    std::size_t running() const { return running_; }
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }
    // Waits until the work put on the queue so far has run (tests, benchmarks).
    void waitUntilIdle() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    std::size_t running_ = 0;
};
