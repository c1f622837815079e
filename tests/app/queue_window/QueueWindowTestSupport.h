#pragma once

// A queue of a scratch store with text, image and file clippings, a cache loader that
// builds caches at once, and a QueueMgr stand-in that resolves rows to clippings when it
// is called, as the real one does.

#include "app/queue_window/QueueWindow.h"
#include "capture/queue/PasteboardContentsQueue.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/text/UniformTypes.h"
#include "tests/app/AppTestSupport.h"
#include "tests/capture/QueueTestSupport.h"

#include <QCoreApplication>
#include <string>
#include <vector>

// Records what the window asks; deletes like the queue manager: the arranged objects at
// the rows, then a save.
class RecordingQueueActions : public QueueWindowActions {
public:
    explicit RecordingQueueActions(std::shared_ptr<PasteboardContentsQueue> queue)
        : queue_(std::move(queue)) {}

    void pasteContentsAtIndexSet(const platform::IndexSet& indexes,
                                 std::function<void()>) override {
        std::vector<std::string> names;
        for (std::size_t row : indexes)
            names.push_back(queue_->arrangedObjectsArray().at(row)->name().value_or("-"));
        pasted.push_back(names);
    }
    void deleteContentsAtIndexSet(const platform::IndexSet& indexes) override {
        deletedWhileQueueChangeDisabled.push_back(disablesQueueChange);
        const auto clippings = queue_->arrangedObjectsArray();
        auto* context = clippings.front()->context();
        for (std::size_t row : indexes)
            context->deleteObject(clippings.at(row));
        saveOrError(*context, "test");
    }
    void clearQueue() override {
        ++clearings;
        const auto clippings = queue_->arrangedObjectsArray();
        if (clippings.empty()) return;
        auto* context = clippings.front()->context();
        for (const auto& clipping : clippings)
            context->deleteObject(clipping);
        saveOrError(*context, "test");
    }
    void setDisablesQueueChange(bool disables) override { disablesQueueChange = disables; }

    std::vector<std::vector<std::string>> pasted;
    std::vector<bool> deletedWhileQueueChangeDisabled;
    bool disablesQueueChange = false;
    int clearings = 0;

private:
    std::shared_ptr<PasteboardContentsQueue> queue_;
};

class QueueWindowTest : public QueueStoreTest {
protected:
    // A clipping named `name` of one item per entry list, ranked `rank` (higher goes first).
    std::shared_ptr<PasteboardContents> clipping(const std::string& name, double created,
                                                 std::vector<TADs> items) {
        auto made = insertClipping(context(), items.empty() ? TADs{} : items.front());
        for (std::size_t i = 1; i < items.size(); ++i) {
            auto item =
                context().insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
            item->setTypesAndData(items[i]);
            made->itemsWrapper()->appendItem(item);
        }
        made->itemsWrapper()->refreshOtherPropertiesAfterChangingItems();
        made->setName(name);
        made->setCreationDate(platform::Date::fromSecondsSince1970(created));
        return made;
    }
    std::shared_ptr<PasteboardContents> text(const std::string& name, double created,
                                             const std::string& string) {
        return clipping(name, created,
                        {{dataEntry(std::string(platform::kUTTypeUTF8PlainText),
                                    platform::Data::fromString(string))}});
    }
    std::shared_ptr<PasteboardContents> image(const std::string& name, double created, int width,
                                              int height) {
        return clipping(name, created, {{dataEntry("public.png", pngOfSize(width, height))}});
    }

    std::vector<std::string> arranged() const { return namesOf(queue->arrangedObjectsArray()); }

    // The window over the queue, its caches built on the main loop.
    std::unique_ptr<QueueWindow> makeWindow() {
        auto window = std::make_unique<QueueWindow>(queue, actions, loader, *defaults);
        return window;
    }

    // The window shown (at `size` when one is given), every row's cache built and its table
    // laid out: what a person sees once the window has settled.
    std::unique_ptr<QueueWindow> shownWindow(int width = 0, int height = 0) {
        auto window = makeWindow();
        if (width > 0) window->resize(width, height);
        window->show();
        loadCaches(*window);
        // A paint tells the rows near the view, which take their own heights.
        window->grab();
        window->queueView().doItemsLayout();
        return window;
    }

    // The window shown at `width`x`height`, each row near the view building its cache on the
    // main loop when the view asks for it, after `rounds` rounds of the window's events, a
    // paint and a second of the loop.
    std::unique_ptr<QueueWindow> shownBuildingCachesAsAsked(int width, int height, int rounds) {
        auto window = makeWindow();
        window->resize(width, height);
        window->show();
        window->queueView().rowDelegate().setLoadsInBackground(false);
        runWindow(*window, rounds);
        return window;
    }

    // Rounds of the window's events, a paint (which asks for the rows near the view) and a
    // second of the main loop.
    void runWindow(QueueWindow& window, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            QCoreApplication::processEvents();
            window.grab();
            loop->advance(1.0);
        }
    }

    // The events due, the main loop's work, and the caches loading in the background, a few
    // rounds over.
    void settleWithLoads() {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::processEvents();
            loop->runUntil([&] { return loader->loadingCount() == 0; }, 10);
            QCoreApplication::processEvents();
            loop->runPending();
        }
    }

    // Builds every row's cache (loads end on the main loop).
    void loadCaches(QueueWindow& window) {
        for (const auto& each : queue->arrangedObjectsArray())
            loader->loadCacheForContents(each, window.queueView().rowDelegate().cacheLimit(), false,
                                         {});
        loop->runPending();
    }

    std::shared_ptr<PasteboardContentsQueue> queue = PasteboardContentsQueue::create();
    std::shared_ptr<RecordingQueueActions> actions = std::make_shared<RecordingQueueActions>(queue);
    std::shared_ptr<PasteboardContentsCacheLoader> loader = PasteboardContentsCacheLoader::create();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
};
