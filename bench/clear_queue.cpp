// Clear Queue of 10,000 and 100,000 clippings, each with its wrapper and item, in a store
// file under the temporary directory, with the queue fetched as the window shows it.
//
// BM_ClearQueueOnTheMainThread: the former way, every clipping deleted in the main context
// and saved there; the main thread is blocked for all of it.
// BM_ClearQueueInTheBackground: the queue hides its clippings and the clearing deletes them
// in batches on its own thread, each saved batch merged into the main context on the main
// loop. "main_ms" is the main thread's call (the window is empty when it returns);
// "total_ms" runs until the last batch is merged; "merge_ms" is the main loop's time spent
// merging, spread over the batches, and "longest_merge_ms" the longest stretch of it. The figures
// are those counters; the time column also holds the store's closing.

#include "capture/queue/PasteboardContentsQueue.h"
#include "capture/queue/PasteboardContentsSortOrders.h"
#include "capture/queue/QueueClearing.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemTypeAndData.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using platform::store::ConcurrencyType;
using platform::store::Context;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct World {
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<Context> context;
    std::shared_ptr<PasteboardContentsQueue> queue = PasteboardContentsQueue::create();

    explicit World(int count) {
        platform::RunLoop::setMain(loop);
        const auto folder = std::filesystem::temp_directory_path() / "tovrelle-bench-clear-queue";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        platform::ErrorInfo error;
        store = platform::store::Store::openSQLite(
            pasteboardModel(), (folder / "Pasteboard.storedata").string(), &error);
        if (!store) throw std::runtime_error(error.logText());
        context = Context::create(store, ConcurrencyType::mainQueue);
        for (int i = 0; i < count; ++i) {
            auto clipping = context->insert<PasteboardContents>(PasteboardContents::entityName);
            clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'600'000'000 + i));
            clipping->setRankInList(
                PasteboardContents::rankForCreationDate(clipping->creationDate()));
            auto wrapper = context->insert<PasteboardContentsItemsWrapper>(
                PasteboardContentsItemsWrapper::entityName);
            auto item = context->insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
            item->setTypesAndData({textEntry("clipping " + std::to_string(i))});
            wrapper->insertObject("items", item);
            wrapper->setString("clipping " + std::to_string(i));
            clipping->setItemsWrapper(wrapper);
        }
        if (!context->save(&error)) throw std::runtime_error(error.logText());
        context->reset();
        queue->setSortDescriptors(pasteboardContentsSortDescriptors(POSortTag::manual, true));
        queue->syncWithMOC(context);
    }
    ~World() { platform::RunLoop::setMain(nullptr); }

    static PasteboardContentsItemTypeAndData textEntry(const std::string& text) {
        return PasteboardContentsItemTypeAndData::pasteboardEntry("public.utf8-plain-text",
                                                                  platform::Data::fromString(text));
    }
};

void BM_ClearQueueOnTheMainThread(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World w(int(state.range(0)));
        state.ResumeTiming();
        const auto start = Clock::now();
        for (const auto& clipping : w.queue->arrangedObjectsArray())
            w.context->deleteObject(clipping);
        saveOrError(*w.context, "bench");
        w.context->processPendingChanges();
        state.counters["main_ms"] = msSince(start);
        if (!w.queue->arrangedObjectsArray().empty()) state.SkipWithError("not empty");
    }
}
BENCHMARK(BM_ClearQueueOnTheMainThread)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ClearQueueInTheBackground(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World w(int(state.range(0)));
        QueueClearing clearing(w.context);
        state.ResumeTiming();
        const auto start = Clock::now();
        // What QueueMgr::clearQueue does on the main thread.
        const auto clippings = w.queue->arrangedObjectsArray();
        w.queue->hideContents(clippings);
        QueueClearing::IDs ids;
        ids.reserve(clippings.size());
        for (const auto& clipping : clippings)
            ids.push_back(clipping->objectID());
        clearing.start(std::move(ids), {});
        state.counters["main_ms"] = msSince(start);
        if (!w.queue->arrangedObjectsArray().empty()) state.SkipWithError("not empty at once");
        double merging = 0, longest = 0;
        while (clearing.running() != 0) {
            w.loop->runUntil([&] { return true; }, 0.001);
            const auto merge = Clock::now();
            w.loop->runPending();
            const double slice = msSince(merge);
            merging += slice;
            longest = std::max(longest, slice);
        }
        state.counters["longest_merge_ms"] = longest;
        state.counters["total_ms"] = msSince(start);
        state.counters["merge_ms"] = merging;
        if (countAllOfEntity(*w.context, PasteboardContents::entityName) != std::size_t(0))
            state.SkipWithError("clippings left");
    }
}
BENCHMARK(BM_ClearQueueInTheBackground)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
