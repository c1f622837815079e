// The queue at 100,000 clippings: how long the queue takes to follow one new clipping and
// one deleted clipping, to take a new sort order (a fetch of everything), and to take a drag
// of 50 rows (re-ranking, the save, and the sorter's rearrangement), with the number of
// clippings the drag wrote.
//
// Clippings are a minute apart, as copies made by hand are at the least; their ranks, minus
// their creation times, are so 60 apart. The store is built anew for each run (the drags
// save into it), in a folder under the temporary directory.

#include "capture/queue/PORanks.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/PasteboardContentsQueueSorter.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using platform::store::ConcurrencyType;
using platform::store::Context;

constexpr int clippingCount = 100000;
constexpr double spacing = 60;
constexpr double firstCreated = 1'600'000'000;

std::filesystem::path storeFile() {
    return std::filesystem::temp_directory_path() / "tovrelle-bench-queue-1" /
           "Pasteboard.storedata";
}

std::shared_ptr<PasteboardContents> insertClipping(Context& context, double created,
                                                   const std::string& text) {
    auto clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
    clipping->setCreationDate(platform::Date::fromSecondsSince1970(created));
    clipping->setRankInList(PasteboardContents::rankForCreationDate(clipping->creationDate()));
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    wrapper->setString(text);
    clipping->setItemsWrapper(wrapper);
    return clipping;
}

// The queue over the store, made once for all benchmarks.
struct World {
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<Context> context;
    std::shared_ptr<PasteboardContentsQueue> queue = PasteboardContentsQueue::create();
    std::shared_ptr<PasteboardContentsQueueSorter> sorter;

    World() {
        platform::RunLoop::setMain(loop);
        std::filesystem::remove_all(storeFile().parent_path());
        std::filesystem::create_directories(storeFile().parent_path());
        platform::ErrorInfo error;
        store = platform::store::Store::openSQLite(pasteboardModel(), storeFile().string(), &error);
        if (!store) throw std::runtime_error(error.logText());
        context = Context::create(store, ConcurrencyType::confined);
        for (int i = 0; i < clippingCount; ++i)
            insertClipping(*context, firstCreated + i * spacing, "clipping " + std::to_string(i));
        if (!context->save(&error)) throw std::runtime_error(error.logText());
        queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
        queue->syncWithMOC(context);
        sorter = PasteboardContentsQueueSorter::create(
            queue,
            [] {
                SortedKeyPaths keys;
                addSortedPasteboardContentsKeyPaths(POSortTag::manual, keys);
                return keys;
            },
            [] { return true; });
    }
};

World& world() {
    static World instance;
    return instance;
}

void BM_QueueFollowsOneNewClipping(benchmark::State& state) {
    World& w = world();
    double created = firstCreated + clippingCount * spacing;
    for (auto _ : state) {
        state.PauseTiming();
        auto clipping = insertClipping(*w.context, created += spacing, "new");
        state.ResumeTiming();
        w.context->processPendingChanges(); // the queue inserts one row
        state.PauseTiming();
        if (w.queue->arrangedObjectsArray().back() != clipping) state.SkipWithError("not last");
        w.context->deleteObject(clipping);
        w.context->processPendingChanges();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(w.queue->arrangedObjectsArray().size());
}
BENCHMARK(BM_QueueFollowsOneNewClipping)->Unit(benchmark::kMillisecond);

void BM_QueueFollowsOneDeletedClipping(benchmark::State& state) {
    World& w = world();
    double created = firstCreated + clippingCount * spacing;
    for (auto _ : state) {
        state.PauseTiming();
        auto clipping = insertClipping(*w.context, created += spacing, "new");
        w.context->processPendingChanges();
        state.ResumeTiming();
        w.context->deleteObject(clipping);
        w.context->processPendingChanges(); // the queue removes one row
        state.PauseTiming();
        if (w.queue->arrangedObjectsArray().back() == clipping) state.SkipWithError("still there");
        state.ResumeTiming();
    }
    state.counters["rows"] = double(w.queue->arrangedObjectsArray().size());
}
BENCHMARK(BM_QueueFollowsOneDeletedClipping)->Unit(benchmark::kMillisecond);

void BM_QueueTakesANewSortOrder(benchmark::State& state) {
    World& w = world();
    bool newestFirst = false;
    for (auto _ : state) {
        newestFirst = !newestFirst;
        w.queue->setSortDescriptors(pasteboardContentsSortDescriptors(
            newestFirst ? POSortTag::newItemsOnTop : POSortTag::manual, !newestFirst));
    }
    w.queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
}
BENCHMARK(BM_QueueTakesANewSortOrder)->Unit(benchmark::kMillisecond);

// 50 rows from all over the queue dropped together near its top, then saved and put in
// place by the sorter. Each drag starts from the ranks the clippings were made with.
void BM_DragOfFiftyRows(benchmark::State& state) {
    World& w = world();
    auto defaults = platform::UserDefaults::inMemory();
    std::size_t written = 0, drags = 0;
    for (auto _ : state) {
        const auto& arranged = w.queue->arrangedObjectsArray();
        platform::IndexSet moved;
        for (std::size_t row = 100 + drags % 7; moved.count() < 50; row += 1999)
            moved.add(row);
        if (!rerankPOsBeforeMoving(
                arranged, moved, [&]() -> auto& { return arranged; }, 10 + drags % 5, true, false,
                *defaults))
            state.SkipWithError("the drop was refused");
        const auto changed = w.context->updatedObjects();
        written += changed.size();
        if (saveOrError(*w.context, "bench")) state.SkipWithError("not saved");
        ++drags;

        state.PauseTiming();
        for (const auto& object : changed) {
            auto& clipping = static_cast<PasteboardContents&>(*object);
            clipping.setRankInList(
                PasteboardContents::rankForCreationDate(clipping.creationDate()));
        }
        if (saveOrError(*w.context, "bench")) state.SkipWithError("not restored");
        state.ResumeTiming();
    }
    state.counters["rows_written_per_drag"] = double(written) / double(drags);
}
BENCHMARK(BM_DragOfFiftyRows)->Unit(benchmark::kMillisecond);

} // namespace
