/*
 * Decides which link previews of the queue are downloaded and when, and caches what each
 * clipping's folder holds. Painting calls thumbnailForLink, which answers from the per-folder
 * cache or queues a download. startDownloads hands free places to waiting downloads, and
 * downloadEnded frees the place, forgets the folder's cache entry and starts the next. A folder
 * stays in downloading_ from being queued until its download is dropped or ends, so it is never
 * queued twice.
 */
#include "app/queue_window/QueueLinkPreviews.h"

#include "app/queue_window/LMDownloadScheduler.h"
#include "app/queue_window/LinkPreviews.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "platform/base/UserDefaults.h"

#include <algorithm>

namespace {

// Folders whose contents are remembered; past it all are read again, a few files each.
constexpr std::size_t rememberedFolders = 256;

} // namespace

std::shared_ptr<QueueLinkPreviews> QueueLinkPreviews::create() {
    // Made with new because the constructor is private; create is the only way to get one.
    std::shared_ptr<QueueLinkPreviews> previews(new QueueLinkPreviews());
    // The choice is made here: the scheduler never has more than its places to fill.
    previews->scheduler_ =
        LMDownloadScheduler::create(maxRunningDownloads, [](auto& pending, const auto& run) {
            // Pending downloads run in the order they reached the scheduler; end() means nothing
            // to run.
            run(pending.empty() ? pending.end() : pending.begin());
        });
    previews->downloader_ = [scheduler = std::weak_ptr(previews->scheduler_)](
                                const Clipping& clipping, const platform::URL& link,
                                const platform::URL& folder, std::function<void(bool, bool)> done) {
        const auto running = scheduler.lock();
        // Once the scheduler is gone, done is called at once with nothing stored, which gives the
        // place back.
        if (!running) return done(false, false);
        // The download keeps the scheduler until it ended.
        running->scheduleDownload(
            clipping, link, folder,
            [running, done](bool metadata, bool thumbnail) { done(metadata, thumbnail); });
    };
    return previews;
}

platform::Image QueueLinkPreviews::thumbnailForLink(const Clipping& clipping,
                                                    const std::string& link) {
    auto& defaults = platform::UserDefaults::standard();
    if (!clipping || defaults.boolForKey("HideLinkThumbnails")) return {};
    const auto folder = folderURL(*clipping);
    if (!folder) return {};
    const Preview& preview = previewInFolder(*folder, link);
    if (preview.settled) return preview.thumbnail;

    const auto url = platform::URL::parse(link);
    // A link that isn't a URL, a download setting that is off, or a folder already queued or
    // running leaves the row without a picture and queues nothing.
    if (!url || !defaults.boolForKey(LMDownloadScheduler::downloadLinkPreviewsKey) ||
        !downloading_.insert(folder->path()).second)
        return {};
    waiting_.push_back({clipping, *url, *folder});
    startDownloads();
    return {};
}

const QueueLinkPreviews::Preview& QueueLinkPreviews::previewInFolder(const platform::URL& folder,
                                                                     const std::string& link) {
    const std::string key = folder.path();
    if (const auto found = previews_.find(key); found != previews_.end()) return found->second;
    // At the bound the whole map is cleared, not just one entry.
    if (previews_.size() >= rememberedFolders) previews_.clear();
    // The files of another link are no preview of this one.
    const auto stored = readLinkURLInFolder(folder);
    if (stored && stored->absoluteString() != link) removeLinkFilesInFolder(folder);
    Preview preview;
    if (hasLinkThumbnailInFolder(folder)) preview.thumbnail = readLinkThumbnailInFolder(folder);
    // A folder with metadata but no picture is settled with a null thumbnail, so it is not fetched
    // again.
    preview.settled =
        !preview.thumbnail.isNull() || hasLinkMetadataInFolder(folder) || isBadLinkInFolder(folder);
    return previews_.emplace(key, std::move(preview)).first->second;
}

void QueueLinkPreviews::startDownloads() {
    std::erase_if(waiting_, [this](const Download& download) {
        const auto clipping = download.clipping.lock();
        // Dropped downloads leave downloading_, so a later painting can ask for them again.
        if (clipping && (!hasRow_ || hasRow_(clipping))) return false;
        downloading_.erase(download.folder.path());
        return true;
    });
    if (running_ >= maxRunningDownloads || waiting_.empty()) return;
    const std::vector<Clipping> inView = rowsInView_ ? rowsInView_() : std::vector<Clipping>();
    while (running_ < maxRunningDownloads && !waiting_.empty()) {
        // By default the most recently asked download takes the place; the first row in view that
        // waits, top to bottom, goes before it. Example: with A, B, C, D waiting and none in view,
        // D, C and B get the three places.
        auto next = std::prev(waiting_.end());
        for (const auto& clipping : inView) {
            const auto found =
                std::find_if(waiting_.begin(), waiting_.end(), [&](const Download& download) {
                    return download.clipping.lock() == clipping;
                });
            if (found != waiting_.end()) {
                next = found;
                break;
            }
        }
        const Download download = *next;
        waiting_.erase(next);
        ++running_;
        downloader_(download.clipping.lock(), download.link, download.folder,
                    [weak = weak_from_this(), download](bool, bool thumbnail) {
                        if (const auto self = weak.lock()) self->downloadEnded(download, thumbnail);
                    });
    }
}

void QueueLinkPreviews::downloadEnded(const Download& download, bool thumbnail) {
    --running_;
    downloading_.erase(download.folder.path());
    // Read again at the next drawing: the download wrote the folder's files.
    previews_.erase(download.folder.path());
    // onThumbnail_ runs only when a thumbnail was stored and the clipping still lives.
    if (const auto clipping = download.clipping.lock(); clipping && thumbnail && onThumbnail_)
        onThumbnail_(clipping);
    startDownloads();
}
