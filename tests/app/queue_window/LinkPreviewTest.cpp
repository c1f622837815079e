/*
 * Drives link-preview fetching against a local HTTP server whose answers come from serve(), each
 * path standing for one kind of page or failure. start() posts fetchLinkMetadataInBackground onto
 * the main loop and records its callback in an Outcome; fetch() runs the loop until that callback
 * arrives. Results are read back from the files a fetch leaves in the links folder, which several
 * tests clear first with removeLinkFilesInFolder. The last tests cover saveLinkFiles directly and
 * the download scheduler, which fetches only while the "DownloadLinkPreviews" default is on.
 */
#include "app/queue_window/LMDownloadScheduler.h"
#include "app/queue_window/LinkPreviews.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/AppTestSupport.h"
#include "tests/foundation/LocalHTTPServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using platform::URL;

namespace {

// Wraps the given head markup in a small page whose body is the same for every route.
std::string html(const std::string& head) {
    return "<!DOCTYPE html><html><head>" + head + "</head><body><p>Body</p></body></html>";
}

// Each known path returns a full response. Any other path returns nothing, which leaves the
// request unanswered, as "/stall" relies on.
std::optional<std::string> serve(const std::string& path) {
    const auto page = [](const std::string& head) {
        return LocalHTTPServer::response(200, "text/html; charset=utf-8", html(head));
    };
    const auto png = [](const platform::Data& data) {
        return LocalHTTPServer::response(200, "image/png", std::string(data.view()));
    };
    if (path == "/page")
        return page("<title>\n  Clips &amp; more </title>"
                    "<meta property=\"og:image\" content=\"/picture.png\">");
    if (path == "/picture.png") return png(pngOfSize(400, 200));
    if (path == "/untitled") return page("<meta charset=\"utf-8\">");
    // The relative icon href resolves against /icon/page to /icon/favicon.png.
    if (path == "/icon/page") return page("<link rel=\"shortcut icon\" href=\"favicon.png\">");
    if (path == "/icon/favicon.png") return png(pngOfSize(16, 16));
    if (path == "/huge")
        return page("<title>Huge</title><meta property=og:image content=/huge.png>");
    // Only a header claiming 20000 by 20000 pixels, which must be refused before any decoding.
    if (path == "/huge.png") return png(pngHeaderClaiming(20'000, 20'000));
    if (path == "/posing")
        return page("<title>Posing</title><meta name=\"og:image\" content=\"/not-a-picture\">");
    if (path == "/not-a-picture") return page("<title>I am a page</title>");
    if (path == "/text") return LocalHTTPServer::response(200, "text/plain", "plain words");
    if (path == "/missing") return LocalHTTPServer::response(404, "text/html", "gone");
    return std::nullopt; // "/stall": never answered
}

class LinkPreviewTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Both spellings are set so requests to the local server go out directly, not through a
        // proxy from the environment.
        setenv("no_proxy", "*", 1);
        setenv("NO_PROXY", "*", 1);
    }

    // What the completion callback reported; ended stays false until the callback runs.
    struct Outcome {
        bool ended = false;
        bool metadata = false;
        bool thumbnail = false;
    };

    // Starts a fetch on the main loop.
    void start(const std::string& address, Outcome& outcome) {
        // The fetch begins from a posted task on the main loop. outcome is captured by reference,
        // so it must outlive the fetch.
        loop->post([this, address, &outcome] {
            fetchLinkMetadataInBackground(*URL::parse(address), links,
                                          [&outcome](bool metadata, bool thumbnail) {
                                              // A second call of the callback fails here.
                                              EXPECT_FALSE(outcome.ended) << "called once";
                                              outcome = {true, metadata, thumbnail};
                                          });
        });
    }

    Outcome fetch(const std::string& address) {
        Outcome outcome;
        start(address, outcome);
        EXPECT_TRUE(loop->runUntil([&] { return outcome.ended; }, 20));
        return outcome;
    }

    LocalHTTPServer server{serve};
    // The folder where fetches store the URL, metadata, thumbnail and bad-link mark that the tests
    // read back.
    URL links = URL::fileURL(folder / "links", true);
};

// What the user copied is theirs: whatever goes wrong, the log names no link, host or title.
TEST_F(LinkPreviewTest, FailuresAreLoggedWithoutTheLinkOrWhatThePageSays) {
    LogCapture log;
    for (const char* path : {"/huge", "/posing", "/missing", "/text"}) {
        // Each failing path starts with an empty folder so earlier files cannot mask its result.
        removeLinkFilesInFolder(links);
        fetch(server.url(path));
    }
    // The path holds "secret-path", which the log must not show either.
    fetch("http://127.0.0.1:1/secret-path");
    const auto lines = log.lines();
    // At least one line per failing fetch: four paths plus this address make five.
    EXPECT_GE(lines.size(), 5u);
    const std::vector<std::string> secrets = {*URL::parse(server.url("/"))->host(),
                                              "secret-path",
                                              "Huge",
                                              "Posing",
                                              "I am a page",
                                              "huge.png"};
    for (const auto& line : lines)
        for (const auto& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(LinkPreviewTest, LocalPageGivesTitleAndThumbnail) {
    Outcome outcome = fetch(server.url("/page"));
    EXPECT_TRUE(outcome.metadata);
    EXPECT_TRUE(outcome.thumbnail);
    auto metadata = readLinkMetadataInFolder(links);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title, "Clips & more");
    EXPECT_EQ(metadata->imageURL, server.url("/picture.png"));
    EXPECT_EQ(readLinkURLInFolder(links)->absoluteString(), server.url("/page"));
    // The 400 by 200 picture comes back as a 100 by 50 thumbnail, keeping its 2 to 1 ratio.
    EXPECT_EQ(readLinkThumbnailInFolder(links).size(), (platform::Size{100, 50}));
    EXPECT_TRUE(hasLinkMetadataInFolder(links));
    EXPECT_TRUE(hasLinkThumbnailInFolder(links));
    // A good fetch leaves no bad-link mark.
    EXPECT_FALSE(isBadLinkInFolder(links));

    removeLinkFilesInFolder(links);
    EXPECT_FALSE(readLinkURLInFolder(links));
    EXPECT_FALSE(hasLinkMetadataInFolder(links));
    EXPECT_FALSE(hasLinkThumbnailInFolder(links));
}

TEST_F(LinkPreviewTest, PageWithoutTitleOrPicture) {
    Outcome outcome = fetch(server.url("/untitled"));
    EXPECT_TRUE(outcome.metadata);
    EXPECT_FALSE(outcome.thumbnail);
    auto metadata = readLinkMetadataInFolder(links);
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->title);
    EXPECT_FALSE(hasLinkThumbnailInFolder(links));
}

TEST_F(LinkPreviewTest, IconStandsInForAMissingPicture) {
    Outcome outcome = fetch(server.url("/icon/page"));
    EXPECT_TRUE(outcome.thumbnail);
    EXPECT_EQ(readLinkMetadataInFolder(links)->iconURL, server.url("/icon/favicon.png"));
    // The 16 by 16 icon is kept at its own size.
    EXPECT_EQ(readLinkThumbnailInFolder(links).size(), (platform::Size{16, 16}));
}

// The picture is decoded only after its type and size are checked.
TEST_F(LinkPreviewTest, PicturesThatAreTooLargeOrNoPicturesAreNotDecoded) {
    for (const char* path : {"/huge", "/posing"}) {
        SCOPED_TRACE(path);
        removeLinkFilesInFolder(links);
        Outcome outcome = fetch(server.url(path));
        EXPECT_TRUE(outcome.metadata);
        EXPECT_FALSE(outcome.thumbnail);
        EXPECT_FALSE(hasLinkThumbnailInFolder(links));
    }
}

// Only http and https are fetched; other schemes are bad links, and nothing is requested.
TEST_F(LinkPreviewTest, OtherSchemesAreRefused) {
    for (const std::string address :
         {"file:///etc/passwd", "ftp://127.0.0.1/file", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        removeLinkFilesInFolder(links);
        Outcome outcome = fetch(address);
        EXPECT_FALSE(outcome.metadata);
        EXPECT_FALSE(outcome.thumbnail);
        // A refused address is still recorded, together with the bad-link mark, but with no
        // metadata.
        EXPECT_TRUE(isBadLinkInFolder(links));
        EXPECT_EQ(readLinkURLInFolder(links)->absoluteString(), address);
        EXPECT_FALSE(hasLinkMetadataInFolder(links));
    }
    // The server saw no request at all across the three addresses.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LinkPreviewTest, PagesThatAreNoHTMLOrMissingAreBadLinks) {
    for (const char* path : {"/missing", "/text"}) {
        SCOPED_TRACE(path);
        removeLinkFilesInFolder(links);
        Outcome outcome = fetch(server.url(path));
        EXPECT_FALSE(outcome.metadata);
        // A 404 and a plain-text answer both end as bad links with no metadata.
        EXPECT_TRUE(isBadLinkInFolder(links));
        EXPECT_FALSE(hasLinkMetadataInFolder(links));
    }
}

TEST_F(LinkPreviewTest, GoodFetchAfterABadOneRemovesTheMark) {
    fetch(server.url("/missing"));
    ASSERT_TRUE(isBadLinkInFolder(links));
    // The later successful fetch into the same folder removes the mark left by the 404.
    EXPECT_TRUE(fetch(server.url("/page")).metadata);
    EXPECT_FALSE(isBadLinkInFolder(links));
}

// A server that never answers: the deadline passes on the loop's virtual clock, the fetch
// ends with (false, false) and leaves no file, so it is tried again later.
TEST_F(LinkPreviewTest, ServerThatNeverAnswersTimesOut) {
    Outcome outcome;
    start(server.url("/stall"), outcome);
    // runPending starts the fetch. The virtual clock then moves in two steps, which places the
    // deadline after 29 and no later than 31.
    loop->runPending();
    loop->advance(29);
    EXPECT_FALSE(outcome.ended);
    loop->advance(2);
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.metadata);
    EXPECT_FALSE(outcome.thumbnail);
    EXPECT_FALSE(isBadLinkInFolder(links));
    EXPECT_FALSE(readLinkURLInFolder(links));
    // Running the loop again must not bring a second callback, which start() would flag.
    loop->runPending();
    EXPECT_TRUE(outcome.ended) << "and nothing more arrives";
}

TEST_F(LinkPreviewTest, SavingLinkFiles) {
    // With no URL nothing is saved and the call returns false. A false flag stores the URL with
    // the bad mark; true clears the mark and replaces the URL.
    EXPECT_FALSE(saveLinkFiles(std::nullopt, true, links));
    EXPECT_TRUE(saveLinkFiles(URL::parse("https://example.com/a"), false, links));
    EXPECT_TRUE(isBadLinkInFolder(links));
    EXPECT_TRUE(saveLinkFiles(URL::parse("https://example.com/b"), true, links));
    EXPECT_FALSE(isBadLinkInFolder(links));
    EXPECT_EQ(readLinkURLInFolder(links)->absoluteString(), "https://example.com/b");
}

TEST_F(LinkPreviewTest, DownloadsWaitForTheUsersSwitch) {
    // The picker always runs the first pending download.
    auto scheduler = LMDownloadScheduler::create(
        3, [](auto& pending, const auto& run) { run(pending.begin()); });
    auto& defaults = platform::UserDefaults::standard();
    Outcome outcome;
    scheduler->scheduleDownload(std::make_shared<int>(1), *URL::parse(server.url("/page")), links,
                                [&](bool metadata, bool thumbnail) {
                                    outcome = {true, metadata, thumbnail};
                                });
    // With the switch off, the callback comes back at once with nothing, before any request.
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.metadata);
    EXPECT_EQ(server.requestCount(), 0) << "\"DownloadLinkPreviews\" is off unless turned on";

    defaults.set("DownloadLinkPreviews", true);
    outcome = {};
    scheduler->scheduleDownload(std::make_shared<int>(2), *URL::parse(server.url("/page")), links,
                                [&](bool metadata, bool thumbnail) {
                                    outcome = {true, metadata, thumbnail};
                                });
    EXPECT_TRUE(loop->runUntil([&] { return outcome.ended; }, 20));
    // The switch is removed as soon as the fetch ends, since the standard defaults outlive this
    // test.
    defaults.removeObject("DownloadLinkPreviews");
    EXPECT_TRUE(outcome.metadata);
    EXPECT_TRUE(outcome.thumbnail);
    // Waits until the scheduler has no running task before the test ends.
    EXPECT_TRUE(loop->runUntil([&] { return scheduler->scheduler().runningCount() == 0; }));
}

} // namespace
