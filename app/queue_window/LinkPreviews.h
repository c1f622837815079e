#pragma once

#include "platform/base/URL.h"
#include "platform/image/Image.h"

#include <functional>
#include <optional>
#include <string>

// Link previews: the title and picture of the page a link clipping points to, fetched once
// and kept as files in a folder of the clipping, so later rows are drawn from them without
// fetching again. A link that can't be fetched for good is marked bad and not tried again;
// a fetch that timed out or was cancelled leaves nothing and is tried again later.
//
// The files of a folder:
//   "Link"           the link fetched (its text)
//   "LinkMetadata"   what the page said (JSON: "url", "title", "imageURL", "iconURL")
//   "LinkThumbnail"  the page's picture fitted within 100 × 100 (PNG)
//   "BadLink"        empty; present when the last fetch failed for good
//
// The fetch is our own: only http and https pages are fetched (with a size cap and a
// deadline on the run loop's clock); the title and the og:image (else the icon) come from
// the page's head. The picture is fetched under the same rules and decoded only after its
// Content-Type says it is an image and its header gives a size within the decode bound.

struct LinkMetadata {
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> imageURL;
    std::optional<std::string> iconURL;
};

// Limits of one fetch.
struct LinkFetchLimits {
    // Seconds on the run loop's clock for the page, and again for its picture.
    double timeout = 30;
    std::size_t maxPageBytes = 2 * 1024 * 1024;
    std::size_t maxImageBytes = 5 * 1024 * 1024;
    std::uint64_t maxImagePixels = 16'000'000;
};

// The error domain of failed fetches and its codes; cancelled and timed-out fetches leave
// no "BadLink".
inline constexpr char LinkPreviewErrorDomain[] = "LinkPreviewErrorDomain";
enum LinkPreviewErrorCode : std::int64_t {
    linkPreviewFetchFailed = 2,
    linkPreviewFetchCancelled = 3,
    linkPreviewFetchTimedOut = 4,
};

// Fetches the link's metadata into the folder and calls `completion` exactly once, on the
// run loop current at the call (the main loop when none is), with (metadata stored,
// thumbnail stored). Call it on a run loop.
void fetchLinkMetadataInBackground(const platform::URL& url, const platform::URL& folder,
                                   std::function<void(bool, bool)> completion,
                                   const LinkFetchLimits& limits = {});

// Makes the folder when missing; removes "BadLink" when `good`, else writes it; then writes
// "Link". Whether the folder and "Link" were written (false for no URL).
bool saveLinkFiles(const std::optional<platform::URL>& url, bool good, const platform::URL& folder);
std::optional<platform::URL> readLinkURLInFolder(const platform::URL& folder);
std::optional<LinkMetadata> readLinkMetadataInFolder(const platform::URL& folder);
platform::Image readLinkThumbnailInFolder(const platform::URL& folder);
bool hasLinkMetadataInFolder(const platform::URL& folder);
bool hasLinkThumbnailInFolder(const platform::URL& folder);
bool isBadLinkInFolder(const platform::URL& folder);
// Removes the four files, ignoring failures.
void removeLinkFilesInFolder(const platform::URL& folder);
