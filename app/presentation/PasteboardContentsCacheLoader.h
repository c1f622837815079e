#pragma once

#include "app/presentation/PasteboardContentsCache.h"
#include "foundation/runtime/LifeWatched.h"
#include "foundation/runtime/RunQueue.h"
#include "foundation/runtime/RunQueueScheduler.h"
#include "platform/base/CrashMarks.h"
#include "platform/base/Geometry.h"
#include "platform/image/BoundedDecoding.h"

#include <cfloat>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

class PasteboardContents;

// How much of a clipping a display cache holds. maxLimit() bounds nothing but the decoding
// itself (decodeLimits), which no limit lifts: one hostile clipping must not exhaust memory.
struct PasteboardContentsCacheLimit {
    // Keep only the thumbnail of a PDF, not the document.
    bool pdfThumbnailOnly = false;
    // Leave images and PDFs whose data lies in a disk-cache file undecoded.
    bool nonFileBasedOnly = false;
    std::uint64_t maxTextLength = UINT64_MAX;
    platform::Size maxIcnsSize{DBL_MAX, DBL_MAX};
    platform::Size maxImageSize{DBL_MAX, DBL_MAX};
    platform::DecodeLimits decodeLimits;

    // The limit without bounds, made once; the default where no limit is given.
    static const std::shared_ptr<const PasteboardContentsCacheLimit>& maxLimit();
};

// Builds the display caches of clippings, on the calling thread or in the background, and
// stores each as the clipping's info() (a std::shared_ptr<const PasteboardContentsCache>)
// on the clipping's own context queue, the main queue for queue rows:
//
//     auto loader = PasteboardContentsCacheLoader::create(3, newestFirst);
//     loader->setSkipsPreviousFailures(true);
//     loader->loadCacheForContents(clipping, limit, true, [clipping] { redrawRow(clipping); });
//
// With skipsPreviousFailures() each build is guarded by a crash mark (the clipping's
// localID) in the marks file beside the user defaults' state file ("State.cache-marks"
// beside "State.json"), set before decoding and cleared after; the state file itself is
// not written. A clipping whose cache building never finished (the program died decoding
// it) is found there at the next start and remembered for good in the user defaults (key:
// its localID, value "CacheLoadingFailed"); it is skipped from then on, its info empty and
// failedToLoad() set.
//
// Every load ends on the clipping's context queue: the caller's block runs exactly once,
// also when the clipping was deleted before its turn came (info() left alone,
// failedToLoad() set), and the clipping leaves the table of loads under way.
class PasteboardContentsCacheLoader
    : public std::enable_shared_from_this<PasteboardContentsCacheLoader>,
      public OV::LifeWatched<PasteboardContentsCacheLoader> {
public:
    static constexpr const char* failureMarker = "CacheLoadingFailed";
    using Selector = OV::Async::RunQueueScheduler::Selector;
    using Action = std::function<void(const std::shared_ptr<PasteboardContents>& clipping)>;
    using CacheHandler = std::function<void(std::shared_ptr<PasteboardContentsCache> cache)>;

    // Loads on the global concurrent queue, as many at once as it runs.
    static std::shared_ptr<PasteboardContentsCacheLoader> create();
    // At most `maxConcurrentCount` loads at a time, the next chosen by `selectAndRunNext`
    // (tags are the clippings); a count of 1 runs them on a serial queue
    // "POCacheLoader_<address>".
    static std::shared_ptr<PasteboardContentsCacheLoader> create(std::uint32_t maxConcurrentCount,
                                                                 Selector selectAndRunNext);
    // The loader of the program's queue window: as create(), skipping clippings that
    // crashed the program before (a clipping that kills the decoder would otherwise kill
    // every start).
    static std::shared_ptr<PasteboardContentsCacheLoader> createForQueueWindow();
    ~PasteboardContentsCacheLoader();

    bool skipsPreviousFailures() const { return skipsPreviousFailures_; }
    void setSkipsPreviousFailures(bool skips) { skipsPreviousFailures_ = skips; }
    // Handed to drawing rendering; null by default.
    const void* traits() const { return traits_; }
    void setTraits(const void* traits) { traits_ = traits; }
    // Runs on each cache built, on the loading thread.
    void setTransformLoadedCache(std::function<void(PasteboardContentsCache&)> transform) {
        transformLoadedCache_ = std::move(transform);
    }
    // Where the failure markers live (the standard user defaults unless set).
    void setUserDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
        defaults_ = std::move(defaults);
    }
    OV::Async::RunQueue& queue() const { return *queue_; }
    OV::Async::RunQueueScheduler* scheduler() const { return scheduler_.get(); }

    // Builds the clipping's cache with the limit (maxLimit() for null), then stores it on
    // the clipping's context queue and runs `andDo` there. Call it on that queue.
    void loadCacheForContents(const std::shared_ptr<PasteboardContents>& clipping,
                              std::shared_ptr<const PasteboardContentsCacheLimit> limit,
                              bool inBackground, std::function<void()> andDo);
    // Builds the clipping's cache on the calling thread, which is the clipping's context
    // queue, and stores it before returning (no block, nothing posted): for a row about to be
    // laid out, so that it is measured from its cache the first time. Answers whether the
    // clipping has a cache now (not for one skipped after an earlier failure).
    bool loadCacheNow(const std::shared_ptr<PasteboardContents>& clipping,
                      std::shared_ptr<const PasteboardContentsCacheLimit> limit);
    // In the foreground runs `action` with the clipping at once; in the background with the
    // same clipping fetched in a context of its own on the loader's queue (null when it is
    // gone).
    void process(const std::shared_ptr<PasteboardContents>& clipping, bool background,
                 Action action);

    // Whether a load of the clipping (by localID) is under way, and how many are.
    bool isLoadingCacheFor(const std::string& localID) const;
    std::size_t loadingCount() const;

    // The crash marks that guard builds for `defaults`; the first call moves the marks an
    // earlier run left into `defaults` as failures. In memory only for in-memory defaults.
    static std::shared_ptr<platform::CrashMarks> crashMarksFor(platform::UserDefaults& defaults);

    // Builds one cache on the calling thread and hands it (or null for a skipped clipping)
    // to `andDo`.
    static void createCacheFor(PasteboardContents& clipping,
                               const PasteboardContentsCacheLimit* limit, const void* traits,
                               bool skipIfFailedBefore, const CacheHandler& andDo,
                               platform::UserDefaults& defaults);

private:
    PasteboardContentsCacheLoader() = default;
    platform::UserDefaults& defaults() const;
    void endLoading(const std::string& localID);

    bool skipsPreviousFailures_ = false;
    const void* traits_ = nullptr;
    std::function<void(PasteboardContentsCache&)> transformLoadedCache_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<OV::Async::RunQueue> queue_;
    std::unique_ptr<OV::Async::RunQueueScheduler> scheduler_;
    mutable std::mutex loadingMutex_;
    std::map<std::string, int> loading_;
};
