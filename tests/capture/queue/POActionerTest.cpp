/*
 * Tests of POActioner's static posting functions, on the ClippingStoreTest fixture with a fake
 * workspace and fake alerts installed as the shared instances. Each test posts a copy, paste or
 * open request for clippings and checks the pasteboard, the clipping's use count and date, the
 * notifications heard, and the alerts shown and URLs opened. The disallow hooks are static, so
 * TearDown clears them and the shared fakes after releasing the actioner. A copy is written
 * through the recorder given in SetUp, and with no actioner a post still reports success while
 * nothing acts on it.
 */
#include "capture/queue/POActioner.h"

#include "capture/pasting/PasteboardContentsTransformer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "tests/capture/ClippingStoreTestSupport.h"

#include <any>

namespace {

using platform::AlertResponse;

class POActionerTest : public ClippingStoreTest {
protected:
    void SetUp() override {
        ClippingStoreTest::SetUp();
        // The fakes are shared before the actioner is created, so its alerts and URL opening go to
        // them.
        platform::Workspace::setShared(workspace);
        platform::Alerts::setShared(alerts);
        actioner = POActioner::create();
        // Copies are written to the pasteboard through this recorder, which is what
        // pasteboardText() reads back.
        actioner->setRecorder(recorder);
    }
    void TearDown() override {
        actioner.reset();
        // The veto hooks are static and would otherwise carry a veto from one test into the next.
        POActioner::setDisallowsCopyPOsNotification({});
        POActioner::setDisallowsPastePOsNotification({});
        platform::Alerts::setShared(nullptr);
        platform::Workspace::setShared(nullptr);
        ClippingStoreTest::TearDown();
    }

    // Used as an override transformer for a single copy or paste; its output is the clipping's
    // text in upper case.
    std::shared_ptr<PasteboardContentsTransformer> uppercasing() {
        auto transformer = PasteboardContentsTransformer::create(defaults);
        transformer->setMakesUppercase(true);
        return transformer;
    }

    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeAlerts> alerts = std::make_shared<platform::FakeAlerts>();
    std::unique_ptr<POActioner> actioner;
};

TEST_F(POActionerTest, CopyWritesThroughTheRecorderAndMarksTheClippingsUsed) {
    struct Case {
        const char* name;
        bool vetoed;
        bool posted;
        std::string pasteboard;
        std::uint64_t useCount;
    };
    // Allowed: the copy is posted, "Hello" reaches the pasteboard and the use count becomes 1.
    // Vetoed: the hook still sees the clipping, but the pasteboard stays empty and the count stays
    // 0.
    for (const auto& c :
         {Case{"allowed", false, true, "Hello", 1}, Case{"vetoed", true, false, "", 0}}) {
        SCOPED_TRACE(c.name);
        pasteboard->clearContents();
        auto clipping = clippingWithText("Hello");
        clipping->setLastUseDate(platform::Date::fromSecondsSince1970(1));
        ASSERT_TRUE(context->save());
        POActioner::Clippings seen;
        POActioner::setDisallowsCopyPOsNotification(
            [&](const POActioner::Clippings& clippings, const POActioner::Transformer&) {
                seen = clippings;
                return c.vetoed;
            });
        EXPECT_EQ(POActioner::postCopyPOsNotification({clipping}, nullptr), c.posted);
        EXPECT_EQ(seen, POActioner::Clippings{clipping});
        EXPECT_EQ(pasteboardText(), c.pasteboard);
        EXPECT_EQ(clipping->useCount(), c.useCount);
        EXPECT_EQ(*clipping->lastUseDate() != platform::Date::fromSecondsSince1970(1), c.posted);
        // No unsaved changes are left in the context after either case.
        EXPECT_FALSE(context->hasChanges()) << "the use is saved";
    }
}

TEST_F(POActionerTest, AnOverridingTransformerServesOneCopyOnly) {
    auto clipping = clippingWithText("Hello");
    ASSERT_TRUE(POActioner::postCopyPOsNotification({clipping}, uppercasing()));
    EXPECT_EQ(pasteboardText(), "HELLO");
    // The recorder keeps no temporary transformer after the copy, so the next write of the same
    // clipping gives "Hello" again.
    EXPECT_EQ(recorder->tempContentsTransformer(), nullptr);
    recorder->setCurrentPasteboardObjects({clipping});
    EXPECT_EQ(pasteboardText(), "Hello");
}

TEST_F(POActionerTest, PasteIsPostedForWhoeverPastesIntoADocument) {
    auto clipping = clippingWithText("Hello");
    const auto transformer = uppercasing();
    std::vector<std::string> heard;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        POActioner::pastePOsNotification, nullptr, [&](const platform::Notification& note) {
            const auto& clippings =
                std::any_cast<const POActioner::Clippings&>(note.userInfo.at("object"));
            heard.push_back(textOf(*clippings.at(0)) +
                            (note.userInfo.contains("transformer") ? " transformed" : ""));
        });
    EXPECT_TRUE(POActioner::postPastePOsNotification({clipping}, transformer));
    EXPECT_TRUE(POActioner::postPastePOsNotification({clipping}, nullptr));
    POActioner::setDisallowsPastePOsNotification([](auto&, auto&) { return true; });
    // The vetoed post returns false and is never heard, so only two entries reach the list.
    EXPECT_FALSE(POActioner::postPastePOsNotification({clipping}, nullptr));
    EXPECT_EQ(heard, (std::vector<std::string>{"Hello transformed", "Hello"}));
    EXPECT_EQ(pasteboardText(), "") << "the actioner leaves pastes alone";
}

TEST_F(POActionerTest, WithoutAnActionerPostingSucceedsAndNothingHappens) {
    actioner.reset();
    auto clipping = clippingWithText("https://example.org/");
    // With no actioner, posting still returns true, yet nothing is written, counted or opened.
    EXPECT_TRUE(POActioner::postCopyPOsNotification({clipping}, nullptr));
    POActioner::postOpenPONotification(clipping);
    EXPECT_EQ(pasteboardText(), "");
    EXPECT_EQ(clipping->useCount(), 0u);
    EXPECT_TRUE(workspace->openedURLs().empty());
}

TEST_F(POActionerTest, OpensWebAndMailAddressesAndAsksFirstForAnyOther) {
    struct Case {
        std::string text;
        bool asks;
        std::optional<int> answer; // for an alert
        bool opens;
    };
    // http, https and mailto addresses, in any letter case, open without asking. Other addresses
    // ask first and open only on the first button ("Open"). Plain words neither ask nor open.
    const std::vector<Case> cases = {
        {"https://example.org/a?b=1", false, {}, true},
        {"HTTP://example.org/", false, {}, true},
        {"mailto:ann@example.org", false, {}, true},
        {"file:///etc/passwd", true, AlertResponse::secondButton, false},
        {"file:///home/ann/.local/share/applications/run.desktop", true,
         AlertResponse::secondButton, false},
        {"tazmir://paste?keyCode=9", true, AlertResponse::aborted, false},
        {"smb://server/share", true, AlertResponse::firstButton, true},
        {"just words", false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // New fakes for each case, so the shown alerts and opened URLs hold only what this case
        // produced.
        alerts = std::make_shared<platform::FakeAlerts>();
        platform::Alerts::setShared(alerts);
        workspace = std::make_shared<platform::FakeWorkspace>();
        platform::Workspace::setShared(workspace);
        // The answer is queued before the post, and the alert shown during the post consumes it.
        if (c.answer) alerts->answerNext({*c.answer, false});

        POActioner::postOpenPONotification(clippingWithText(c.text));

        ASSERT_EQ(alerts->shown().size(), c.asks ? 1u : 0u);
        if (c.asks) {
            const auto& alert = alerts->shown()[0].alert;
            EXPECT_EQ(alert.message, "Open this address?");
            EXPECT_NE(alert.informativeText.find("\"" + c.text + "\""), std::string::npos);
            EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Open", "Cancel"}));
        }
        std::vector<std::string> opened;
        for (const auto& url : workspace->openedURLs())
            opened.push_back(url.absoluteString());
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    }
}

TEST_F(POActionerTest, OpeningAnImageClippingDoesNothing) {
    platform::PasteboardItem item;
    // Image data with no text, so there is no address to open: no alert is shown and no URL is
    // opened.
    item.setDataForType(platform::Data::fromString("\x89PNG\r\n\x1a\n"), "public.png");
    auto clipping = PasteboardContents::createWithItems({item}, *context);
    POActioner::postOpenPONotification(clipping);
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_TRUE(workspace->openedURLs().empty());
}

} // namespace
