/*
 * Builds a concurrent dispatch queue wrapped as a run queue, with a RunQueueScheduler over it.
 * Each download goes to the scheduler as code that starts the fetch on the main queue. That code
 * calls done only after the fetch's completion has run, so a concurrency slot stays taken for the
 * whole download.
 */
#include "app/queue_window/LMDownloadScheduler.h"

#include "app/queue_window/LinkPreviews.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/UserDefaults.h"

#include <cstdio>

std::shared_ptr<LMDownloadScheduler>
LMDownloadScheduler::create(std::uint32_t maxConcurrency,
                            OV::Async::RunQueueScheduler::Selector selectAndRunNext) {
    std::shared_ptr<LMDownloadScheduler> scheduler(new LMDownloadScheduler());
    char label[64];
    // The object's address makes each scheduler's queue label distinct.
    std::snprintf(label, sizeof label, "LMDownloadScheduler_%p",
                  static_cast<void*>(scheduler.get()));
    scheduler->queue_ =
        std::make_unique<OV::Async::DispatchRunQueue>(platform::DispatchQueue::concurrent(label));
    scheduler->scheduler_ = std::make_unique<OV::Async::RunQueueScheduler>(
        scheduler->queue_.get(), maxConcurrency, std::move(selectAndRunNext));
    return scheduler;
}

LMDownloadScheduler::~LMDownloadScheduler() {
    // The scheduler was built with a pointer to the queue, so it is destroyed first.
    scheduler_.reset();
    queue_.reset();
}

void LMDownloadScheduler::scheduleDownload(std::shared_ptr<const void> id,
                                           const platform::URL& linkURL,
                                           const platform::URL& folder,
                                           std::function<void(bool, bool)> completion) {
    // The setting is read when a download is scheduled, not when it runs, so turning it off stops
    // only later requests.
    if (!platform::UserDefaults::standard().boolForKey(downloadLinkPreviewsKey)) {
        if (completion) completion(false, false);
        return;
    }
    OV::Async::scheduleCode(
        *scheduler_, std::move(id), [linkURL, folder, completion](std::function<void()> done) {
            platform::DispatchQueue::main().async([linkURL, folder, completion, done] {
                fetchLinkMetadataInBackground(linkURL, folder,
                                              [completion, done](bool metadata, bool thumbnail) {
                                                  if (completion) completion(metadata, thumbnail);
                                                  // Runs after the completion and frees the slot for
                                                  // the selector's next pick.
                                                  done();
                                              });
            });
        });
}
