#pragma once

#include "foundation/runtime/RunQueue.h"
#include "foundation/runtime/RunQueueScheduler.h"
#include "platform/base/URL.h"

#include <cstdint>
#include <functional>
#include <memory>

// Runs link-preview downloads (fetchLinkMetadataInBackground) a few at a time, the next
// chosen by the owner's selector among the waiting ones by their IDs; each download starts
// on the main queue. Nothing is fetched while the user default "DownloadLinkPreviews" is
// off (it is unless the user turns it on): the completion then gets (false, false) at once.
// The owner keeps the scheduler alive until the downloads it started have ended.
class LMDownloadScheduler {
public:
    static constexpr const char* downloadLinkPreviewsKey = "DownloadLinkPreviews";

    static std::shared_ptr<LMDownloadScheduler>
    create(std::uint32_t maxConcurrency, OV::Async::RunQueueScheduler::Selector selectAndRunNext);
    ~LMDownloadScheduler();

    OV::Async::RunQueue& queue() const { return *queue_; }
    OV::Async::RunQueueScheduler& scheduler() const { return *scheduler_; }

    // `completion` (optional) gets (metadata stored, thumbnail stored) on the main queue.
    void scheduleDownload(std::shared_ptr<const void> id, const platform::URL& linkURL,
                          const platform::URL& folder, std::function<void(bool, bool)> completion);

private:
    LMDownloadScheduler() = default;

    std::unique_ptr<OV::Async::RunQueue> queue_;
    std::unique_ptr<OV::Async::RunQueueScheduler> scheduler_;
};
