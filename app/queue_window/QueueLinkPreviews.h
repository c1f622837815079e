#pragma once

#include "platform/base/URL.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class LMDownloadScheduler;
class PasteboardContents;

// The link previews of the queue's rows. A link row whose clipping's folder holds a
// "LinkThumbnail" (LinkPreviews.h) shows that picture beside the link. A row without one has
// it downloaded while the row shows, when "DownloadLinkPreviews" is on, the link is a URL and
// the folder holds neither "LinkMetadata" nor "BadLink"; a folder whose stored "Link" is
// another link loses its preview files first. With "HideLinkThumbnails" no row shows a
// preview and nothing is downloaded.
//
//     previews->setRowsInView([&] { return clippingsOfVisibleRows(); });
//     previews->setHasRow([&](const auto& clipping) { return rowNearView(clipping); });
//     previews->setOnThumbnail([&](const auto& clipping) { remeasureAndRedraw(clipping); });
//     platform::Image picture = previews->thumbnailForLink(clipping, linkText);   // painting
//
// Downloads wait here until one of the three places is free; then the waiting downloads of
// clippings that left the queue or the view are dropped, and the place goes to the first row
// in view from the top that waits, else to the one asked last. The choice reads the table, so
// it is made here rather than in the download scheduler's selector, which runs under the
// scheduler's lock on a loading thread.
//
// Main thread only.
class QueueLinkPreviews : public std::enable_shared_from_this<QueueLinkPreviews> {
public:
    using Clipping = std::shared_ptr<PasteboardContents>;
    // Downloads the link's preview into the folder and calls `done` (metadata stored,
    // thumbnail stored) once, on the main thread.
    using Downloader =
        std::function<void(const Clipping& clipping, const platform::URL& link,
                           const platform::URL& folder, std::function<void(bool, bool)> done)>;

    static constexpr std::uint32_t maxRunningDownloads = 3;

    // Downloads through an LMDownloadScheduler of its own.
    static std::shared_ptr<QueueLinkPreviews> create();

    // The clippings of the rows in view, top to bottom.
    void setRowsInView(std::function<std::vector<Clipping>()> rows) {
        rowsInView_ = std::move(rows);
    }
    // Whether the clipping still has a row in or near the view.
    void setHasRow(std::function<bool(const Clipping&)> hasRow) { hasRow_ = std::move(hasRow); }
    // Runs when a clipping's thumbnail arrived (its row grows and shows it).
    void setOnThumbnail(std::function<void(const Clipping&)> block) {
        onThumbnail_ = std::move(block);
    }
    // Replaces the download scheduler (tests).
    void setDownloader(Downloader downloader) { downloader_ = std::move(downloader); }

    // The picture to draw beside the clipping's link, or a null image; without one, asks for
    // the download of the link's preview as described above.
    platform::Image thumbnailForLink(const Clipping& clipping, const std::string& link);

    std::size_t waitingCount() const { return waiting_.size(); }
    std::uint32_t runningCount() const { return running_; }

private:
    struct Download {
        std::weak_ptr<PasteboardContents> clipping;
        platform::URL link;
        platform::URL folder;
    };
    // What a folder was found to hold.
    struct Preview {
        platform::Image thumbnail;
        // A thumbnail, "LinkMetadata" or "BadLink": nothing more to download.
        bool settled = false;
    };

    QueueLinkPreviews() = default;
    const Preview& previewInFolder(const platform::URL& folder, const std::string& link);
    void startDownloads();
    void downloadEnded(const Download& download, bool thumbnail);

    std::shared_ptr<LMDownloadScheduler> scheduler_;
    Downloader downloader_;
    std::function<std::vector<Clipping>()> rowsInView_;
    std::function<bool(const Clipping&)> hasRow_;
    std::function<void(const Clipping&)> onThumbnail_;
    // In the order they were asked.
    std::vector<Download> waiting_;
    std::uint32_t running_ = 0;
    // The folders (paths) of the downloads waiting or running.
    std::set<std::string> downloading_;
    // By folder path; forgotten as a whole past a bound, and a folder's entry when its
    // download ends.
    std::map<std::string, Preview> previews_;
};
