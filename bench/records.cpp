// Clipping records, written and read with the verifier on: 10,000 clippings of 1 KB of
// text, and 100 clippings of a 1 MB image kept in the store (not in a cache file), so the
// bytes go through the record. Reading makes a new clipping in a fresh context each time.
// Counters: records and record bytes per second.

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsDeserializer.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsSerializer.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace platform::store;

struct Kind {
    const char* type;
    std::size_t dataSize;
    int count;
};
constexpr Kind kinds[] = {{"public.utf8-plain-text", 1024, 10'000}, {"public.png", 1 << 20, 100}};

// The clippings of one kind in an in-memory store, and their records.
struct Clippings {
    explicit Clippings(const Kind& kind) {
        platform::RunLoop::setMain(loop);
        store = Store::openInMemory(pasteboardModel(), nullptr);
        if (!store) throw std::runtime_error("can't open a store in memory");
        context = Context::create(store, ConcurrencyType::mainQueue);
        for (int index = 0; index < kind.count; ++index) {
            std::vector<std::uint8_t> bytes(kind.dataSize, std::uint8_t('a' + index % 26));
            auto clipping = PasteboardContents::createWithTypesAndData(
                {PasteboardContentsItemTypeAndData::pasteboardEntry(
                    kind.type, platform::Data(std::move(bytes)))},
                *context);
            clipping->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + index));
            clipping->setRankInList(-1'700'000'000 - index);
            objects.push_back(clipping);
        }
        if (!context->save()) throw std::runtime_error("can't save the clippings");
        OV::PasteboardContentsSerializer serializer(nullptr);
        for (auto& clipping : objects)
            records.push_back(serializer.serializeObject(*clipping));
        for (auto& record : records)
            recordBytes += record->length();
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<Store> store;
    std::shared_ptr<Context> context;
    std::vector<std::shared_ptr<PasteboardContents>> objects;
    std::vector<std::unique_ptr<OV::FlatBuffer>> records;
    std::size_t recordBytes = 0;
};

void count(benchmark::State& state, const Clippings& clippings) {
    state.SetItemsProcessed(std::int64_t(state.iterations() * clippings.records.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * clippings.recordBytes));
}

void BM_Serialize(benchmark::State& state) {
    Clippings clippings(kinds[state.range(0)]);
    OV::PasteboardContentsSerializer serializer(nullptr);
    for (auto _ : state)
        for (auto& clipping : clippings.objects)
            benchmark::DoNotOptimize(serializer.serializeObject(*clipping));
    count(state, clippings);
}

void BM_Deserialize(benchmark::State& state) {
    Clippings clippings(kinds[state.range(0)]);
    for (auto _ : state) {
        auto context = Context::create(clippings.store, ConcurrencyType::mainQueue);
        OV::PasteboardContentsDeserializer reader(*context);
        for (auto& record : clippings.records)
            benchmark::DoNotOptimize(reader.deserializeObject(*record, nullptr));
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    count(state, clippings);
}

// Argument 0: 10,000 clippings of 1 KB text; 1: 100 clippings of a 1 MB image.
BENCHMARK(BM_Serialize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deserialize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
