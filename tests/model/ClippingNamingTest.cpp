/*
 * Tests how clippings get names. proposeNameAndDo answers with a page title fetched from a local
 * HTTP server, a PDF's title, or names taken from a clip archive. mayDeriveNameAndDo sets the name
 * only on a clipping that still wants one, and unescapedHTMLStringBetweenMarkers pulls out titles.
 * Every test runs against fresh in-memory user defaults, so the Disable… keys one test sets do not
 * reach another. Both naming calls answer through a callback, which the helpers wait for by
 * running the event loop.
 */
#include "FCPXClipFixture.h"
#include "ModelTestSupport.h"
#include "foundation/text/HTMLEscaping.h"
#include "platform/base/UserDefaults.h"
#include "tests/foundation/LocalHTTPServer.h"
#include "tests/support/PDFMaker.h"

using platform::Data;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

class ClippingNamingTest : public ModelTest {
protected:
    // In-memory defaults are installed before the store is opened. TearDown clears them after each
    // test.
    void SetUp() override {
        ModelTest::SetUp();
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        opened = openStore();
    }
    void TearDown() override {
        platform::UserDefaults::setStandard(nullptr);
        ModelTest::TearDown();
    }

    // Makes a one-entry clipping and saves it. saveOrError returns an error only on failure, so
    // the save is expected to succeed.
    std::shared_ptr<PasteboardContents> clipping(const std::string& type, const Data& data) {
        auto made = PasteboardContents::createWithTypesAndData({TAD::pasteboardEntry(type, data)},
                                                               *opened.context);
        EXPECT_FALSE(saveOrError(*opened.context, "test"));
        return made;
    }
    std::shared_ptr<PasteboardContents> link(const std::string& address) {
        return clipping("public.utf8-plain-text", Data::fromString(address));
    }

    // The outer optional records whether the callback ran at all; the inner one is the proposed
    // name. Holding the slot in a shared_ptr keeps it alive if the callback fires after this
    // helper returns. If the loop gives up, value_or yields nullopt.
    std::optional<std::string> proposal(PasteboardContents& clipping) {
        auto result = std::make_shared<std::optional<std::optional<std::string>>>();
        clipping.proposeNameAndDo([result](const auto& name) { *result = name; });
        EXPECT_TRUE(loop->runUntil([&] { return result->has_value(); })) << "never answered";
        return result->value_or(std::nullopt);
    }

    // meanwhile runs after the request has started but before the loop runs. This lets a test
    // change the clipping, for example by deleting it, while the answer is pending. The helper
    // returns nullopt if no answer came.
    std::optional<bool> derive(PasteboardContents& clipping,
                               const std::function<void()>& meanwhile = {}) {
        auto result = std::make_shared<std::optional<bool>>();
        clipping.mayDeriveNameAndDo([result](bool named) { *result = named; });
        if (meanwhile) meanwhile();
        EXPECT_TRUE(loop->runUntil([&] { return result->has_value(); })) << "never answered";
        return *result;
    }

    // "/json" answers with JSON. Every other path gets an HTML page whose upper-case TITLE tag
    // holds the escaped "Tea &amp; Cake".
    LocalHTTPServer server{[](const std::string& path) -> std::optional<std::string> {
        if (path == "/json") return LocalHTTPServer::response(200, "application/json", "{}");
        return LocalHTTPServer::response(200, "text/html; charset=utf-8",
                                         "<html><HEAD><TITLE>Tea &amp; Cake</TITLE></HEAD></html>");
    }};
    OpenStore opened;
};

// The title comes back unescaped, and a non-HTML answer proposes nothing. After derive sets the
// name, the context has no unsaved changes, which shows the derived name was saved.
TEST_F(ClippingNamingTest, LinksAreNamedByTheirPageTitle) {
    auto page = link(server.url("/page"));
    EXPECT_EQ(proposal(*page), "Tea & Cake");
    EXPECT_EQ(proposal(*link(server.url("/json"))), std::nullopt) << "not an HTML page";
    EXPECT_EQ(derive(*page), true);
    EXPECT_EQ(page->name(), "Tea & Cake");
    EXPECT_FALSE(opened.context->hasChanges());
}

// A clipping that already has a name is left alone. So is one deleted between the request and the
// answer; in both cases the callback reports false.
TEST_F(ClippingNamingTest, ANamedOrDeletedClippingIsNotRenamed) {
    auto named = link(server.url("/page"));
    named->setName("Mine");
    EXPECT_EQ(derive(*named), false);
    EXPECT_EQ(named->name(), "Mine");

    auto doomed = link(server.url("/page"));
    EXPECT_EQ(derive(*doomed, [&] { opened.context->deleteObject(doomed); }), false);
}

// With web titles switched off, a link proposes nothing, while PDF titles still come from the
// document or, failing that, its XMP metadata. Names of the clip archive's collections are joined
// with " + ". A separate key switches that off as well.
TEST_F(ClippingNamingTest, PDFTitlesAndClipNamesNeedNoNetwork) {
    platform::UserDefaults::standard().set("DisableLoadingTitlesFromWebLinks", true);
    EXPECT_EQ(proposal(*link(server.url("/page"))), std::nullopt);
    EXPECT_EQ(proposal(*clipping("com.adobe.pdf", makePDF("Annual Report"))), "Annual Report");
    EXPECT_EQ(proposal(*clipping("com.adobe.pdf", makePDF(std::nullopt))), std::nullopt);
    // A writer that keeps the title in the document's XMP metadata only.
    EXPECT_EQ(proposal(*clipping("com.adobe.pdf",
                                 makePDF(std::nullopt, blackBoxContents, 0, "Field Notes"))),
              "Field Notes");

    // A clip archive whose root holds two FFAnchoredCollection entries, named "Interview" and
    // "B-roll".
    fixtures::ClipArchive clip;
    auto root = clip.root({clip.named("FFAnchoredCollection", "Interview"),
                           clip.named("FFAnchoredCollection", "B-roll")},
                          {});
    auto video = clipping("com.apple.flexo.proFFPasteboardUTI", clip.data(root));
    EXPECT_EQ(proposal(*video), "Interview + B-roll");
    platform::UserDefaults::standard().set("DisableLoadingDisplayNamesFromFCPXData", true);
    EXPECT_EQ(proposal(*video), std::nullopt);
}

// The markers match regardless of case. Entities are unescaped and surrounding blanks trimmed. A
// title at the very start of the text, or an empty one, gives nothing. A missing end marker takes
// the rest of the text.
TEST_F(ClippingNamingTest, TitlesBetweenMarkers) {
    struct Case {
        const char* text;
        std::optional<std::string> title;
    } cases[] = {
        {"<html><title>Plain</title>", "Plain"},
        {"  <head><TITLE>  Upper &amp; Lower</Title>", "Upper & Lower"},
        {"<title>At the start</title>", std::nullopt},
        {"<head><title></title>", std::nullopt},
        {"<head><title>No end", "No end"},
        {"<head>no title", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::unescapedHTMLStringBetweenMarkers(c.text, "<title>", "</title>"), c.title)
            << c.text;
}

} // namespace
