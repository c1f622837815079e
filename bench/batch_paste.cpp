// What a batch paste of 100 text clippings of 1 KB each costs when they are written at once:
// joining them into one clipping with the separator, writing it to the pasteboard, and the
// paste step. On the in-memory pasteboard with fake key events and workspace, the store in
// memory, the main run loop on virtual time. CPU time per batch.

#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/PasteboardContentsBatchPaster.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardModel.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/InMemoryPasteboard.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void BM_BatchPasteJoined100Texts1KB(benchmark::State& state) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    auto defaults = platform::UserDefaults::inMemory();
    platform::UserDefaults::setStandard(defaults);
    auto keys = std::make_shared<platform::FakeKeyEvents>();
    platform::KeyEvents::setShared(keys);
    auto workspace = std::make_shared<platform::FakeWorkspace>();
    workspace->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", "", 1}});
    workspace->bringToFront(0);
    platform::Workspace::setShared(workspace);
    auto pasteboard = std::make_shared<platform::InMemoryPasteboard>();

    {
        const auto store = platform::store::Store::openInMemory(pasteboardModel());
        const auto context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
        OV::DesktopClipboard clipboard(pasteboard, 0.33);
        const auto recorder = PasteboardRecorder::create(clipboard, context);
        recorder->contentsTransformer()->setInsertsSeparator(true);
        recorder->contentsTransformer()->setSeparatorText("\n");
        const auto paster = PasteboardContentsBatchPaster::create();
        paster->setRecorder(recorder);
        paster->setPasteHelperURLScheme(PasteHelper::URLScheme());
        defaults->set("BatchPastingDelay", 0.0); // joined

        PasteboardContents::Clippings batch;
        for (int i = 0; i < 100; ++i) {
            platform::PasteboardItem item;
            item.setDataForType(platform::Data::fromString(std::string(1024, char('a' + i % 26))),
                                "public.utf8-plain-text");
            batch.push_back(PasteboardContents::createWithItems({item}, *context));
        }
        context->save();
        const auto rows = platform::IndexSet::range(0, batch.size());

        for (auto _ : state) {
            bool done = false;
            paster->pasteBatch(batch, rows, [&done](bool) { done = true; });
            loop->runPending();
            keys->clearEvents();
            if (!done) state.SkipWithError("the batch didn't complete");
        }
        // One write of the joined text: 100 texts and 99 separators.
        const auto items = pasteboard->pasteboardItems();
        if (items.empty() ||
            items[0].dataForType("public.utf8-plain-text")->size() != 100 * 1024 + 99)
            state.SkipWithError("the joined clipping wasn't written");
        state.SetItemsProcessed(state.iterations() * std::int64_t(batch.size()));
    }

    platform::Workspace::setShared(nullptr);
    platform::KeyEvents::setShared(nullptr);
    platform::UserDefaults::setStandard(nullptr);
    platform::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_BatchPasteJoined100Texts1KB)->Unit(benchmark::kMillisecond);

} // namespace
