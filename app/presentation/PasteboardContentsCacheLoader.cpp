/*
 * Builds PasteboardContentsCache values for clippings, either on the caller's thread or in the
 * background in a private store context, and hands each result back on the clipping's own context.
 * loadCacheForContents counts each load against the clipping's local ID, runs createCacheFor
 * through process(), then stores the cache and the failure flag on the clipping and ends the
 * count. createCacheFor picks its reads by presentation type. When previous failures are skipped,
 * it marks the clipping before decoding and clears the mark after, so a crash mid-decode leaves
 * the mark, and the next run's crashMarksFor turns it into a lasting failure in the defaults.
 * Background work goes through a RunQueueScheduler when one was made, else straight to the run
 * queue.
 */
#include "app/presentation/PasteboardContentsCacheLoader.h"

#include "app/presentation/PasteboardContentsPresentationType.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/Log.h"
#include "model/Kinds.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

using platform::Size;

const std::shared_ptr<const PasteboardContentsCacheLimit>&
PasteboardContentsCacheLimit::maxLimit() {
    // A default-constructed limit, built once and shared; every read uses it when a caller passes
    // no limit.
    static const auto limit = std::make_shared<const PasteboardContentsCacheLimit>();
    return limit;
}

std::shared_ptr<PasteboardContentsCacheLoader> PasteboardContentsCacheLoader::create() {
    // No scheduler is made here, so process() sends background work straight to the run queue.
    std::shared_ptr<PasteboardContentsCacheLoader> loader(new PasteboardContentsCacheLoader());
    // The global queue lives for good; the run queue only refers to it.
    loader->queue_ =
        std::make_unique<OV::Async::DispatchRunQueue>(std::shared_ptr<platform::DispatchQueue>(
            &platform::DispatchQueue::global(), [](platform::DispatchQueue*) {}));
    return loader;
}

std::shared_ptr<PasteboardContentsCacheLoader>
PasteboardContentsCacheLoader::createForQueueWindow() {
    auto loader = create();
    loader->setSkipsPreviousFailures(true);
    return loader;
}

std::shared_ptr<PasteboardContentsCacheLoader>
PasteboardContentsCacheLoader::create(std::uint32_t maxConcurrentCount, Selector selectAndRunNext) {
    auto loader = create();
    // With a count of 1 the global queue is replaced by a serial queue of the loader's own, named
    // after the loader's address so that each loader's queue has a distinct name.
    if (maxConcurrentCount == 1) {
        char name[64];
        std::snprintf(name, sizeof name, "POCacheLoader_%p", static_cast<void*>(loader.get()));
        loader->queue_ = OV::Async::DispatchRunQueue::create(name);
    }
    loader->scheduler_ = std::make_unique<OV::Async::RunQueueScheduler>(
        loader->queue_.get(), maxConcurrentCount, std::move(selectAndRunNext));
    return loader;
}

PasteboardContentsCacheLoader::~PasteboardContentsCacheLoader() {
    // The scheduler holds the raw queue pointer it was given, so it goes first.
    scheduler_.reset();
    queue_.reset();
}

platform::UserDefaults& PasteboardContentsCacheLoader::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

bool PasteboardContentsCacheLoader::isLoadingCacheFor(const std::string& localID) const {
    std::lock_guard lock(loadingMutex_);
    // loading_ holds how many loads of each local ID are under way; an ID is present only while
    // that count is above zero.
    return loading_.count(localID) > 0;
}

std::size_t PasteboardContentsCacheLoader::loadingCount() const {
    std::lock_guard lock(loadingMutex_);
    std::size_t count = 0;
    for (const auto& [id, loads] : loading_)
        count += static_cast<std::size_t>(loads);
    return count;
}

void PasteboardContentsCacheLoader::endLoading(const std::string& localID) {
    std::lock_guard lock(loadingMutex_);
    auto found = loading_.find(localID);
    // An unknown ID is ignored; a count that reaches zero or below removes the entry.
    if (found != loading_.end() && --found->second <= 0) loading_.erase(found);
}

std::shared_ptr<platform::CrashMarks>
PasteboardContentsCacheLoader::crashMarksFor(platform::UserDefaults& defaults) {
    // The state path is preferred over the settings path; its extension is replaced, so
    // "prefs.plist" gives "prefs.cache-marks". With both paths empty the marks are opened at an
    // empty path.
    std::string path = defaults.statePath().empty() ? defaults.path() : defaults.statePath();
    if (!path.empty())
        path = std::filesystem::path(path).replace_extension(".cache-marks").string();
    auto marks = platform::CrashMarks::atPath(path);
    // Clippings whose building the last run never finished: kept with the settings' state
    // for good (a write only after such a run), then gone from the marks file.
    static std::mutex moving;
    std::lock_guard lock(moving);
    const auto leftOver = marks->leftOver();
    if (leftOver.empty()) return marks;
    for (const auto& localID : leftOver) {
        OV::logMessage("The last run ended while building the display of clipping %s: it "
                       "is no longer shown",
                       localID.c_str());
        // The failure marker is stored under the clipping's local ID, which is the key that
        // createCacheFor tests.
        defaults.set(localID, failureMarker);
    }
    marks->clearLeftOver();
    return marks;
}

void PasteboardContentsCacheLoader::createCacheFor(PasteboardContents& clipping,
                                                   const PasteboardContentsCacheLimit* limit,
                                                   const void* traits, bool skipIfFailedBefore,
                                                   const CacheHandler& andDo,
                                                   platform::UserDefaults& defaults) {
    // The shared maximum limit stands in for a missing one.
    if (!limit) limit = PasteboardContentsCacheLimit::maxLimit().get();
    const std::string marker = clipping.localID();
    std::shared_ptr<platform::CrashMarks> marks;
    std::optional<std::size_t> slot;
    if (skipIfFailedBefore) {
        marks = crashMarksFor(defaults);
        // A clipping that failed before gets a null cache at once, and none of its contents are
        // read.
        if (defaults.stringForKey(marker) == failureMarker) return andDo(nullptr);
        // On disk before decoding starts: should decoding kill the program, the mark stays.
        slot = marks->set(marker);
        // Where the marks file can't take it, the settings' state keeps the mark.
        if (!slot) defaults.set(marker, failureMarker);
    }
    auto wrapper = clipping.itemsWrapper();
    // Taken before any read, so that complete() can return items that were faults to that state
    // once the reads have loaded them.
    const bool wasFault = wrapper && wrapper->isFault();

    auto cache = std::make_shared<PasteboardContentsCache>();
    cache->setDecodeLimits(limit->decodeLimits);
    // These three reads run for every presentation type, video included.
    cache->readWebURLInContents(clipping);
    cache->readDataLengthInContents(clipping);
    const std::uint64_t kinds = cache->kindsOfContents(clipping);

    // Captures by reference and runs once, at the end of this call.
    auto complete = [&] {
        if (wasFault) clipping.turnItemsIntoFaults();
        // The caller's handler (the loader's transform of the cache) is guarded too.
        andDo(cache);
        // The mark is cleared only after the handler returns, so a crash in the loader's transform
        // also leaves it.
        if (!skipIfFailedBefore) return;
        if (slot)
            marks->clear(*slot);
        else
            defaults.removeObject(marker);
    };
    switch (presentationTypeOfKinds(kinds)) {
    case PresentationType::text:
        cache->readTextInContents(clipping, limit->maxTextLength);
        break;
    case PresentationType::image: {
        // A word processor's text with a picture in it, offered beside that picture: the
        // row is the text, with the picture where it stands.
        if ((kinds & Kinds::text) &&
            cache->readTextWithPicturesInContents(clipping, limit->maxTextLength))
            break;
        if (kinds & Kinds::drawing) {
            // Never larger than a screen; this desktop renders no drawings, so the image
            // entries answer below.
            const Size screen{4096, 4096};
            // Each side is capped separately: a maximum of 8000 × 3000 gives 4096 × 3000.
            const Size size{std::min(limit->maxImageSize.width, screen.width),
                            std::min(limit->maxImageSize.height, screen.height)};
            if (!cache->readDrawingAsImageInPO(clipping, size, traits).isNull()) break;
        }
        cache->readImageInPO(clipping, limit->maxImageSize, limit->nonFileBasedOnly,
                             [&](bool made) {
                                 // The quasi image is read only when no image was made; an entry
                                 // left undecoded counts as made, so it stops this too.
                                 if (!made)
                                     cache->readQuasiImageInPO(clipping, limit->maxImageSize,
                                                               limit->nonFileBasedOnly, {});
                             });
        break;
    }
    case PresentationType::file:
        // The order matters: the resolved URL needs the stored one, the thumbnail needs the
        // resolved one, and the name helpers need the full text, which UINT64_MAX leaves
        // unshortened.
        cache->readIcnsInContents(clipping, limit->maxIcnsSize);
        cache->readFileURLInPO(clipping);
        cache->readResolvedFileURLInPO(clipping);
        cache->readTextInContents(clipping, UINT64_MAX);
        cache->loadFileURLAsImage(limit->maxImageSize, {});
        break;
    case PresentationType::link:
        cache->readLinkInContents(clipping, limit->maxTextLength);
        break;
    case PresentationType::pdf:
        cache->readPDFInContents(clipping, limit->pdfThumbnailOnly, limit->nonFileBasedOnly,
                                 limit->maxImageSize);
        break;
    case PresentationType::otherTypes:
        // HTML alone is shown as its text.
        cache->readTextInContents(clipping, limit->maxTextLength);
        break;
    case PresentationType::video:
        break;
    }
    complete();
}

void PasteboardContentsCacheLoader::process(const std::shared_ptr<PasteboardContents>& clipping,
                                            bool background, Action action) {
    // In the foreground the action gets the caller's own clipping on the caller's thread.
    if (!background) return action(clipping);
    // Only the object ID and the store cross to the background; the clipping itself is looked up
    // again in a context made on that thread.
    const platform::store::ObjectID id = clipping->objectID();
    platform::store::Context* context = clipping->context();
    std::shared_ptr<platform::store::Store> store =
        context ? context->store().shared_from_this() : nullptr;
    auto work = [id, store, action = std::move(action)] {
        std::shared_ptr<PasteboardContents> object;
        // A context of the load's own, used on this thread only.
        std::shared_ptr<platform::store::Context> own =
            store ? platform::store::Context::create(
                        store, platform::store::ConcurrencyType::confined, "POCacheLoader")
                  : nullptr;
        if (own) {
            try {
                object = std::dynamic_pointer_cast<PasteboardContents>(own->existingObject(id));
            } catch (const std::exception& exception) {
                OV::logMessage(
                    "Ignored exception occurred when getting existing contents object with "
                    "object ID %s: %s",
                    id.uriRepresentation().c_str(), exception.what());
            }
        }
        // Without a store, or after an exception, the action gets null, which loadCacheForContents
        // reports as a failed load.
        action(object);
    };
    // The work runs on the run queue with no limit on how many run at once.
    if (!scheduler_) return queue_->async(work);
    std::weak_ptr<PasteboardContentsCacheLoader> weakSelf = weak_from_this();
    scheduler_->scheduleAsync(clipping.get(), [weakSelf, work](const std::function<void()>& done) {
        // Held until done() has returned, so the scheduler outlives the call.
        auto self = weakSelf.lock();
        // When the loader is gone, the work is skipped and done() is not called.
        if (!self) return;
        work();
        done();
    });
}

void PasteboardContentsCacheLoader::loadCacheForContents(
    const std::shared_ptr<PasteboardContents>& clipping,
    std::shared_ptr<const PasteboardContentsCacheLimit> limit, bool inBackground,
    std::function<void()> andDo) {
    if (!limit) limit = PasteboardContentsCacheLimit::maxLimit();
    const std::string localID = clipping->localID();
    {
        std::lock_guard lock(loadingMutex_);
        // Counted before anything is scheduled, so isLoadingCacheFor is true as soon as this
        // returns.
        ++loading_[localID];
    }
    std::weak_ptr<platform::store::Context> home =
        clipping->context() ? clipping->context()->shared_from_this() : nullptr;
    std::weak_ptr<PasteboardContentsCacheLoader> weakSelf = weak_from_this();
    // Runs the end of the load on the clipping's own queue.
    auto finish = [home, weakSelf, localID, clipping,
                   andDo](std::optional<std::shared_ptr<const PasteboardContentsCache>> result) {
        // nullopt means the clipping was not found; a present but null cache means createCacheFor
        // skipped a previous failure. Both set the failure flag.
        auto end = [weakSelf, localID, clipping, andDo, result] {
            if (result) clipping->setInfo(*result);
            // A clipping gone before its turn has nothing to show.
            clipping->setFailedToLoad(!result || !*result);
            if (auto self = weakSelf.lock()) self->endLoading(localID);
            if (andDo) andDo();
        };
        auto context = home.lock();
        // A confined context runs the end right here, on the thread that finished the load; any
        // other context gets it through perform().
        if (!context)
            // A clipping deleted and saved has left its context: the caller is on the main
            // queue, like every owner of queue rows.
            platform::DispatchQueue::main().async(end);
        else if (context->concurrencyType() == platform::store::ConcurrencyType::confined)
            end();
        else
            context->perform(end);
    };
    // The loader's settings are copied now, so that the background work never reads the loader's
    // fields and later changes do not affect a load already under way.
    const void* traits = traits_;
    const bool skip = skipsPreviousFailures_;
    auto transform = transformLoadedCache_;
    auto defaults = defaults_;
    process(clipping, inBackground,
            [limit, traits, skip, transform, defaults,
             finish](const std::shared_ptr<PasteboardContents>& object) {
                if (!object) return finish(std::nullopt);
                std::shared_ptr<const PasteboardContentsCache> built;
                createCacheFor(
                    *object, limit.get(), traits, skip,
                    [&](std::shared_ptr<PasteboardContentsCache> cache) {
                        // The transform is applied only to a cache that was actually built.
                        if (cache && transform) transform(*cache);
                        built = std::move(cache);
                    },
                    defaults ? *defaults : platform::UserDefaults::standard());
                finish(built);
            });
}

bool PasteboardContentsCacheLoader::loadCacheNow(
    const std::shared_ptr<PasteboardContents>& clipping,
    std::shared_ptr<const PasteboardContentsCacheLimit> limit) {
    // Runs synchronously on the caller's thread and is not counted in loading_; returns whether a
    // cache was built.
    if (!limit) limit = PasteboardContentsCacheLimit::maxLimit();
    std::shared_ptr<const PasteboardContentsCache> built;
    createCacheFor(
        *clipping, limit.get(), traits_, skipsPreviousFailures_,
        [&](std::shared_ptr<PasteboardContentsCache> cache) {
            if (cache && transformLoadedCache_) transformLoadedCache_(*cache);
            built = std::move(cache);
        },
        defaults());
    clipping->setInfo(built);
    clipping->setFailedToLoad(!built);
    return built != nullptr;
}
