/*
 * Fetches a link's page and reads its title, preview picture and icon from the HTML head. The
 * results are kept as files in the clipping's preview folder: the link, a bad-link marker, a JSON
 * metadata file and a PNG thumbnail. Fetch wraps one URLConnection with a run-loop timer so that
 * each fetch ends exactly once. fetchLinkMetadataInBackground chains the page fetch, the file
 * writes and storeThumbnail, which fetches and shrinks the picture. The read and has functions
 * only look at those files, so they reflect what the last fetch wrote.
 */
#include "app/queue_window/LinkPreviews.h"

#include "app/presentation/ImageQuickLook.h"
#include "foundation/files/FileManagerExtras.h"
#include "foundation/net/URLConnection.h"
#include "foundation/runtime/Log.h"
#include "foundation/runtime/ProcessInfoExtras.h"
#include "platform/base/ASCII.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/text/HTMLFormat.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

using platform::asciiLowercased;
using platform::Data;
using platform::ErrorInfo;
using platform::URL;

namespace {

// The names of the files inside a clipping's preview folder; removeLinkFilesInFolder deletes all
// four.
constexpr char linkFile[] = "Link";
constexpr char metadataFile[] = "LinkMetadata";
constexpr char thumbnailFile[] = "LinkThumbnail";
constexpr char badLinkFile[] = "BadLink";
constexpr platform::Size thumbnailSize{100, 100};

// One of the files above in a clipping's preview folder.
std::filesystem::path fileIn(const URL& folder, const char* name) {
    return std::filesystem::path(folder.path()) / name;
}

// Whole or not at all: a reader of the folder never meets a half-written preview.
bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    return platform::writeFileAtomically(path.string(), bytes, nullptr);
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Any failure to open gives nullopt, while an empty file gives an empty string.
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::filesystem::path& path) {
    // The error_code overload doesn't throw, so an unreadable path simply counts as absent.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Only web addresses are fetched: a page could name file: or other local addresses.
bool isWebScheme(const URL& url) {
    // Lowercased, so "HTTPS" and "Http" pass too.
    const std::string scheme = asciiLowercased(url.scheme());
    return scheme == "http" || scheme == "https";
}

// A response header by its lowercase name, lowercased (header names and the media types
// asked about ignore case).
std::optional<std::string> headerValue(const OV::URLConnection::Headers& headers,
                                       const std::string& name) {
    for (const auto& [field, value] : headers)
        if (asciiLowercased(field) == name) return asciiLowercased(value);
    return std::nullopt;
}

// A reference of the page (absolute, "//host/...", "/path" or relative) as an address.
std::optional<URL> resolveReference(const URL& page, const std::string& reference) {
    if (reference.empty()) return std::nullopt;
    // Only a parse that has a scheme counts as absolute; a reference without one falls through to
    // the relative cases below.
    if (auto absolute = URL::parse(reference); absolute && !absolute->scheme().empty())
        return absolute;
    const std::string host = page.host().value_or("");
    const std::string origin = page.scheme() + "://" + host +
                               (page.port() ? ":" + std::to_string(*page.port()) : std::string());
    if (reference.starts_with("//")) return URL::parse(page.scheme() + ":" + reference);
    if (reference.starts_with("/")) return URL::parse(origin + reference);
    std::string path = page.path();
    const std::string absolute = page.absoluteString();
    // The page's folder: its path up to the last "/".
    if (!absolute.ends_with("/")) path = path.substr(0, path.rfind('/') + 1);
    if (path.empty() || path.back() != '/') path += '/';
    // For example, a page at /a/b.html with the reference c.png gives origin/a/c.png.
    return URL::parse(origin + path + reference);
}

// One fetch with its own deadline on the run loop's clock: `done` gets the body or the
// error, exactly once.
struct Fetch : std::enable_shared_from_this<Fetch> {
    using Done = std::function<void(const std::optional<ErrorInfo>& error, const Data& body,
                                    const std::string& contentType)>;

    static void start(const URL& url, std::size_t maxBytes, double timeout,
                      std::function<bool(const std::string& contentType)> acceptType, Done done) {
        // Shared, so the error and data callbacks keep the fetch alive until it ends; the response
        // callback holds it only weakly.
        auto fetch = std::make_shared<Fetch>();
        fetch->done = std::move(done);
        auto connection = OV::URLConnection::create(
            {url, "GET", {{"Accept", "text/html,application/xhtml+xml,image/*;q=0.8"}}});
        connection->setMaximumBodySize(maxBytes);
        // The transfer's own clock stops it too, should the loop's never get there.
        connection->setTimeout(timeout + 1);
        std::weak_ptr<Fetch> weak = fetch;
        connection->setOnResponse(
            [weak, acceptType](int status, const OV::URLConnection::Headers& headers) {
                auto self = weak.lock();
                if (!self) return false;
                self->contentType = headerValue(headers, "content-type").value_or("");
                // For example, a 404, or a 200 of type image/png when a page is wanted, is refused
                // here.
                if (status < 200 || status > 299 || !acceptType(self->contentType)) {
                    // The reason is kept for the error callback, which reports it in place of the
                    // connection's own error.
                    self->refused = "The server answered with status " + std::to_string(status) +
                                    " and type \"" + self->contentType + "\".";
                    return false;
                }
                return true;
            });
        connection->setOnError([fetch](const ErrorInfo& error) {
            if (!fetch->refused.empty())
                return fetch->end(
                    ErrorInfo{LinkPreviewErrorDomain, linkPreviewFetchFailed, fetch->refused, {}},
                    Data());
            std::int64_t code = linkPreviewFetchFailed;
            // Timeouts and cancellations get codes of their own so that the caller can tell them
            // apart from a dead link.
            if (error.code == OV::URLConnection::timedOut) code = linkPreviewFetchTimedOut;
            if (error.code == OV::URLConnection::cancelled) code = linkPreviewFetchCancelled;
            fetch->end(ErrorInfo{LinkPreviewErrorDomain, code, error.description, {}}, Data());
        });
        connection->setOnReceivingAllData(
            [fetch](const Data& body) { fetch->end(std::nullopt, body); });
        fetch->connection = connection;
        // Falls back to the main loop when the calling thread has none, so the deadline still has
        // a loop to fire on.
        platform::RunLoop& loop = platform::RunLoop::current() ? *platform::RunLoop::current()
                                                               : platform::RunLoop::main();
        // Whichever comes first, this timer or one of the connection's callbacks, ends the fetch.
        fetch->deadline = loop.scheduleTimer(timeout, false, [fetch](platform::Timer&) {
            fetch->end(ErrorInfo{LinkPreviewErrorDomain,
                                 linkPreviewFetchTimedOut,
                                 "The page did not answer in time.",
                                 {}},
                       Data());
        });
        // Started only after every callback and the deadline are in place, so no outcome finds the
        // fetch half set up.
        connection->start();
    }

    void end(const std::optional<ErrorInfo>& error, const Data& body) {
        // A second outcome, such as a connection callback after the deadline fired, returns here
        // and is not reported.
        if (ended) return;
        ended = true;
        if (deadline) deadline->invalidate();
        deadline.reset();
        // Moving the connection out drops the fetch's own reference to it, which breaks the loop
        // of the connection's callbacks holding the fetch.
        if (auto running = std::move(connection)) running->stop();
        // Moved out before the call, so the callback and what it captures are released once it
        // returns.
        auto finish = std::move(done);
        finish(error, body, contentType);
    }

    Done done;
    std::shared_ptr<OV::URLConnection> connection;
    std::shared_ptr<platform::Timer> deadline;
    std::string contentType;
    std::string refused;
    bool ended = false;
};

// The metadata file's text; what the page didn't give is written as null.
std::string metadataJSON(const LinkMetadata& metadata) {
    nlohmann::json json;
    json["url"] = metadata.url;
    auto put = [&json](const char* key, const std::optional<std::string>& value) {
        // A page without a title, for example, gives "title":null.
        json[key] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    put("title", metadata.title);
    put("imageURL", metadata.imageURL);
    put("iconURL", metadata.iconURL);
    return json.dump();
}

// The log never names the link, its page or what the page says (a copied address is the
// user's own, and an error's text may carry its host): only how the fetch ended.
void logFailure(const ErrorInfo& error) {
    const char* how = error.code == linkPreviewFetchTimedOut    ? "it timed out"
                      : error.code == linkPreviewFetchCancelled ? "it was cancelled"
                                                                : "the fetch failed";
    OV::logMessage("Can't fetch a link's preview: %s", how);
}

// Fetches the picture and writes it fitted within 100 × 100; `done` learns whether it was.
void storeThumbnail(const URL& imageURL, const URL& folder, const LinkFetchLimits& limits,
                    std::function<void(bool)> done) {
    // Every failure logs its reason and reports false, so done runs once on each path.
    auto fail = [done](const char* why) {
        OV::logMessage("Can't make a link preview's picture: %s", why);
        done(false);
    };
    if (!isWebScheme(imageURL)) return fail("only http and https pictures are fetched");
    Fetch::start(
        imageURL, limits.maxImageBytes, limits.timeout,
        [](const std::string& type) { return type.starts_with("image/"); },
        [folder, limits, fail, done](const std::optional<ErrorInfo>& error, const Data& body,
                                     const std::string&) {
            if (error) return fail("it can't be fetched");
            ErrorInfo decodeError;
            // Decoded at the thumbnail's size: a large picture is never whole in memory.
            const platform::ShownImage picture = platform::decodeImageToShowWithinLimits(
                body, [](platform::Size size) { return imageSizeWithinSize(size, thumbnailSize); },
                {limits.maxImagePixels, 0}, &decodeError);
            if (picture.image.isNull()) return fail("it can't be decoded");
            auto png = pngData(picture.image);
            if (!png || !writeFile(fileIn(folder, thumbnailFile), png->view()))
                return fail("it can't be written");
            done(true);
        });
}

} // namespace

void fetchLinkMetadataInBackground(const URL& url, const URL& folder,
                                   std::function<void(bool, bool)> completion,
                                   const LinkFetchLimits& limits) {
    // Everything runs inside runAndContinueInBackground, and finished is called through complete
    // once the last step has reported.
    OV::runAndContinueInBackground([=](std::function<void()> finished) {
        auto complete = [completion, finished](bool metadata, bool thumbnail) {
            if (completion) completion(metadata, thumbnail);
            finished();
        };
        auto failed = [url, folder, complete](const ErrorInfo& error) {
            // Only a definite failure writes the link files with the BadLink marker; after a
            // timeout or a cancellation no file is written.
            if (error.code != linkPreviewFetchCancelled && error.code != linkPreviewFetchTimedOut)
                saveLinkFiles(url, false, folder);
            logFailure(error);
            complete(false, false);
        };
        if (!isWebScheme(url)) {
            platform::RunLoop& loop = platform::RunLoop::current() ? *platform::RunLoop::current()
                                                                   : platform::RunLoop::main();
            // Reported like every other outcome: later, on the loop.
            return loop.post([url, failed] {
                failed(
                    {LinkPreviewErrorDomain,
                     linkPreviewFetchFailed,
                     "Only http and https links are fetched, not \"" + url.scheme() + ":\" ones.",
                     {}});
            });
        }
        Fetch::start(
            url, limits.maxPageBytes, limits.timeout,
            [](const std::string& type) {
                // A prefix match lets parameters through: "text/html; charset=utf-8" is accepted,
                // and headerValue has already lowercased it.
                return type.starts_with("text/html") || type.starts_with("application/xhtml+xml");
            },
            [=](const std::optional<ErrorInfo>& error, const Data& body, const std::string&) {
                if (error) return failed(*error);
                const platform::HTMLHead head = platform::readHTMLHead(body);
                // The stored url is the link as it was requested.
                LinkMetadata metadata{url.absoluteString(), head.title, std::nullopt, std::nullopt};
                // The first key with a resolvable value wins, in this order; a page with only
                // twitter:image, for example, uses that.
                for (const char* key : {"og:image", "og:image:url", "twitter:image"}) {
                    if (metadata.imageURL) break;
                    if (auto value = head.meta(key))
                        if (auto resolved = resolveReference(url, *value))
                            metadata.imageURL = resolved->absoluteString();
                }
                // The same rule applies to the icon: rel=icon comes before apple-touch-icon.
                for (const char* rel : {"icon", "apple-touch-icon"}) {
                    if (metadata.iconURL) break;
                    if (auto value = head.linkWithRel(rel))
                        if (auto resolved = resolveReference(url, *value))
                            metadata.iconURL = resolved->absoluteString();
                }
                // The link files are written first, which removes any BadLink marker left by an
                // earlier try; if either write fails, nothing is reported as stored.
                if (!saveLinkFiles(url, true, folder) ||
                    !writeFile(fileIn(folder, metadataFile), metadataJSON(metadata)))
                    return complete(false, false);
                // The thumbnail comes from the preview picture, or else from the icon; a page with
                // only an icon gets that as its thumbnail.
                const auto picture = metadata.imageURL ? metadata.imageURL : metadata.iconURL;
                std::optional<URL> pictureURL = picture ? URL::parse(*picture) : std::nullopt;
                // Metadata is stored but there is no picture to fetch, so the result is (true,
                // false).
                if (!pictureURL) return complete(true, false);
                storeThumbnail(*pictureURL, folder, limits,
                               [complete](bool stored) { complete(true, stored); });
            });
    });
}

bool saveLinkFiles(const std::optional<URL>& url, bool good, const URL& folder) {
    // Without a URL, the folder is left untouched.
    if (!url) return false;
    if (!OV::createFolderIfNone(folder)) return false;
    std::error_code ignored;
    // A good link removes any BadLink marker, and a bad one writes an empty marker whose presence
    // alone isBadLinkInFolder checks. The answer rests only on the Link file's write.
    if (good)
        std::filesystem::remove(fileIn(folder, badLinkFile), ignored);
    else
        writeFile(fileIn(folder, badLinkFile), "");
    return writeFile(fileIn(folder, linkFile), url->absoluteString());
}

std::optional<URL> readLinkURLInFolder(const URL& folder) {
    auto text = readFile(fileIn(folder, linkFile));
    return text ? URL::parse(*text) : std::nullopt;
}

std::optional<LinkMetadata> readLinkMetadataInFolder(const URL& folder) {
    auto text = readFile(fileIn(folder, metadataFile));
    if (!text) return std::nullopt;
    // Parsed without exceptions: malformed JSON gives a discarded value, which is_object rejects.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("url") || !json["url"].is_string()) return std::nullopt;
    auto optionalString = [&json](const char* key) -> std::optional<std::string> {
        // A null field, as metadataJSON writes for missing values, or any non-string field reads
        // back as nullopt.
        if (json.contains(key) && json[key].is_string()) return json[key].get<std::string>();
        return std::nullopt;
    };
    return LinkMetadata{json["url"].get<std::string>(), optionalString("title"),
                        optionalString("imageURL"), optionalString("iconURL")};
}

platform::Image readLinkThumbnailInFolder(const URL& folder) {
    // Our own file, but kept within the same bound as anything read from disk.
    return platform::decodeImageFileWithinLimits(fileIn(folder, thumbnailFile).string());
}

bool hasLinkMetadataInFolder(const URL& folder) {
    // Only existence is checked; the file may still fail to parse in readLinkMetadataInFolder.
    return fileExists(fileIn(folder, metadataFile));
}

bool hasLinkThumbnailInFolder(const URL& folder) {
    return fileExists(fileIn(folder, thumbnailFile));
}

bool isBadLinkInFolder(const URL& folder) {
    return fileExists(fileIn(folder, badLinkFile));
}

void removeLinkFilesInFolder(const URL& folder) {
    std::error_code ignored;
    // The folder itself stays, and files that are missing are skipped without an error.
    for (const char* name : {linkFile, badLinkFile, metadataFile, thumbnailFile})
        std::filesystem::remove(fileIn(folder, name), ignored);
}
