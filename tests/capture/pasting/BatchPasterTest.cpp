// The batch paster on fakes and virtual time, with a front application played by the test:
// it takes the keys and helper URLs in the order they come, fetches the clipboard for each
// paste (at once, late or never) and builds up its document. Also the undo of the last paste
// and the copy shortcut.
#include "capture/pasting/BatchPasteTransformController.h"
#include "capture/pasting/PasteController.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/PasteOutcome.h"
#include "capture/pasting/PasteboardContentsBatchPaster.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/pasting/Sandbox.h"
#include "capture/recording/CopyShortcutController.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/Timer.h"
#include "platform/base/URL.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeHotKeys.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/capture/PastingFixture.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::uint16_t>;
using Texts = std::vector<std::string>;
namespace keycode = platform::keycode;

// The plain-text type that both the clippings and FrontApplication use; a clipping without it is
// one that FrontApplication with takesOnlyText declines.
constexpr const char* textType = "public.utf8-plain-text";
// Registered for a helper application in the helper test, which makes the paster send its keys as
// opened URLs instead of key events.
constexpr const char* helperScheme = "TazmirPasteHelper2.2.1OrAbove";

// The front application: every millisecond it takes the new key presses and helper URLs in
// order. Command-V fetches the clipboard (after `fetchDelay` seconds; never when negative),
// and nothing after it is taken before the fetch; Return and Tab type themselves. With
// `fetchAgainAfter` at 0 or above it asks twice for each paste, as a terminal that looks
// at the text before it pastes it: the second fetch that long after the first, and only
// its text goes into the document.
class FrontApplication {
public:
    FrontApplication(platform::ManualRunLoop& loop, platform::FakeKeyEvents& keys,
                     platform::FakeWorkspace& workspace, platform::InMemoryPasteboard& pasteboard)
        : loop_(loop), keys_(keys), workspace_(workspace), pasteboard_(pasteboard) {
        // The timer repeats every millisecond of loop time, so anything written, pressed or opened
        // is seen within 1 ms of loop time.
        timer_ = loop.scheduleTimer(0.001, true, [this](platform::Timer&) { tick(); });
    }
    // The timer's callback captures this, so it is invalidated before the object goes; TearDown
    // resets app first for the same reason.
    ~FrontApplication() { timer_->invalidate(); }

    // Seconds from the v key to the fetch: 0 fetches in the same tick, and a negative value never
    // fetches, which is how the tests play an application that never pastes.
    double fetchDelay = 0;
    // -1 means one fetch per paste; 0 or more means a second fetch that many seconds after the
    // first.
    double fetchAgainAfter = -1;
    // Takes plain text only, as a text editor or a terminal: it asks which types there are
    // and fetches nothing when text isn't among them.
    bool takesOnlyText = false;
    std::string document;
    // Each clipboard text this application fetched, and what it saw written, in order.
    Texts fetched;
    // Written holds what the pasteboard held after each change seen, and writeTimes the tick time
    // it was seen at, so up to 1 ms after the write itself.
    Texts written;
    std::vector<double> writeTimes;
    // When each key went down: (key, time).
    std::vector<std::pair<std::uint16_t, double>> keyTimes;

private:
    void tick() {
        // A change is seen by its change count, so two writes between two ticks show as one entry
        // holding the later text.
        if (pasteboard_.changeCount() != changeCount_) {
            changeCount_ = pasteboard_.changeCount();
            // Seeing a write reads the items with pasteboardItems, while a fetch reads them with
            // readAsAnotherApplication; only fetches are this application pasting.
            written.push_back(textOnPasteboard(false));
            writeTimes.push_back(loop_.now());
        }
        for (; seenEvents_ < keys_.events().size(); ++seenEvents_)
            if (const auto& event = keys_.events()[seenEvents_]; event.keyDown) {
                keyTimes.emplace_back(event.keyCode, loop_.now());
                input_.push_back({event.keyCode});
            }
        for (; seenURLs_ < workspace_.openedURLs().size(); ++seenURLs_) {
            const std::string url = workspace_.openedURLs()[seenURLs_].absoluteString();
            // A helper URL carries all keys of one request in its query after the '?', so
            // command-V from the helper is one entry holding both keys.
            input_.push_back(parseKeyPressQuery(url.substr(url.find('?') + 1)).keyCodes);
        }
        // A pending fetch is finished before more input is taken; while it is not yet due, tick
        // returns and leaves the rest of the input queued for a later tick.
        while (true) {
            if (fetchAt_) {
                if (loop_.now() < *fetchAt_) return;
                const auto types = pasteboard_.typesAsAnotherApplication();
                // The types are asked before any fetch, also for a clipping that is then declined;
                // without the text type the pending fetch is dropped and nothing goes into fetched
                // or the document.
                if (takesOnlyText &&
                    std::find(types.begin(), types.end(), textType) == types.end()) {
                    fetchAt_.reset();
                    continue;
                }
                const std::string text = textOnPasteboard(true);
                fetched.push_back(text);
                fetchAt_.reset();
                // On the first of two fetches the second is scheduled and the loop goes round:
                // with fetchAgainAfter at 0 it is due at once and happens in the same tick,
                // otherwise tick returns until it is due.
                if (fetchAgainAfter >= 0 && !fetchingAgain_) {
                    fetchingAgain_ = true;
                    fetchAt_ = loop_.now() + fetchAgainAfter;
                    continue;
                }
                // Reset after the second fetch, or still false with a single fetch, so the next v
                // starts a new pair.
                fetchingAgain_ = false;
                document += text;
            }
            if (input_.empty()) return;
            const Keys keys = input_.front();
            input_.erase(input_.begin());
            for (const std::uint16_t key : keys) {
                // A v schedules the fetch only when fetchDelay is 0 or more; Return and Tab are
                // typed at once, even when they follow a v in the same entry, so before that fetch
                // runs.
                if (key == keycode::v && fetchDelay >= 0)
                    fetchAt_ = loop_.now() + fetchDelay;
                else if (key == keycode::returnKey)
                    document += "\n";
                else if (key == keycode::tab)
                    document += "\t";
            }
        }
    }

    // Takes the first item that has the text type; with none, as for a picture alone, it gives an
    // empty string, the same as empty text.
    std::string textOnPasteboard(bool asThisApplication) {
        const auto items = asThisApplication ? pasteboard_.readAsAnotherApplication()
                                             : pasteboard_.pasteboardItems();
        for (const auto& item : items)
            if (const auto data = item.dataForType(textType)) return std::string(data->view());
        return {};
    }

    platform::ManualRunLoop& loop_;
    platform::FakeKeyEvents& keys_;
    platform::FakeWorkspace& workspace_;
    platform::InMemoryPasteboard& pasteboard_;
    std::shared_ptr<platform::Timer> timer_;
    std::int64_t changeCount_ = 0;
    std::size_t seenEvents_ = 0;
    std::size_t seenURLs_ = 0;
    std::vector<Keys> input_;
    std::optional<double> fetchAt_;
    bool fetchingAgain_ = false;
};

class BatchPasterTest : public PastingFixture {
protected:
    void SetUp() override {
        PastingFixture::SetUp();
        // The editor is put in front before anything else is built, so every test pastes into
        // editorID unless it brings another application to the front.
        inFront(editorID);

        store = platform::store::Store::openInMemory(pasteboardModel());
        ASSERT_TRUE(store);
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
        clipboard = std::make_unique<OV::DesktopClipboard>(pasteboard, 0.33);
        recorder = PasteboardRecorder::create(*clipboard, context);
        // Recording of new contents starts off; the copy shortcut tests check that it turns on
        // during a shortcut copy and back off after it.
        recorder->setRecordsNewPasteboardContents(false);
        paster = PasteboardContentsBatchPaster::create();
        paster->setRecorder(recorder);
        paster->setPasteHelperURLScheme(PasteHelper::URLScheme());
        // The hook keeps each pasted clipping's text and the rows it was given; afterEach is what
        // the tests read as the clippings that left the queue.
        paster->setAfterEachPaste([this](const auto& objects, const auto& locs) {
            for (const auto& clipping : objects)
                afterEach.push_back(textOf(*clipping));
            afterEachLocs.push_back(locs);
        });
        // The application is built last, on the fixture's fakes, and TearDown resets it first, so
        // its timer stops before the other parts go.
        app.emplace(*loop, *keys, *workspace, *pasteboard);
    }
    void TearDown() override {
        app.reset();
        paster.reset();
        recorder.reset();
        clipboard.reset();
        PastingFixture::TearDown();
    }

    void separator(std::optional<std::string> text) {
        // nullopt turns the separator off; any text, even Return alone, turns it on with that
        // text.
        recorder->contentsTransformer()->setInsertsSeparator(text.has_value());
        recorder->contentsTransformer()->setSeparatorText(text);
    }
    // Clippings "a", "b", ... in the store.
    PasteboardContents::Clippings clippings(std::size_t count) {
        PasteboardContents::Clippings made;
        // Each clipping holds one letter, starting at 'a', and all of them are saved together
        // before they are returned.
        for (std::size_t i = 0; i < count; ++i) {
            platform::PasteboardItem item;
            item.setDataForType(platform::Data::fromString(std::string(1, char('a' + i))),
                                textType);
            made.push_back(PasteboardContents::createWithItems({item}, *context));
        }
        EXPECT_TRUE(context->save());
        return made;
    }
    static std::string textOf(PasteboardContents& clipping) {
        const auto wrapper = clipping.itemsWrapper();
        // Empty when the clipping has no items wrapper or no string in it.
        return wrapper ? wrapper->readString().value_or("") : "";
    }
    // Pastes and lets the batch run; what the completion got, nothing when it wasn't called.
    std::optional<bool> paste(const PasteboardContents::Clippings& batch,
                              std::optional<platform::IndexSet> rows = std::nullopt) {
        std::optional<bool> completed;
        // Rows default to 0 through count minus one; the result is read after 20 s of loop time,
        // and nullopt means the completion never ran within them.
        paster->pasteBatch(batch, rows.value_or(platform::IndexSet::range(0, batch.size())),
                           [&completed](bool pasted) { completed = pasted; });
        loop->advance(20);
        return completed;
    }
    Keys keysPressed() const {
        Keys down;
        // Key-ups are left out, so each press shows once.
        for (const auto& event : keys->events())
            if (event.keyDown) down.push_back(event.keyCode);
        return down;
    }

    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
    std::unique_ptr<OV::DesktopClipboard> clipboard;
    std::shared_ptr<PasteboardRecorder> recorder;
    std::shared_ptr<PasteboardContentsBatchPaster> paster;
    std::optional<FrontApplication> app;
    Texts afterEach;
    std::vector<std::optional<platform::IndexSet>> afterEachLocs;
};

// The primary modifier, then v, as key-downs.
const Keys commandV = {keycode::primary, keycode::v};

Keys concat(std::initializer_list<Keys> parts) {
    Keys all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(BatchPasterTest, BatchesPasteOneByOneOrJoinedWithTheirSeparators) {
    struct Case {
        const char* name;
        std::size_t count;
        double gap; // "BatchPastingDelay"
        std::optional<std::string> separator;
        const char* front;
        Texts written;
        Keys keys;
        std::string document;
        std::optional<std::string> userSuffix = std::nullopt;
    };
    const Keys returnKey = {keycode::returnKey};
    // With a gap above 0 each clipping is written and pasted by itself; with 0, or with an
    // application whose own entry is 0, the batch is written once, joined. A separator of only
    // Return and Tab is typed as those keys between pastes, while any other text goes at the end
    // of each write but the last, after the user's suffix.
    const Case cases[] = {
        {"one clipping", 1, 0.3, "\n", editorID, {"a"}, commandV, "a"},
        {"two, Return between",
         2,
         0.3,
         "\n",
         editorID,
         {"a", "b"},
         concat({commandV, returnKey, commandV}),
         "a\nb"},
        {"five, Tab between",
         5,
         0.3,
         "\t",
         editorID,
         {"a", "b", "c", "d", "e"},
         concat({commandV,
                 {keycode::tab},
                 commandV,
                 {keycode::tab},
                 commandV,
                 {keycode::tab},
                 commandV,
                 {keycode::tab},
                 commandV}),
         "a\tb\tc\td\te"},
        {"two, Return and Tab in one press",
         2,
         0.3,
         "\n\t",
         editorID,
         {"a", "b"},
         concat({commandV, {keycode::returnKey, keycode::tab}, commandV}),
         "a\n\tb"},
        {"three, a text separator as suffix",
         3,
         0.3,
         "\n---\n",
         editorID,
         {"a\n---\n", "b\n---\n", "c"},
         concat({commandV, commandV, commandV}),
         "a\n---\nb\n---\nc"},
        {"the separator after the user's suffix",
         2,
         0.3,
         "\n---\n",
         editorID,
         {"a!\n---\n", "b!"},
         concat({commandV, commandV}),
         "a!\n---\nb!",
         "!"},
        {"separator off",
         3,
         0.3,
         std::nullopt,
         editorID,
         {"a", "b", "c"},
         concat({commandV, commandV, commandV}),
         "abc"},
        {"five without a gap: joined",
         5,
         0,
         "\n",
         editorID,
         {"a\nb\nc\nd\ne"},
         commandV,
         "a\nb\nc\nd\ne"},
        {"two without a gap, separator off: joined",
         2,
         0,
         std::nullopt,
         editorID,
         {"ab"},
         commandV,
         "ab"},
        {"five without a gap, text separator",
         5,
         0,
         "\n---\n",
         editorID,
         {"a\n---\nb\n---\nc\n---\nd\n---\ne"},
         commandV,
         "a\n---\nb\n---\nc\n---\nd\n---\ne"},
        {"a file manager's entry is 0: joined",
         2,
         0.3,
         "\n",
         "org.gnome.Nautilus",
         {"a\nb"},
         commandV,
         "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case tears the fixture down and builds it on new fakes, so loop time, key events,
        // pasteboard and defaults start fresh; the gap and front application are set after SetUp,
        // which puts the editor in front.
        TearDown();
        keys = std::make_shared<platform::FakeKeyEvents>();
        workspace = std::make_shared<platform::FakeWorkspace>();
        loop = std::make_shared<platform::ManualRunLoop>();
        pasteboard = std::make_shared<platform::InMemoryPasteboard>();
        defaults = platform::UserDefaults::inMemory();
        afterEach.clear();
        SetUp();
        defaults->set("BatchPastingDelay", c.gap);
        inFront(c.front);
        separator(c.separator);
        if (c.userSuffix) {
            recorder->contentsTransformer()->setAppendsText(true);
            recorder->contentsTransformer()->setSuffix(c.userSuffix);
        }
        const auto batch = clippings(c.count);
        EXPECT_EQ(paste(batch), true);
        EXPECT_EQ(app->written, c.written);
        EXPECT_EQ(keysPressed(), c.keys);
        EXPECT_EQ(app->document, c.document);
        // One fetch per write shows that no paste was fetched twice or skipped.
        EXPECT_EQ(app->fetched.size(), c.written.size()) << "each write fetched once";
        // afterEach gets one entry per clipping, even when the clippings were joined into one
        // write.
        EXPECT_EQ(afterEach.size(), c.count);
        EXPECT_FALSE(recorder->tempContentsTransformer()) << "no substitute left";
    }
}

TEST_F(BatchPasterTest, OneByOneEachPasteHasItsOwnRowAndGapsAndSeparatorDelayPassOnTheLoop) {
    separator("\n");
    const auto batch = clippings(3);
    std::vector<std::optional<platform::IndexSet>> before;
    // The hook before each paste keeps its rows so they can be compared with those the hook after
    // it got.
    paster->setBeforeEachPaste([&](const auto&, const std::optional<platform::IndexSet>& locs) {
        before.push_back(locs);
    });
    platform::IndexSet rows;
    // Rows 2, 5 and 9 go with the three clippings in order, and each paste gets its own clipping's
    // row alone.
    for (std::size_t row : {2, 5, 9})
        rows.add(row);
    EXPECT_EQ(paste(batch, rows), true);
    EXPECT_EQ(before, (std::vector<std::optional<platform::IndexSet>>{
                          platform::IndexSet(2), platform::IndexSet(5), platform::IndexSet(9)}));
    EXPECT_EQ(afterEachLocs, before);

    // The paste keys at once, Return 0.1 s after the fetch was done (no request for the
    // quiet time after it), the next write 0.3 s later.
    ASSERT_EQ(app->writeTimes.size(), 3u);
    ASSERT_GE(app->keyTimes.size(), 4u);
    // keyTimes 0 and 1 are the primary and v of the first paste, and 2 is the Return after it.
    EXPECT_EQ(app->keyTimes[2].first, keycode::returnKey);
    // (The fetch is seen within the paster's 10 ms look.)
    EXPECT_NEAR(app->keyTimes[2].second - app->keyTimes[1].second,
                0.1 + PasteboardContentsBatchPaster::fetchQuietTime + 0.005, 0.006);
    // The next write follows Return by the 0.3 s gap, to within 2 ms of the millisecond ticks.
    EXPECT_NEAR(app->writeTimes[1] - app->keyTimes[2].second, 0.3, 0.002);

    // Without rows, every paste has none.
    afterEachLocs.clear();
    // An empty row set gives nullopt rows to each paste.
    EXPECT_EQ(paste(clippings(2), platform::IndexSet()), true);
    EXPECT_EQ(afterEachLocs,
              (std::vector<std::optional<platform::IndexSet>>{std::nullopt, std::nullopt}));
}

TEST_F(BatchPasterTest, ADeclinedPasteLeavesNoSubstituteAndTheNextPasteUsesTheUsersSettings) {
    separator("\n---\n");
    keys->setCanPostKeyEvents(false); // the one-time alert declines the first paste
    EXPECT_EQ(paste(clippings(2)), std::nullopt) << "a declined batch never completes";
    EXPECT_EQ(alerts->shown().size(), 1u);
    // The first clipping was already written, with its separator as suffix, before the paste was
    // declined.
    EXPECT_EQ(app->written, Texts{"a\n---\n"});
    EXPECT_FALSE(recorder->tempContentsTransformer());
    EXPECT_TRUE(afterEach.empty());

    keys->setCanPostKeyEvents(true);
    app->written.clear();
    // A batch of one writes "a" with no separator, and the pair after it writes "a\n---\n" then
    // "b", as if nothing had been declined.
    EXPECT_EQ(paste(clippings(1)), true);
    EXPECT_EQ(paste(clippings(2)), true);
    EXPECT_EQ(app->written, (Texts{"a", "a\n---\n", "b"})) << "the separator doesn't pile up";
}

TEST_F(BatchPasterTest, KeysThatCouldNotBePressedFailTheBatchAndKeepTheRest) {
    separator("\n---\n");
    // With the keyboard grabbed elsewhere the key presses fail, so the first paste fails after its
    // write.
    keys->setKeyboardGrabbedElsewhere(true);
    const auto batch = clippings(3);
    EXPECT_EQ(paste(batch), false);
    EXPECT_TRUE(afterEach.empty()) << "nothing reported pasted, so nothing is deleted";
    EXPECT_EQ(app->written, Texts{"a\n---\n"}) << "the rest isn't written over it";
    EXPECT_FALSE(recorder->tempContentsTransformer());

    // With a gap of 0 the batch is joined into one write, and it fails the same way.
    defaults->set("BatchPastingDelay", 0.0);
    EXPECT_EQ(paste(batch), false) << "joined too";
    EXPECT_TRUE(afterEach.empty());
}

TEST_F(BatchPasterTest, ARefusedWriteStopsTheBatchBeforeAnyKeyIsPressed) {
    separator("\n");
    const auto batch = clippings(3);
    // Both modes run with the pasteboard refusing; the gap is set for each mode.
    for (const double gap : {0.3, 0.0}) {
        SCOPED_TRACE(gap > 0 ? "one by one" : "joined");
        defaults->set("BatchPastingDelay", gap);
        pasteboard->setRefusesWrites(true);
        EXPECT_EQ(paste(batch), false);
        EXPECT_TRUE(keysPressed().empty()) << "the keys would paste the old contents";
        EXPECT_TRUE(afterEach.empty()) << "nothing reported pasted, so nothing is deleted";
        EXPECT_FALSE(recorder->tempContentsTransformer());
    }
    // The refused batch's clippings paste unchanged once writes are taken, since none was reported
    // pasted.
    pasteboard->setRefusesWrites(false);
    EXPECT_EQ(paste(batch), true) << "the same clippings paste once the pasteboard takes them";
    EXPECT_EQ(app->document, "a\nb\nc");
}

TEST_F(BatchPasterTest, TheRecorderReportsWhetherThePasteboardTookTheWrite) {
    const auto batch = clippings(1);
    pasteboard->setRefusesWrites(true);
    // The call's result follows the pasteboard: false while it refuses and true once it takes the
    // write, while the call with false as second argument reports true even while refusing.
    EXPECT_FALSE(recorder->setCurrentPasteboardObjects({batch[0]}));
    EXPECT_TRUE(recorder->setCurrentPasteboardObjects({batch[0]}, false)) << "nothing written";
    pasteboard->setRefusesWrites(false);
    EXPECT_TRUE(recorder->setCurrentPasteboardObjects({batch[0]}));
}

TEST_F(BatchPasterTest, AClippingDeletedOrTrashedMeanwhileIsSkippedUntouched) {
    separator("\n");
    auto batch = clippings(4);
    POEventer eventer;
    std::vector<std::size_t> announced;
    // The event before pasting is counted per paste, so two announcements mean the skipped
    // clippings were never announced.
    eventer.beforePastingPOsBy(paster.get(), [&](const POEventer::Payload& objects) {
        announced.push_back(objects ? objects->size() : 0);
    });
    paster->setAfterEachPaste([&](const auto& objects, const auto& locs) {
        afterEach.push_back(textOf(*objects.front()));
        afterEachLocs.push_back(locs);
        // After the first paste "b" is deleted and "c" trashed, before either is written; both are
        // then left out, together with their rows 1 and 2.
        if (afterEach.size() == 1) {
            context->deleteObject(batch[1]);
            batch[2]->setTrashDate(platform::Date::now());
        }
    });
    EXPECT_EQ(paste(batch), true);
    EXPECT_EQ(app->written, (Texts{"a", "d"}));
    EXPECT_EQ(afterEach, (Texts{"a", "d"}));
    EXPECT_EQ(afterEachLocs, (std::vector<std::optional<platform::IndexSet>>{
                                 platform::IndexSet(0), platform::IndexSet(3)}));
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_EQ(app->document, "a\nd");

    // All at once: the joined clipping leaves out one deleted before the paste.
    afterEach.clear();
    afterEachLocs.clear();
    app->written.clear();
    paster->setAfterEachPaste([&](const auto& objects, const auto& locs) {
        afterEach.push_back(std::to_string(objects.size()));
        afterEachLocs.push_back(locs);
    });
    defaults->set("BatchPastingDelay", 0.0);
    batch = clippings(3);
    // Deleting the middle clipping leaves a joined write of "a\nc" and one report holding two
    // clippings, at rows 0 and 2.
    context->deleteObject(batch[1]);
    EXPECT_EQ(paste(batch), true);
    EXPECT_EQ(app->written, Texts{"a\nc"});
    EXPECT_EQ(afterEach, Texts{"2"});
    platform::IndexSet rows(0);
    rows.add(2);
    EXPECT_EQ(afterEachLocs, (std::vector<std::optional<platform::IndexSet>>{rows}));
}

TEST_F(BatchPasterTest, TheNextClippingWaitsForASlowApplicationToFetchTheLastOne) {
    separator("\n");
    app->fetchDelay = 0.6; // later than the gap
    EXPECT_EQ(paste(clippings(3)), true);
    EXPECT_EQ(app->fetched, (Texts{"a", "b", "c"})) << "each once, in order";
    EXPECT_EQ(app->document, "a\nb\nc");
}

// A receiver that asks twice for one paste, the second time late (a terminal that looks
// at the text before it pastes it), must get the same clipping both times: the next paste
// writes only once the receiver stopped asking, whether it is the next of a batch pasted
// one by one or a paste of its own started as the last one ended (paste-next pressed
// quickly again).
TEST_F(BatchPasterTest, AReceiverThatAsksTwiceGetsTheSameClippingBothTimes) {
    struct Case {
        const char* name;
        double fetchAgainAfter;
        bool oneBatch;
    };
    const Case cases[] = {
        {"the second request at once, pastes of their own", 0, false},
        {"the second request late, pastes of their own", 0.08, false},
        {"the second request late, one batch one by one", 0.08, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->fetched.clear();
        app->document.clear();
        // At 0 both requests come in one tick; at 0.08 there are 80 ms between them.
        app->fetchAgainAfter = c.fetchAgainAfter;
        separator(std::nullopt);
        // A gap of 1 ms would let the next write come well inside the 80 ms between two requests
        // if the paster went by the gap alone.
        defaults->set("BatchPastingDelay", 0.001);
        const auto batch = clippings(3);
        std::optional<bool> completed;
        // Each paste starts when the one before it ended, as the queue runs them.
        std::function<void(std::size_t)> pasteFrom = [&](std::size_t index) {
            // Each single-clipping paste's completion starts the next one from within itself; only
            // the last paste, or a failed one, sets completed.
            paster->pasteBatch({batch[index]}, platform::IndexSet(index), [&, index](bool pasted) {
                if (!pasted || index + 1 == batch.size())
                    completed = pasted;
                else
                    pasteFrom(index + 1);
            });
        };
        if (c.oneBatch)
            paster->pasteBatch(batch, platform::IndexSet::range(0, 3),
                               [&](bool pasted) { completed = pasted; });
        else
            pasteFrom(0);
        loop->advance(20);
        EXPECT_EQ(completed, true);
        // Each clipping fetched twice, in pairs, shows that no write came between the two requests
        // of one paste.
        EXPECT_EQ(app->fetched, (Texts{"a", "a", "b", "b", "c", "c"}));
        EXPECT_EQ(app->document, "abc");
    }
}

// Each paste of a one-by-one batch waits for its own fetch, up to "BatchPastingFetchTimeout"
// seconds; a clipping not fetched by then stops the batch, and it and the ones after it
// stay (afterEachPaste, which deletes them from the queue, never sees them).
struct FetchCase {
    const char* name;
    double fetchDelay; // never when negative
    std::optional<double> fetchTimeout;
    bool completed;
    Texts written;
    Texts afterEach;
    std::string document;
    double stoppedAfter; // seconds from the first write to the completion
};

// Prints only the case's name wherever gtest shows a parameter.
void PrintTo(const FetchCase& fetchCase, std::ostream* out) {
    *out << fetchCase.name;
}

class BatchFetchTest : public BatchPasterTest, public testing::WithParamInterface<FetchCase> {};

// From a fetch to the end of its paste: the quiet time, from the paster's look that saw the
// fetch to the look that finds the time over (each within 10 ms).
constexpr double quietAfterFetch = PasteboardContentsBatchPaster::fetchQuietTime + 0.01;

TEST_P(BatchFetchTest, ABatchGoesOnOnlyWithTheFetchOfEachPasteAndKeepsWhatWasntFetched) {
    const FetchCase& c = GetParam();
    separator("\n");
    if (c.fetchTimeout)
        platform::UserDefaults::standard().set(PasteboardContentsBatchPaster::fetchTimeoutKey,
                                               *c.fetchTimeout);
    app->fetchDelay = c.fetchDelay;
    std::optional<bool> completed;
    double completedAt = 0;
    paster->pasteBatch(clippings(3), platform::IndexSet::range(0, 3), [&](bool pasted) {
        completed = pasted;
        completedAt = loop->now();
    });
    loop->advance(40);
    platform::UserDefaults::standard().removeObject(PasteboardContentsBatchPaster::fetchTimeoutKey);
    EXPECT_EQ(completed, c.completed);
    EXPECT_EQ(app->written, c.written);
    EXPECT_EQ(afterEach, c.afterEach);
    EXPECT_EQ(app->document, c.document) << "nothing twice, no separator before its text";
    ASSERT_FALSE(app->writeTimes.empty());
    // Measured from the first write, not from the start, so the time before the paster writes
    // doesn't count; the tolerance is 50 ms.
    EXPECT_NEAR(completedAt - app->writeTimes[0], c.stoppedAfter, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFetchTest,
    testing::Values(FetchCase{"late",
                              1.5,
                              std::nullopt,
                              true,
                              {"a", "b", "c"},
                              {"a", "b", "c"},
                              "a\nb\nc",
                              3 * (1.5 + quietAfterFetch) + 2 * (0.1 + 0.3)},
                    FetchCase{"laterThanASmallerCap", 1.5, 1.0, false, {"a"}, {}, "a", 1.0},
                    FetchCase{"slowerThanTheDefaultWithinALargerCap",
                              6,
                              10.0,
                              true,
                              {"a", "b", "c"},
                              {"a", "b", "c"},
                              "a\nb\nc",
                              3 * (6 + quietAfterFetch) + 2 * (0.1 + 0.3)},
                    FetchCase{"never",
                              -1,
                              std::nullopt,
                              false,
                              {"a"},
                              {},
                              "",
                              PasteboardContentsBatchPaster::defaultFetchTimeout}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

// A batch goes on past a clipping the front application asked about and took none of the
// types of (a picture pasted into a text editor): it stays in the queue, and so does every
// clipping of a batch that stopped, each with the reason it wasn't pasted.
TEST_F(BatchPasterTest, ABatchGoesOnPastAClippingTheApplicationDeclinesAndTellsWhyEachStayed) {
    using Reason = PasteOutcome::Reason;
    struct Case {
        const char* name;
        std::vector<std::string> batch; // texts, and "png" for a picture
        double gap;
        std::function<void()> world;
        std::vector<std::pair<std::size_t, Reason>> notPasted; // by index in the batch
        std::string document;
        Texts afterEach;
    };
    const auto nothing = [] {};
    // A declined clipping is passed over and the batch goes on; a clipping that stops the batch
    // carries its own reason and every later one notTried, while a joined batch that is never
    // fetched marks all its clippings notFetched.
    const Case cases[] = {
        {"a picture, then two texts",
         {"png", "a", "b"},
         0.3,
         nothing,
         {{0, Reason::declined}},
         "a\nb",
         {"a", "b"}},
        {"a picture between two texts",
         {"a", "png", "b"},
         0.3,
         nothing,
         {{1, Reason::declined}},
         "a\nb",
         {"a", "b"}},
        {"a picture alone", {"png"}, 0.3, nothing, {{0, Reason::declined}}, "", {}},
        {"nothing asked: the batch stops",
         {"a", "b", "c"},
         0.3,
         [this] { app->fetchDelay = -1; },
         {{0, Reason::notFetched}, {1, Reason::notTried}, {2, Reason::notTried}},
         "",
         {}},
        {"keys not pressed",
         {"a", "b"},
         0.3,
         [this] { keys->setKeyboardGrabbedElsewhere(true); },
         {{0, Reason::keysNotPressed}, {1, Reason::notTried}},
         "",
         {}},
        {"write refused",
         {"a", "b"},
         0.3,
         [this] { pasteboard->setRefusesWrites(true); },
         {{0, Reason::refused}, {1, Reason::notTried}},
         "",
         {}},
        {"joined, nothing asked",
         {"a", "b"},
         0.0,
         [this] { app->fetchDelay = -1; },
         {{0, Reason::notFetched}, {1, Reason::notFetched}},
         "",
         {}},
        {"every one pasted", {"a", "b"}, 0.3, nothing, {}, "a\nb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As in the first test, each case rebuilds the fixture on new fakes.
        TearDown();
        keys = std::make_shared<platform::FakeKeyEvents>();
        workspace = std::make_shared<platform::FakeWorkspace>();
        loop = std::make_shared<platform::ManualRunLoop>();
        pasteboard = std::make_shared<platform::InMemoryPasteboard>();
        defaults = platform::UserDefaults::inMemory();
        afterEach.clear();
        SetUp();
        separator("\n");
        defaults->set("BatchPastingDelay", c.gap);
        // The application takes only text in every case, so a picture clipping is declined once
        // its types have been asked.
        app->takesOnlyText = true;
        // The case's world changes the new fakes after SetUp, so its changes can't reach the next
        // case.
        c.world();
        PasteboardContents::Clippings batch;
        for (const auto& what : c.batch) {
            platform::PasteboardItem item;
            if (what == "png")
                item.setDataForType(platform::Data::fromString("\x89PNG\r\n\x1a\n"), "public.png");
            else
                item.setDataForType(platform::Data::fromString(what), textType);
            batch.push_back(PasteboardContents::createWithItems({item}, *context));
        }
        ASSERT_TRUE(context->save());

        std::optional<PasteOutcome> outcome;
        paster->pasteBatch(batch, platform::IndexSet::range(0, batch.size()),
                           [&](const PasteOutcome& ended) { outcome = ended; });
        loop->advance(20);
        ASSERT_TRUE(outcome);
        // pasted is true exactly when no clipping stayed, and the outcome names the front
        // application only when one did.
        EXPECT_EQ(outcome->pasted, c.notPasted.empty());
        std::vector<PasteOutcome::NotPasted> expected;
        for (const auto& [index, reason] : c.notPasted)
            expected.push_back({batch[index], reason});
        EXPECT_EQ(outcome->notPasted, expected);
        EXPECT_EQ(outcome->application, c.notPasted.empty() ? "" : editorID);
        EXPECT_EQ(app->document, c.document);
        EXPECT_EQ(afterEach, c.afterEach) << "only what was pasted leaves the queue";
        EXPECT_FALSE(recorder->tempContentsTransformer());
    }
}

// The front application's questions tell a declined clipping within a second of the last
// one, not at the end of the wait for a fetch.
TEST_F(BatchPasterTest, ADeclinedClippingIsPassedOverASecondAfterTheApplicationsLastQuestion) {
    separator("\n");
    app->takesOnlyText = true;
    platform::PasteboardItem picture;
    picture.setDataForType(platform::Data::fromString("\x89PNG\r\n\x1a\n"), "public.png");
    auto batch = clippings(1);
    // The picture goes first, so the text clipping's write shows how long the paster waited over
    // the declined one.
    batch.insert(batch.begin(), PasteboardContents::createWithItems({picture}, *context));
    ASSERT_TRUE(context->save());
    // The batch reports false because the picture stayed, though "a" was pasted.
    EXPECT_EQ(paste(batch), false);
    ASSERT_EQ(app->writeTimes.size(), 2u);
    // The time between the two writes is declineQuietTime from the application's question plus the
    // 0.3 s batch gap, to within 50 ms.
    EXPECT_NEAR(app->writeTimes[1] - app->writeTimes[0],
                PasteboardContentsBatchPaster::declineQuietTime + 0.3, 0.05);
}

// A paste in one go (one clipping, or a batch joined into one) is done only once the front
// application asked for the clipping's data, within "BatchPastingFetchTimeout" seconds: an
// application that takes none of the offered types (a picture pasted into a text editor)
// got nothing, and the clippings stay in the queue.
TEST_F(BatchPasterTest, APasteInOneGoThatIsNeverFetchedKeepsItsClippings) {
    struct Case {
        const char* name;
        std::size_t count;
        double fetchDelay; // never when negative
        bool completed;
        Texts afterEach;
    };
    const Case cases[] = {
        {"one clipping fetched", 1, 0, true, {"a"}},
        {"one clipping fetched late", 1, 3, true, {"a"}},
        {"one clipping never fetched", 1, -1, false, {}},
        {"a joined batch never fetched", 2, -1, false, {}},
    };
    // A gap of 0 makes every case a paste in one go, the two-clipping batch included.
    defaults->set("BatchPastingDelay", 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        afterEach.clear();
        app->fetchDelay = c.fetchDelay;
        // A fetch 3 s late still completes; one that never comes completes with false and reports
        // nothing pasted.
        EXPECT_EQ(paste(clippings(c.count)), c.completed);
        EXPECT_EQ(afterEach, c.afterEach);
    }
}

// A fetch counts only for the write it answers: once another application wrote over the
// clipping, the application's paste took that one, not ours.
TEST_F(BatchPasterTest, AFetchOfContentsWrittenOverByAnotherApplicationDoesntCount) {
    separator("\n");
    app->fetchDelay = 0.5;
    std::optional<bool> completed;
    paster->pasteBatch(clippings(2), platform::IndexSet::range(0, 2),
                       [&](bool pasted) { completed = pasted; });
    // At 0.2 s the first clipping is written but not yet fetched; the other application's write
    // replaces it, so the fetch at 0.5 s reads "other".
    loop->advance(0.2);
    platform::PasteboardItem other;
    other.setDataForType(platform::Data::fromString("other"), textType);
    pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{other});
    loop->advance(20);
    // The batch fails and reports nothing, since its own write was never fetched.
    EXPECT_EQ(completed, false);
    EXPECT_EQ(afterEach, Texts{});
    EXPECT_EQ(app->fetched, Texts{"other"});
}

TEST_F(BatchPasterTest, ThroughTheHelperTheKeysGoAsURLs) {
    // With an application registered for the helper's scheme no key events are posted; each key
    // request becomes an opened URL.
    workspace->setApplicationForURLScheme(helperScheme, "tazmir-helper");
    separator("\n");
    EXPECT_EQ(paste(clippings(2)), true);
    EXPECT_TRUE(keys->events().empty());
    std::vector<KeyPressRequest> requests;
    // Each URL's query after the '?' is read back into the key request it carries.
    for (const auto& url : workspace->openedURLs()) {
        const std::string text = url.absoluteString();
        requests.push_back(parseKeyPressQuery(text.substr(text.find('?') + 1)));
    }
    // Three requests for two clippings: command-V, the Return separator as a request of its own,
    // then command-V.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].keyCodes, commandV);
    EXPECT_EQ(requests[1].keyCodes, Keys{keycode::returnKey});
    EXPECT_EQ(requests[2].keyCodes, commandV);
    EXPECT_EQ(app->document, "a\nb");
}

TEST_F(BatchPasterTest, BatchGapsPerApplicationAreReadAsFloatsAndKeptOncePerPaster) {
    struct Case {
        const char* name;
        const char* front; // nullptr: no application in front
        platform::Value::Dictionary table;
        double expected;
    };
    // A stored 0.1 is read as a float, so the result equals double(0.1f), not 0.1; a whole 2 reads
    // as 2.0, and a string counts as no entry. The listed file managers give 0 by desktop entry or
    // window class with no table entry, a table entry replaces a built-in one, and with no
    // application in front BatchPastingDelay's 0.7 applies.
    const Case cases[] = {
        {"own entry, 0.25 exactly", editorID, {{editorID, 0.25}}, 0.25},
        {"own entry 0.1, as a float", editorID, {{editorID, 0.1}}, double(0.1f)},
        {"own entry, whole seconds", editorID, {{editorID, platform::Value(std::int64_t(2))}}, 2.0},
        {"no entry: BatchPastingDelay", editorID, {}, 0.7},
        {"Nautilus by its desktop entry", "org.gnome.Nautilus", {}, 0},
        {"Nautilus by its window class", "nautilus", {}, 0},
        {"Dolphin", "org.kde.dolphin", {}, 0},
        {"Dolphin by its window class", "dolphin", {}, 0},
        {"Thunar by its desktop entry", "thunar", {}, 0},
        {"Thunar by its window class", "Thunar", {}, 0},
        {"Nemo", "nemo", {}, 0},
        {"Caja", "caja", {}, 0},
        {"PCManFM", "pcmanfm", {}, 0},
        {"PCManFM-Qt", "pcmanfm-qt", {}, 0},
        {"the other platform's Finder has no entry", "com.apple.finder", {}, 0.7},
        {"the settings replace a built-in entry",
         "org.kde.dolphin",
         {{"org.kde.dolphin", 0.5}},
         0.5},
        {"not a number: no entry", editorID, {{editorID, std::string("fast")}}, 0.7},
        {"no application in front", nullptr, {{editorID, 0.25}}, 0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set("BatchPastingDelay", 0.7);
        defaults->set("AppSpecificBatchPastingDelays", c.table);
        if (c.front)
            inFront(c.front);
        else
            workspace->setRunningApplications({});
        // A new paster for each case, since the check after clearing the table shows that a paster
        // keeps the table it first read.
        const auto fresh = PasteboardContentsBatchPaster::create();
        EXPECT_EQ(fresh->delayGapForFrontmostApp(), c.expected);
        defaults->set("AppSpecificBatchPastingDelays", platform::Value::Dictionary{});
        EXPECT_EQ(fresh->delayGapForFrontmostApp(), c.expected) << "the first table stays";
    }
}

TEST_F(BatchPasterTest, TheDragOutControllerPutsTheSeparatorOnEveryRowButTheLast) {
    auto base = PasteboardContentsTransformer::create(defaults);
    base->setInsertsSeparator(true);
    base->setSeparatorText("\n");
    for (const bool last : {false, true}) {
        BatchPasteTransformController controller;
        controller.setBaseTransformer(base);
        // With keystrokes forbidden, the separator becomes a suffix on each row but the last, as
        // the substitute's suffix shows.
        controller.setForbidsSendingKeystrokes(true);
        controller.transformBeforePastingItem(last);
        const auto substitute = controller.substituteTransformer();
        ASSERT_TRUE(substitute);
        EXPECT_EQ(substitute->suffix(), last ? std::nullopt : std::optional<std::string>("\n"));
        bool ran = false;
        // With no keystrokes the after step runs its callback at once and drops the substitute.
        controller.transformAfterPastingItem(last, [&] { ran = true; });
        EXPECT_TRUE(ran) << "no keystrokes: at once";
        EXPECT_FALSE(controller.hasSubstituteTransformer());
    }
    // Changes go only into the substitute, so the base transformer's suffix stays empty.
    EXPECT_FALSE(base->suffix()) << "the user's transformer is never touched";
}

// MARK: Undo of the last paste

TEST_F(BatchPasterTest, UndoIsCommandZOrOneDeletePerUTF16UnitOfThePastedText) {
    struct Case {
        const char* name;
        const char* front;
        std::string pasted;
        Keys keys;
    };
    // An editor gets command-Z; the terminals' ids, matched in any letter case, and an id added to
    // incompatibleTextAppIDs get one press of key 51 per UTF-16 unit of the text. "hé😀" is h, é
    // and the emoji as a surrogate pair: 4 units. An empty paste presses nothing.
    const Case cases[] = {
        {"an editor", editorID, "hello", {keycode::primary, keycode::z}},
        {"a terminal, five letters", "org.gnome.Terminal", "hello", Keys(5, 51)},
        {"a terminal, its id in other case", "ORG.GNOME.TERMINAL", "hé😀", Keys(4, 51)},
        {"an application added to the list", "com.example.Notes", "ab", Keys(2, 51)},
        {"a terminal, nothing pasted", "kitty", "", Keys{}},
    };
    const auto controller = PasteController::create(recorder, PasteHelper::URLScheme());
    // The set belongs to the controller; adding an id makes that application's paste undone the
    // way a terminal's is.
    controller->incompatibleTextAppIDs().insert("com.example.Notes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys->clearEvents();
        forgetLastKeyPress();
        inFront(c.front);
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(c.pasted), textType);
        pasteboard->clearContents();
        // The pasted text is the pasteboard's current contents when undo runs; the key presses
        // expected depend on its length.
        pasteboard->writeObjects({item});
        controller->undoLastPaste();
        EXPECT_EQ(keysPressed(), c.keys);
    }
}

// MARK: Copy shortcut

class CopyShortcutTest : public BatchPasterTest {
protected:
    void SetUp() override {
        BatchPasterTest::SetUp();
        // The fake hot keys are installed as the shared ones for the controller to register with;
        // TearDown sets the shared ones back to null.
        platform::HotKeys::setShared(hotKeys);
        defaults->set("CopyIntoQueueShortcut", "KCM:(8,2304)"); // option-command-C
        copier = CopyShortcutController::create(recorder, "CopyIntoQueueShortcut");
        // Each hook appends to outcomes, so each test checks the order: pressed, then saving and
        // saved with the clipping's text.
        copier->afterPressingShortcut = [this] { outcomes.push_back("pressed"); };
        copier->beforeRejectingCopiedPOs = [this](const POEventer::Payload&) {
            outcomes.push_back("rejected");
        };
        copier->beforeSavingCopiedPOs = [this](const POEventer::Payload& objects) {
            outcomes.push_back(
                "saving " +
                (objects ? textOf(*std::static_pointer_cast<PasteboardContents>(objects->front()))
                         : ""));
        };
        copier->afterSavingCopiedPOs = [this](const POEventer::Payload& objects) {
            outcomes.push_back(
                "saved " +
                (objects ? textOf(*std::static_pointer_cast<PasteboardContents>(objects->front()))
                         : ""));
        };
        loop->advance(0.33);
    }
    void TearDown() override {
        // The default registrar outlives the test: leave it empty.
        defaults->removeObject("CopyIntoQueueShortcut");
        loop->runPending();
        copier.reset();
        platform::HotKeys::setShared(nullptr);
        BatchPasterTest::TearDown();
    }
    void pressShortcut() {
        const std::uint32_t optionCommand = platform::modifier::alt | platform::modifier::primary;
        // When the shortcut isn't registered for key 8 with option-command, this ASSERT returns
        // only from pressShortcut, not from the test.
        ASSERT_TRUE(hotKeys->press(8, optionCommand));
        hotKeys->release(8, optionCommand);
    }

    std::shared_ptr<platform::FakeHotKeys> hotKeys = std::make_shared<platform::FakeHotKeys>();
    std::shared_ptr<CopyShortcutController> copier;
    Texts outcomes;
};

TEST_F(CopyShortcutTest, TheShortcutCopiesRecordsWhileTheWindowIsHiddenAndReportsTheClipping) {
    recorder->setRecordsNewPasteboardContents(false);
    pressShortcut();
    // The shortcut presses command-C in the front application.
    EXPECT_EQ(keysPressed(), (Keys{keycode::primary, keycode::c}));
    EXPECT_TRUE(copier->shortcutPressed());
    // While it waits for the copy, the recorder records and blacklisting is off, whatever the
    // settings were before.
    EXPECT_TRUE(recorder->recordsNewPasteboardContents());
    EXPECT_TRUE(recorder->disablesBlacklisting());
    otherApplicationCopies("copied");
    loop->advance(2);
    // 2 s of loop time is enough here for the copy to be recorded and reported.
    EXPECT_EQ(outcomes, (Texts{"pressed", "saving copied", "saved copied"}));
    EXPECT_FALSE(copier->shortcutPressed());
    EXPECT_FALSE(recorder->recordsNewPasteboardContents()) << "the settings come back";
    EXPECT_FALSE(recorder->disablesBlacklisting());

    // Later copies are not the shortcut's.
    recorder->setRecordsNewPasteboardContents(true);
    otherApplicationCopies("later");
    loop->advance(2);
    // Once the invocation has ended, a later copy adds nothing to outcomes, though recording is
    // on.
    EXPECT_EQ(outcomes.size(), 3u);
}

TEST_F(CopyShortcutTest, ADuplicateOrKeysNotPressedEndTheInvocationToo) {
    recorder->setRecordsNewPasteboardContents(false);
    const auto existing = clippings(1).front();
    // Every copy reads as a duplicate of the existing clipping.
    recorder->duplicateOfContents = [&](const PasteboardRecorder::Contents&) { return existing; };
    pressShortcut();
    otherApplicationCopies("a");
    loop->advance(2);
    // A duplicate ends the invocation and restores both settings.
    EXPECT_FALSE(copier->shortcutPressed());
    EXPECT_FALSE(recorder->recordsNewPasteboardContents());
    EXPECT_FALSE(recorder->disablesBlacklisting());

    outcomes.clear();
    // When the key presses fail, the invocation ends at once and no hook is called.
    keys->setKeyboardGrabbedElsewhere(true);
    pressShortcut();
    EXPECT_TRUE(outcomes.empty()) << "nothing copied, nothing to wait for";
    EXPECT_FALSE(copier->shortcutPressed());
    EXPECT_FALSE(recorder->recordsNewPasteboardContents());
}

} // namespace
