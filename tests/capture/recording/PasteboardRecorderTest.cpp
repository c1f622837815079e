/*
 * Drives a pasteboard recorder against an in-memory clipboard, a fake desktop workspace and a
 * clipping store in a scratch folder, and checks what each copy leads to. The RecorderTest fixture
 * installs the workspace, logs every event the recorder posts, and counts deletions of clippings
 * that were no longer pending insertion; its helpers bring an application to front, advance the
 * loop, and write plain, marked or growing copies. A table of Outcome rows runs one change each
 * and compares events, stored texts and deletions. Single tests cover row heights, concealed
 * contents, source applications and icons, exclusive recording, the pop-up tool, writing to the
 * pasteboard and large copies made on a worker queue. Each test acts, settles the loop, then reads
 * the store through a fresh context.
 */
#include "capture/recording/PasteboardRecorder.h"

#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/pasting/PasteboardContentsWriting.h"
#include "capture/recording/ClipboardContents.h"
#include "foundation/ui_support/AppHelpers.h"
#include "model/ContextExtras.h"
#include "model/PODiskCache.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Timer.h"
#include "platform/desktop/fake/FakeIconTheme.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/image/QtImage.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/ClippingStoreTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

namespace {

using platform::RunningApplication;

// Four running applications with process identifiers 101 to 104. SetUp installs them in this
// order, so index 0 is `editor`, and owner arguments below use these identifiers.
const RunningApplication editor{"org.gnome.TextEditor", "Text Editor", "", 101};
const RunningApplication vault{"org.keepassxc.KeePassXC", "KeePassXC", "", 102};
const RunningApplication teamViewer{"com.teamviewer.TeamViewer", "TeamViewer", "", 103};
const RunningApplication popClip{"com.pilotmoon.popclip", "PopClip", "", 104};

// The plain-text type every copy in these tests carries; marker types are added beside it.
constexpr const char* textType = "public.utf8-plain-text";

// A recorder on the in-memory clipboard, recording into a store in a scratch folder, with
// the events it posts and the stored clippings it deletes written down.
class RecorderTest : public ClippingStoreTest {
public:
    using CaptureTest::defaults;
    using ClippingStoreTest::clipboard;
    using ClippingStoreTest::context;
    using ClippingStoreTest::folder;
    using ClippingStoreTest::recorder;
    using ClippingStoreTest::store;

    // The workspace is made shared, with `editor` in front, before the base SetUp runs, so
    // whatever that base builds finds them in place.
    void SetUp() override {
        workspace->setRunningApplications({editor, vault, teamViewer, popClip});
        workspace->bringToFront(0);
        platform::Workspace::setShared(workspace);
        ClippingStoreTest::SetUp();
        // Each named event the recorder may post is logged as "name:count", or "name:none" when
        // the payload is null; the expectations below spell the names as those strings.
        for (const char* name :
             {POEventer::beforeAddingPOs, POEventer::whenAddingPOs, POEventer::afterAddingPOs,
              POEventer::beforeUpdatingPOs, POEventer::beforeBlacklistingPOs,
              POEventer::beforeDuplicatingPOs, POEventer::beforeExternallyRejectingPOs,
              POEventer::beforeAddingApps})
            eventer.setName(name, recorder.get(), [this, name](const POEventer::Payload& objects) {
                events.push_back(std::string(name) + ":" +
                                 (objects ? std::to_string(objects->size()) : "none"));
            });
        // The token is kept in a member so the observer lasts as long as the fixture.
        deletions = platform::NotificationCenter::defaultCenter().addObserver(
            PasteboardContents::willBeDeletedNotification, nullptr, [this](const auto& note) {
                const auto clipping =
                    std::any_cast<std::shared_ptr<PasteboardContents>>(note.userInfo.at("object"));
                // Only clippings whose isInserted() is false are counted, so a clipping dropped
                // while still pending insertion adds nothing; RejectedByALaterRead expects one
                // counted deletion.
                if (!clipping->isInserted()) ++storedDeletions;
            });
    }
    // The base is torn down first, while the workspace is still shared; only then is the shared
    // workspace cleared.
    void TearDown() override {
        ClippingStoreTest::TearDown();
        platform::Workspace::setShared(nullptr);
    }

    // Brings the application to front by its index in the running list; an application not in the
    // list gives the list's size, an index past its end.
    void front(const RunningApplication& application) {
        const auto running = workspace->runningApplications();
        workspace->bringToFront(
            std::size_t(std::find(running.begin(), running.end(), application) - running.begin()));
    }
    // One poll interval: the application in front becomes the source candidate.
    void poll() { loop->advance(0.33); }
    // Long enough for a change to be seen and read to its end.
    void settle() { loop->advance(2.0); }

    // Writes one item as if another program copied it: the text under the plain-text type, each
    // marker as a further type with empty data, and `owner` as the process the desktop names as
    // the clipboard's owner, or none.
    void copy(const std::string& text, const std::vector<std::string>& markers = {},
              std::optional<std::int64_t> owner = std::nullopt) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(text), textType);
        for (const auto& marker : markers)
            item.setDataForType(platform::Data(), marker);
        pasteboard->writeAsAnotherApplication(std::vector{item}, owner);
    }
    // A text that grows by one character at each read up to `length`.
    void copyGrowing(std::size_t length) {
        // Each read of the lazy data grows `grown_` by one up to `length`: with length 2 the first
        // read sees "x" and every later one "xx". `grown_` is never reset, so a second call in one
        // test starts from where the first stopped.
        pasteboard->writeAsAnotherApplication(std::vector<platform::InMemoryPasteboard::LazyItem>{
            {{textType, [this, length] {
                  grown_ = std::min(grown_ + 1, length);
                  return platform::Data::fromString(std::string(grown_, 'x'));
              }}}});
    }

    // Stores the application as blacklisted and saves, so the recorder finds the flag in the store
    // at the next copy.
    void blacklist(const RunningApplication& application) {
        PasteboardContentsApp::findOrCreateApplication(
            application.localizedName, application.bundleIdentifier, platform::Image(), *context)
            ->setBlacklisted(true);
        // ASSERT_TRUE in this helper only returns from the helper on a failed save; the calling
        // test goes on.
        ASSERT_TRUE(context->save());
    }

    // Empty when the clipping has no items wrapper or its string can't be read.
    static std::string textOf(PasteboardContents& clipping) {
        const auto wrapper = clipping.itemsWrapper();
        return wrapper ? wrapper->readString().value_or("") : "";
    }
    // The texts of the clippings the store file holds.
    std::vector<std::string> stored() {
        // Reads through a new confined context on the store, so only saved clippings count, not
        // unsaved changes in `context`; sorted so creation order doesn't matter.
        const auto reader =
            platform::store::Context::create(store, platform::store::ConcurrencyType::confined);
        std::vector<std::string> texts;
        for (const auto& object : allOfEntity(*reader, PasteboardContents::entityName))
            texts.push_back(textOf(*std::static_pointer_cast<PasteboardContents>(object)));
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // Creates a clipping of `text` in `context` without saving it; callers save it when it must be
    // stored, or delete it after use.
    std::shared_ptr<PasteboardContents> clippingWithText(const std::string& text) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(text), textType);
        return PasteboardContents::createWithItems({item}, *context);
    }

    // Shared with the platform in SetUp; tests change the running list and the front application
    // through it.
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    // Holds the handlers set in SetUp; a test may replace one name's handler for the recorder, as
    // the row-height and fault tests do.
    POEventer eventer;
    // Event log as "name:count"; tests clear it to look at one change alone.
    std::vector<std::string> events;
    platform::ObserverToken deletions;
    // Deletions counted by the observer in SetUp.
    int storedDeletions = 0;

private:
    // Reads so far of the growing copy, capped by copyGrowing's length.
    std::size_t grown_ = 0;
};

// MARK: Outcomes of one change

struct Outcome {
    // Suffix of the test name given by the name generator and printed by PrintTo.
    const char* name;
    // Steps up to and including one change; the test settles the loop after it.
    std::function<void(RecorderTest&)> act;
    // Events expected in this order, as "name:count" or "name:none".
    std::vector<std::string> events;
    // Texts the store file must hold afterwards, sorted as stored() returns them.
    std::vector<std::string> stored;
    // Counted deletions expected, nonzero only when a later read rejects what an earlier read
    // saved.
    int storedDeletions = 0;
};

// Lets googletest print a failing parameter by its name instead of its bytes.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.name;
}

// Events of a copy recorded as a new clipping from a source application not yet stored: the
// application first, then the clipping before, while and after being added, one object each.
const std::vector<std::string> added = {"BeforeAddingApps:1", "BeforeAddingPOs:1",
                                        "WhenAddingPOs:1", "AfterAddingPOs:1"};

// Each row runs in a fresh fixture with `editor` in front unless the row moves it; the poll before
// the copy makes the front application the source candidate.
const Outcome outcomes[] = {
    {"NotRecording",
     [](RecorderTest& t) {
         // With recording off the change is still announced as externally rejected, with a null
         // payload since no clipping was made.
         t.recorder->setRecordsNewPasteboardContents(false);
         t.poll();
         t.copy("a");
     },
     {"BeforeExternallyRejectingPOs:none"},
     {}},
    {"BlacklistedAtPreviousPoll",
     [](RecorderTest& t) {
         t.blacklist(vault);
         t.front(vault);
         t.poll();
         // The blacklisted application was in front at the last poll though `editor` is in front
         // at the copy; the copy is still blocked.
         t.front(editor);
         t.copy("a");
     },
     {"BeforeBlacklistingPOs:none"},
     {}},
    {"BlacklistedAtTheChange",
     [](RecorderTest& t) {
         t.blacklist(vault);
         t.poll();
         // Here the poll saw `editor`, and the blacklisted application came to front only at the
         // copy; also blocked.
         t.front(vault);
         t.copy("a");
     },
     {"BeforeBlacklistingPOs:none"},
     {}},
    // A password manager copying from behind the editor (a global copy or auto-type): the
    // X server names its process as the clipboard's owner.
    {"BlacklistedOwnerBehindTheFrontWindow",
     [](RecorderTest& t) {
         t.blacklist(vault);
         t.poll();
         // Owner 102 is `vault`'s process, so the owner decides even though `editor` is in front.
         t.copy("a", {}, vault.processIdentifier);
     },
     {"BeforeBlacklistingPOs:none"},
     {}},
    // The front window is blacklisted, but another program made the copy.
    {"BlacklistedFrontWindowWhileAnotherProgramCopies",
     [](RecorderTest& t) {
         t.blacklist(vault);
         t.front(vault);
         t.poll();
         // Owner 103 is not blacklisted, so the copy is added although the front application is.
         t.copy("a", {}, teamViewer.processIdentifier);
     },
     added,
     {"a"}},
    {"OwnerThatIsNotBlacklisted",
     [](RecorderTest& t) {
         t.blacklist(vault);
         t.poll();
         // A blacklisted application that is neither owner nor in front leaves the copy recorded.
         t.copy("a", {}, teamViewer.processIdentifier);
     },
     added,
     {"a"}},
    {"BlacklistedType",
     [](RecorderTest& t) {
         t.blacklist(teamViewer);
         t.poll();
         // No owner and `editor` in front, yet this marker type names the blacklisted
         // `teamViewer`, which blocks the copy.
         t.copy("a", {"com.teamviewer.TVClipboard"});
     },
     {"BeforeBlacklistingPOs:none"},
     {}},
    {"Concealed",
     [](RecorderTest& t) {
         t.poll();
         // The concealed marker alone blocks the copy, with the blacklisting event though no
         // application is blacklisted.
         t.copy("a", {PasteboardRecorder::concealedType});
     },
     {"BeforeBlacklistingPOs:none"},
     {}},
    {"ConcealedWhileBlacklistingIsOff",
     [](RecorderTest& t) {
         // Turning blacklisting off does not let a concealed copy through: it is still refused
         // with the blacklisting event.
         t.recorder->setDisablesBlacklisting(true);
         t.poll();
         t.copy("a", {PasteboardRecorder::concealedType});
     },
     {"BeforeBlacklistingPOs:none"},
     {}},
    {"UniversalClipboard",
     [](RecorderTest& t) {
         // With this setting on, a universal clipboard copy is dropped with no event at all,
         // unlike the blacklist rows.
         t.defaults->set("RejectUniversalClipboardContents", true);
         t.poll();
         t.copy("a", {PasteboardRecorder::universalClipboardType});
     },
     {},
     {}},
    {"UniversalClipboardAllowed",
     [](RecorderTest& t) {
         t.poll();
         // Without the setting the same marker is recorded as any copy.
         t.copy("a", {PasteboardRecorder::universalClipboardType});
     },
     added,
     {"a"}},
    {"AutoGenerated",
     [](RecorderTest& t) {
         t.poll();
         t.copy("a", {PasteboardRecorder::autoGeneratedType});
     },
     {},
     {}},
    {"Empty",
     [](RecorderTest& t) {
         t.poll();
         // An empty text makes no clipping and no event.
         t.copy("");
     },
     {},
     {}},
    {"Duplicate",
     [](RecorderTest& t) {
         t.poll();
         // The first copy is recorded and its events cleared, so only the second copy's events are
         // compared.
         t.copy("a");
         t.settle();
         t.events.clear();
         // The hook names the stored "a" as the duplicate of the second copy, which posts only the
         // duplicating event and leaves one clipping. With no AfterAddingPOs expected, the test
         // also expects lastRecorded() to be empty afterwards.
         t.recorder->duplicateOfContents = [](const PasteboardRecorder::Contents& contents) {
             return contents->mostRecentlyCreatedDuplicate();
         };
         t.copy("a");
     },
     {"BeforeDuplicatingPOs:1"},
     {"a"}},
    {"Vetoed",
     [](RecorderTest& t) {
         // The veto hook refuses any contents; the rejection event carries the one clipping made,
         // and nothing is stored.
         t.recorder->rejectsContents = [](const auto&) { return true; };
         t.poll();
         t.copy("a");
     },
     {"BeforeExternallyRejectingPOs:1"},
     {}},
    {"Added",
     [](RecorderTest& t) {
         t.poll();
         t.copy("a");
     },
     added,
     {"a"}},
    {"UpdatedByALaterRead",
     [](RecorderTest& t) {
         t.poll();
         // The first read adds "x"; the second finds "xx" and updates the same clipping, so the
         // update event falls before AfterAddingPOs and one clipping holds "xx".
         t.copyGrowing(2);
     },
     {"BeforeAddingApps:1", "BeforeAddingPOs:1", "WhenAddingPOs:1", "BeforeUpdatingPOs:1",
      "AfterAddingPOs:1"},
     {"xx"}},
    {"RejectedByALaterRead",
     [](RecorderTest& t) {
         // "x" passes the veto at the first read and is added and saved; "xx" fails it at the
         // second, so the saved clipping is deleted, counted once, and no AfterAddingPOs follows.
         t.recorder->rejectsContents = [](const auto& contents) {
             return RecorderTest::textOf(*contents).size() > 1;
         };
         t.poll();
         t.copyGrowing(2);
     },
     {"BeforeAddingApps:1", "BeforeAddingPOs:1", "WhenAddingPOs:1",
      "BeforeExternallyRejectingPOs:1"},
     {},
     1},
};

// Fixture joined with the table parameter; each row gets its own fixture.
class RecorderOutcomeTest : public RecorderTest, public testing::WithParamInterface<Outcome> {};

TEST_P(RecorderOutcomeTest, EventsAndStore) {
    const Outcome& outcome = GetParam();
    // The change's reads finish in settle() before anything is compared.
    outcome.act(*this);
    settle();
    EXPECT_EQ(events, outcome.events);
    EXPECT_EQ(stored(), outcome.stored);
    EXPECT_EQ(storedDeletions, outcome.storedDeletions) << "stored clippings deleted";
    // The last clipping recorded is the one this change added, and only when it was announced.
    const bool announces = std::find(outcome.events.begin(), outcome.events.end(),
                                     "AfterAddingPOs:1") != outcome.events.end();
    // With AfterAddingPOs expected, the recorder's last clipping must hold the last stored text;
    // otherwise the test expects none, as in Duplicate, where a clipping exists yet the change
    // added none.
    const std::string last =
        recorder->lastRecorded() ? textOf(*recorder->lastRecorded()) : "(none)";
    EXPECT_EQ(last, announces ? outcome.stored.back() : "(none)");
}

// Names each instantiation after its row, as in
// Recorder/RecorderOutcomeTest.EventsAndStore/Vetoed.
INSTANTIATE_TEST_SUITE_P(Recorder, RecorderOutcomeTest, testing::ValuesIn(outcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// The queue measures a new clipping's row as soon as it is added and keeps the height in the
// clipping. That height alone makes no save when the read of the copy ends: it goes with the
// next one. A read that changed the clipping still saves it at its end.
TEST_F(RecorderTest, ARecordedCopyIsSavedOnceAndItsRowHeightWithTheNextSave) {
    // Counts the store's saves through its did-save observer; the token keeps the observer for the
    // test.
    int saves = 0;
    const auto counting = store->addDidSaveObserver([&saves](const auto&) { ++saves; });
    // As the queue does when it lays the new row out.
    eventer.setName(POEventer::whenAddingPOs, recorder.get(),
                    [](const POEventer::Payload& objects) {
                        // Replaces the logging handler for this name: each added clipping gets a
                        // row height of 40, as the queue's layout would give it.
                        for (const auto& object : *objects)
                            std::static_pointer_cast<PasteboardContents>(object)->setRowHeight(40);
                    });
    // Row height per stored text through a fresh context, 0 where none was saved.
    const auto storedRowHeights = [this] {
        const auto reader =
            platform::store::Context::create(store, platform::store::ConcurrencyType::confined);
        std::map<std::string, double> heights;
        for (const auto& object : allOfEntity(*reader, PasteboardContents::entityName)) {
            auto& clipping = static_cast<PasteboardContents&>(*object);
            heights[textOf(clipping)] = clipping.rowHeight().value_or(0);
        }
        return heights;
    };
    poll();
    copy("a");
    settle();
    // One save for "a", made before its height was set, so the store holds 0 for it.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(storedRowHeights(), (std::map<std::string, double>{{"a", 0}}));

    copy("b");
    settle();
    // The save for "b" carries "a"'s pending height of 40 along, while "b" is stored with 0.
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(storedRowHeights(), (std::map<std::string, double>{{"a", 40}, {"b", 0}}));

    // Grown at its second read: saved again at the read's end, with its height.
    copyGrowing(2);
    settle();
    // Saves 3 and 4: one when "x" is added, one when the second read turns it into "xx". By then
    // the heights of "b" and of the grown clipping are stored too.
    EXPECT_EQ(saves, 4);
    EXPECT_EQ(storedRowHeights(),
              (std::map<std::string, double>{{"a", 40}, {"b", 40}, {"xx", 40}}));
}

// MARK: Concealed contents

TEST_F(RecorderTest, ConcealedContentsReachNeitherStoreNorDiskCacheNorLog) {
    // Captures log lines for the whole test.
    LogCapture log;
    // Both settings on, so the check covers a recorder that monitors and diffs new contents.
    defaults->set("MonitorPasteboard", true);
    defaults->set("DiffNewlyRecordedContents", true);
    // Large enough that a read would put it in the disk cache.
    const std::string secret = "hunter2-" + std::string(200'000, 's');
    poll();
    copy(secret, {PasteboardRecorder::concealedType});
    settle();
    // Lines taken after settling, when the recorder is done with the change.
    const auto lines = log.lines();

    EXPECT_EQ(stored(), std::vector<std::string>{});
    // Nothing was even inserted in the main context.
    EXPECT_TRUE(context->insertedObjects().empty());
    std::size_t cachedFiles = 0;
    // The disk cache folder must hold no file, since the contents never reached it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "Asset"))
        cachedFiles += entry.is_regular_file();
    EXPECT_EQ(cachedFiles, 0u);
    // No line may hold the secret's prefix; a failure prints the line's first 80 characters.
    for (const auto& line : lines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line.substr(0, 80);
    // The recorder still noted that the pasteboard changed.
    EXPECT_TRUE(recorder->currentPasteboardObjectsRefreshDate());
}

TEST_F(RecorderTest, ConcealedContentsAreNeverRead) {
    poll();
    int reads = 0;
    // The concealed marker's data counts its reads and turns into text from the second read on;
    // the recorder must not read it at all, so the count stays 0.
    pasteboard->writeAsAnotherApplication(std::vector<platform::InMemoryPasteboard::LazyItem>{
        {{textType, [] { return platform::Data::fromString("pw"); }},
         {PasteboardRecorder::concealedType,
          [&reads] { return platform::Data::fromString(++reads > 1 ? "secret" : ""); }}}});
    settle();
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(stored(), std::vector<std::string>{});
    // A marker that only a later read finds (the owner added a target) is rejected there.
    EXPECT_TRUE(recorder->hasRejectedTypesInTypesAndData(
        {{textType, std::nullopt}, {PasteboardRecorder::concealedType, std::nullopt}}));
}

// MARK: Source application

TEST_F(RecorderTest, SourceApplicationIsTheCandidateInFrontElseTheFirst) {
    // `vault` is first in the candidate list, `editor` second.
    recorder->setSourceAppCandidates({vault, editor});
    front(editor);
    // The candidate in front wins over list order.
    EXPECT_EQ(recorder->pickSourceAppFromCandidates(), editor);
    front(popClip);
    // `popClip` in front is not a candidate, so the first one, `vault`, is picked.
    EXPECT_EQ(recorder->pickSourceAppFromCandidates(), vault);
    recorder->setSourceAppCandidates({});
    // No candidates give no application.
    EXPECT_EQ(recorder->pickSourceAppFromCandidates(), std::nullopt);
}

TEST_F(RecorderTest, AClippingGetsTheOwnersApplicationElseTheOneInFrontOrTheOneItsTypesName) {
    poll();
    copy("a");
    // `editor` was in front at the poll and there is no owner, so the clipping is credited to it.
    settle();
    ASSERT_TRUE(recorder->lastRecorded());
    EXPECT_EQ(recorder->lastRecorded()->application()->bundleID(), editor.bundleIdentifier);

    // Written by a background process: its type names it, while the editor is in front.
    copy("b", {"com.teamviewer.TVClipboard"});
    settle();
    ASSERT_TRUE(recorder->lastRecorded());
    // The marker type names `teamViewer`, which wins over the front application.
    EXPECT_EQ(recorder->lastRecorded()->application()->bundleID(), teamViewer.bundleIdentifier);

    // Copied by a program behind the editor that the desktop names as the clipboard's owner.
    copy("c", {}, popClip.processIdentifier);
    settle();
    ASSERT_TRUE(recorder->lastRecorded());
    // Owner 104 is `popClip`'s process, which wins though it is not in front.
    EXPECT_EQ(recorder->lastRecorded()->application()->bundleID(), popClip.bundleIdentifier);
}

// A copy is judged and credited with the application as the store holds it at that copy:
// one stored once for all its copies, one deleted since made anew, one blacklisted since
// blocking the next copy.
TEST_F(RecorderTest, EachCopyTakesItsSourceApplicationAsTheStoreHoldsItThen) {
    // Counts stored application entities with `editor`'s bundle identifier through a fresh
    // context.
    const auto storedEditors = [this] {
        const auto reader =
            platform::store::Context::create(store, platform::store::ConcurrencyType::confined);
        int count = 0;
        for (const auto& object : allOfEntity(*reader, PasteboardContentsApp::entityName))
            count +=
                static_cast<PasteboardContentsApp&>(*object).bundleID() == editor.bundleIdentifier;
        return count;
    };
    poll();
    copy("a");
    settle();
    copy("b");
    settle();
    // Two copies from one application share one stored application.
    EXPECT_EQ(storedEditors(), 1);
    ASSERT_TRUE(recorder->lastRecorded());
    const auto first = recorder->lastRecorded()->application();
    ASSERT_TRUE(first);

    // The application the last clipping points to is deleted and the deletion saved; the next copy
    // must not reuse the deleted object.
    context->deleteObject(first);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(storedEditors(), 0);
    copy("c");
    settle();
    ASSERT_TRUE(recorder->lastRecorded());
    const auto remade = recorder->lastRecorded()->application();
    ASSERT_TRUE(remade);
    // A live application, stored anew with the same bundle identifier.
    EXPECT_FALSE(remade->isDeleted());
    EXPECT_EQ(remade->bundleID(), editor.bundleIdentifier);
    EXPECT_EQ(storedEditors(), 1);

    // Blacklisting the very object the last clipping points to blocks the next copy, "d".
    remade->setBlacklisted(true);
    ASSERT_TRUE(context->save());
    copy("d");
    settle();
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "b", "c"}));
}

// The store lets go of saved objects nobody holds. The items of a copy stay in memory while
// its read goes on, so the queue draws the new row from them without reading them back, and
// become faults when the read ends.
TEST_F(RecorderTest, ACopysItemsStayInMemoryUntilItsReadEnds) {
    // Fault flags at the moment each clipping is added: its wrapper's first, then each item's.
    std::vector<bool> faultsWhenAdded;
    eventer.setName(POEventer::whenAddingPOs, recorder.get(),
                    [&faultsWhenAdded](const POEventer::Payload& objects) {
                        for (const auto& object : *objects) {
                            auto& clipping = static_cast<PasteboardContents&>(*object);
                            const auto wrapper = clipping.itemsWrapper();
                            // A failed ASSERT here returns only from the handler.
                            ASSERT_TRUE(wrapper);
                            faultsWhenAdded.push_back(wrapper->isFault());
                            for (const auto& item : wrapper->items())
                                faultsWhenAdded.push_back(item->isFault());
                        }
                    });
    poll();
    copy("a");
    settle();
    // One wrapper and one item, neither a fault while the read goes on.
    EXPECT_EQ(faultsWhenAdded, (std::vector<bool>{false, false}));
    ASSERT_TRUE(recorder->lastRecorded());
    const auto wrapper = recorder->lastRecorded()->itemsWrapper();
    ASSERT_TRUE(wrapper);
    // After the read every item is a fault again; reading the text below brings "a" back from the
    // store.
    for (const auto& item : wrapper->items())
        EXPECT_TRUE(item->isFault());
    EXPECT_EQ(textOf(*recorder->lastRecorded()), "a");
}

// MARK: Icons of source applications

// A square PNG of one colour.
platform::Data pngOf(QColor color, int side) {
    // ARGB32 image filled with one colour, encoded as PNG into a byte array through a write-only
    // buffer.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The encoded bytes copied into the platform's data type.
    return platform::Data(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The application's stored icon: its size and the colour at its middle.
std::pair<QSize, QColor> iconOf(PasteboardContentsApp& application) {
    // A null image gives an empty size and an invalid colour.
    const QImage icon = platform::QtImage::qImage(application.icon());
    return {icon.size(),
            icon.isNull() ? QColor() : icon.pixelColor(icon.width() / 2, icon.height() / 2)};
}

// The icon its desktop entry names, looked up off the main loop: the application gets it
// when it comes (kept within 20 by 20) and keeps it in the store; an application stored
// without an icon gets it the next time it is the source; a second application with the
// same icon takes the one already found.
TEST_F(RecorderTest, ASourceApplicationGetsTheIconItsDesktopEntryNames) {
    LogCapture log;
    // Three sizes under one icon name, each its own colour, so the colour at the middle tells
    // which size was taken.
    auto theme = std::make_shared<platform::FakeIconTheme>();
    theme->addIcon("org.example.writer", 16, pngOf(Qt::blue, 16));
    theme->addIcon("org.example.writer", 22, pngOf(Qt::red, 22));
    theme->addIcon("org.example.writer", 48, pngOf(Qt::green, 48));
    platform::IconTheme::setShared(theme);
    // Clears the shared theme whenever the test leaves, a failed ASSERT included.
    struct Restore {
        ~Restore() { platform::IconTheme::setShared(nullptr); }
    } restore;
    // `writer` and `twin` name the same icon; `plain` names one the theme lacks.
    const RunningApplication writer{"org.example.Writer", "Writer", "org.example.writer", 105};
    const RunningApplication twin{"org.example.WriterTwin", "Writer Twin", "org.example.writer",
                                  106};
    const RunningApplication plain{"org.example.Plain", "Plain", "no-such-icon", 107};
    // Stored before, without an icon.
    PasteboardContentsApp::findOrCreateApplication(writer.localizedName, writer.bundleIdentifier,
                                                   platform::Image(), *context);
    // Saved without an icon, so the first copy finds a stored application lacking one.
    ASSERT_TRUE(context->save());
    // Replaces the running list; front() now looks up these three.
    workspace->setRunningApplications({writer, twin, plain});

    // Brings the application to front, polls so it is the candidate, copies and settles; returns
    // the credited application, or null after a failed expectation.
    const auto record = [&](const RunningApplication& application, const std::string& text) {
        front(application);
        poll();
        copy(text);
        settle();
        EXPECT_TRUE(recorder->lastRecorded());
        return recorder->lastRecorded() ? recorder->lastRecorded()->application() : nullptr;
    };
    const auto application = record(writer, "a");
    ASSERT_TRUE(application);
    // The icon arrives later from the lookup off the main loop, so the loop runs until it is set.
    ASSERT_TRUE(loop->runUntil([&] { return !application->icon().isNull(); }));
    const auto [size, colour] = iconOf(*application);
    // Sizes 16, 22 and 48 exist; 22 is nearest to 20 (2 away against 4), so the red one is scaled
    // down to 20 by 20.
    EXPECT_EQ(size, QSize(20, 20)) << "the nearest size, scaled to fit 20 by 20";
    EXPECT_EQ(colour, QColor(Qt::red));
    // No unsaved changes are left: the icon was saved with the application.
    EXPECT_FALSE(context->hasChanges()) << "saved with its icon";
    {
        // A fresh context proves the icon is in the store file, not only in memory.
        const auto reader =
            platform::store::Context::create(store, platform::store::ConcurrencyType::confined);
        const auto stored =
            PasteboardContentsApp::applicationWithBundleID(writer.bundleIdentifier, *reader);
        ASSERT_TRUE(stored);
        EXPECT_EQ(iconOf(*stored).second, QColor(Qt::red)) << "in the store file";
    }

    // Asked once per name: the twin takes the icon found, at once.
    const int questions = theme->questionCount();
    // The lookup count taken just before must not change: the twin gets the icon already found
    // without asking the theme.
    const auto second = record(twin, "b");
    ASSERT_TRUE(second);
    EXPECT_EQ(iconOf(*second).second, QColor(Qt::red));
    EXPECT_EQ(theme->questionCount(), questions);

    // A name the theme lacks leaves the application without, and says so.
    const auto none = record(plain, "c");
    ASSERT_TRUE(none);
    // Looks for the log line the failed lookup writes; it comes from the background, so the loop
    // runs until it shows.
    const auto said = [&] {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("No icon 'no-such-icon'") != std::string::npos;
        });
    };
    EXPECT_TRUE(loop->runUntil(said));
    EXPECT_TRUE(none->icon().isNull());
}

TEST_F(RecorderTest, NoCandidateSavesTheClippingWithoutApplication) {
    // Index 99 is past the four running applications, so no application is in front and the poll
    // finds no candidate.
    workspace->bringToFront(99);
    poll();
    copy("a");
    settle();
    // No BeforeAddingApps: the clipping is added without an application.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeAddingPOs:1", "WhenAddingPOs:1",
                                                "AfterAddingPOs:1"}));
    ASSERT_TRUE(recorder->lastRecorded());
    EXPECT_FALSE(recorder->lastRecorded()->application());
}

// MARK: Exclusive recording

TEST_F(RecorderTest, ExclusiveRecordingSkipsAnotherRecordersClippingOnce) {
    // The recorder writes and reads its last recording in this defaults object.
    const auto shared = platform::UserDefaults::inMemory();
    recorder->defaultsForExclusiveRecording = shared;
    poll();
    copy("a");
    settle();
    // Our record is a two-element array: this program's bundle identifier and the new clipping's
    // CRC-64.
    const auto own = shared->arrayForKey("LastPasteboardRecording");
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), 2u);
    EXPECT_EQ((*own)[0].asString(), OV::appBundleIdentifier());
    const std::uint64_t crc = recorder->lastRecorded()->crc64();
    EXPECT_EQ(std::uint64_t((*own)[1].asInteger()), crc);
    // The recorder's timestamp equals the clipping's creation date in seconds since 1970.
    EXPECT_DOUBLE_EQ(recorder->lastPasteboardRecordingTimestamp(),
                     recorder->lastRecorded()->creationDate().secondsSince1970());

    // The other recorder recorded "b" (same checksum as ours would be).
    const auto probe = clippingWithText("b");
    // A clipping of "b" used only to learn its checksum, deleted right after and never saved.
    const std::uint64_t crcOfB = probe->crc64();
    context->deleteObject(probe);
    // Marks "b" as just recorded by another program.
    shared->set("LastPasteboardRecording",
                platform::Value::Array{"com.example.OtherRecorder", std::int64_t(crcOfB)});
    events.clear();
    copy("b");
    settle();
    // Skipped with no event and nothing stored.
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(stored(), std::vector<std::string>{"a"});

    // The same record rejects only once.
    copy("b");
    // The record is used up by the first skip, so this copy of "b" is recorded.
    settle();
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RecorderTest, ExclusiveRecordingIgnoresOurOwnRecord) {
    const auto shared = platform::UserDefaults::inMemory();
    recorder->defaultsForExclusiveRecording = shared;
    // A record under our own bundle identifier with "a"'s checksum; the copy of "a" must still be
    // recorded.
    const auto probe = clippingWithText("a");
    shared->set("LastPasteboardRecording",
                platform::Value::Array{OV::appBundleIdentifier(), std::int64_t(probe->crc64())});
    context->deleteObject(probe);
    poll();
    copy("a");
    settle();
    EXPECT_EQ(stored(), std::vector<std::string>{"a"});
}

// MARK: Pop-up tool

TEST_F(RecorderTest, PopUpToolResultTakesItsSelectionCopyWithItOnlyWhenTheToolWroteIt) {
    struct Case {
        std::optional<std::int64_t> owner;
        std::vector<std::string> left;
    };
    // Each case: who owns the tool's result, and which clippings are left.
    const Case cases[] = {
        {popClip.processIdentifier, {}},           // the tool's own result
        {editor.processIdentifier, {"selection"}}, // the tool runs, but another wrote
        {std::nullopt, {"selection"}},             // the owner can't be known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner ? std::to_string(*c.owner) : "unknown");
        // Each case starts from an empty store, so "selection" is freshly recorded each time.
        for (const auto& object : allOfEntity(*context, PasteboardContents::entityName))
            context->deleteObject(object);
        ASSERT_TRUE(context->save());
        poll();
        copy("selection");
        settle();
        ASSERT_TRUE(recorder->lastRecorded());
        copy("result", {PasteboardRecorder::transientType, PasteboardRecorder::autoGeneratedType},
             c.owner);
        settle();
        EXPECT_EQ(stored(), c.left);
    }
}

TEST_F(RecorderTest, PopUpToolResultAfterMoreThanASecondLeavesTheSelectionCopy) {
    poll();
    copy("selection");
    settle();
    const auto selection = recorder->lastRecorded();
    ASSERT_TRUE(selection);
    // The owner is written, but the deletion is driven by hand below with chosen times.
    copy("result", {}, popClip.processIdentifier);
    const PasteboardRecorder::TypesAndData marked = {
        {PasteboardRecorder::transientType, std::nullopt},
        {PasteboardRecorder::autoGeneratedType, std::nullopt}};
    const platform::Date created = selection->creationDate();
    // 1.2 s after the selection's creation is too late; it stays.
    recorder->deleteTransientRecordingOfPopUpTool(selection, created.adding(1.2), marked);
    EXPECT_FALSE(selection->isDeleted());
    // A time 0.1 s before creation also leaves it.
    recorder->deleteTransientRecordingOfPopUpTool(selection, created.adding(-0.1), marked);
    EXPECT_FALSE(selection->isDeleted());
    // Exactly 1.0 s later still counts, so the selection is deleted: the window reaches 1.0 s
    // inclusive.
    recorder->deleteTransientRecordingOfPopUpTool(selection, created.adding(1.0), marked);
    EXPECT_TRUE(selection->isDeleted());
}

// MARK: Current pasteboard objects and writing

TEST_F(RecorderTest, OwnWriteIsMarkedAutoGeneratedAndNotRecorded) {
    const auto clipping = clippingWithText("mine");
    // Saved first, so the store holds "mine" before any write.
    ASSERT_TRUE(context->save());
    recorder->setCurrentPasteboardObjects({clipping});
    const auto items = pasteboard->pasteboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataForType(textType), platform::Data::fromString("mine"));
    EXPECT_EQ(items[0].dataForType(PasteboardRecorder::autoGeneratedType), platform::Data());
    settle();
    // The recorder meets its own marked write and skips it: no event and no second "mine".
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(stored(), std::vector<std::string>{"mine"});
}

TEST_F(RecorderTest, TransformedContentsGoBackOnThePasteboardOnlyWhenAllowed) {
    poll();
    copy("abc");
    settle();
    const auto onPasteboard = [this] {
        return pasteboard->pasteboardItems().at(0).dataForType(textType);
    };
    // Turning uppercase on alone leaves the pasteboard as copied.
    recorder->contentsTransformer()->setMakesUppercase(true);
    EXPECT_EQ(onPasteboard(), platform::Data::fromString("abc"));

    recorder->setCanAutoTransformContentsOnPasteboard(true);
    EXPECT_EQ(onPasteboard(), platform::Data::fromString("ABC"));
    EXPECT_TRUE(
        pasteboard->pasteboardItems().at(0).dataForType(PasteboardRecorder::autoGeneratedType));
    settle();
    EXPECT_EQ(stored(), std::vector<std::string>{"abc"}) << "our own write is not recorded";
}

TEST_F(RecorderTest, DeletedClippingOnThePasteboardStaysDescribedByACopy) {
    poll();
    copy("a");
    settle();
    const auto clipping = recorder->lastRecorded();
    ASSERT_TRUE(clipping);
    // Deleted but unsaved; the recorder's view of the pasteboard falls back to a ClipboardContents
    // holding the same contents.
    context->deleteObject(clipping);
    const auto current = recorder->currentPasteboardObjects();
    ASSERT_EQ(current.size(), 1u);
    const auto* copy = std::get_if<std::shared_ptr<ClipboardContents>>(&current[0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(textOf(*(*copy)->contents()), "a");
}

TEST_F(RecorderTest, UnknownContentsOnThePasteboardAreDescribedWhenAskedFor) {
    // With recording off nothing is stored, yet a foreign copy is described on demand as one
    // object.
    recorder->setRecordsNewPasteboardContents(false);
    copy("theirs");
    settle();
    EXPECT_TRUE(recorder->currentPasteboardObjects().size() == 1);
    // An empty write leaves nothing to describe.
    pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{});
    settle();
    EXPECT_TRUE(recorder->currentPasteboardObjects().empty());
}

TEST_F(RecorderTest, WritingOneOrSeveralClippingsWithTheSignatureType) {
    const auto a = clippingWithText("a");
    const auto b = clippingWithText("b");
    a->setName("A");
    b->setName("B");
    const std::string signature = PasteboardRecorder::autoGeneratedType;
    // Pending insertions before writing, to check that joining leaves no extra clipping behind.
    const auto inserted = context->insertedObjects().size();

    // One clipping and no transformer: one item with its text and the signature.
    ASSERT_TRUE(writeContentsObjects(*pasteboard, {a}, nullptr, signature));
    auto items = pasteboard->pasteboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataForType(textType), platform::Data::fromString("a"));
    EXPECT_EQ(items[0].dataForType(signature), platform::Data());

    const auto transformer = PasteboardContentsTransformer::create(defaults);
    transformer->setInsertsSeparator(true);
    transformer->setSeparatorText("\n---\n");
    // With the separator on, two clippings are joined into one item, "a\n---\nb".
    ASSERT_TRUE(writeContentsObjects(*pasteboard, {a, b}, transformer.get(), signature));
    items = pasteboard->pasteboardItems();
    ASSERT_EQ(items.size(), 1u) << "joined into one";
    EXPECT_EQ(items[0].dataForType(textType), platform::Data::fromString("a\n---\nb"));
    EXPECT_EQ(items[0].dataForType(signature), platform::Data());
    // The temporary joined clipping is no longer pending insertion.
    EXPECT_EQ(context->insertedObjects().size(), inserted) << "the joined clipping is gone";

    transformer->setPrependsName(true);
    // With names prepended each part is name, newline, text, so "A\na" and "B\nb" around the
    // separator.
    const auto joined = joinedContentsOfPOs({a, b}, transformer.get());
    ASSERT_TRUE(joined);
    EXPECT_EQ(textOf(*joined), "A\na\n---\nB\nb") << "every clipping gets its name";
    // Made here directly, so removed here.
    context->deleteObject(joined);

    // Attached files keep each clipping a group of its own.
    transformer->setPrependsName(false);
    // With a file attacher set to attach text files the clippings are not joined: at least two
    // items, each signed.
    transformer->setFileAttacher(std::make_shared<PasteboardContentsFileAttacher>(
        platform::URL::fileURL(folder / "Attachments", true)));
    transformer->setAttachesTextFile(true);
    ASSERT_TRUE(writeContentsObjects(*pasteboard, {a, b}, transformer.get(), signature));
    items = pasteboard->pasteboardItems();
    ASSERT_GE(items.size(), 2u);
    for (const auto& item : items)
        EXPECT_EQ(item.dataForType(signature), platform::Data());
}

// A clipping of HTML alone joins a batch with the text its row shows, as any text does.
TEST_F(RecorderTest, AClippingOfHTMLAloneJoinsABatchWithItsText) {
    platform::PasteboardItem html;
    html.setDataForType(platform::Data::fromString("<p>from <i>a page</i></p>"), "public.html");
    // A clipping holding only HTML; its text is the markup stripped, "from a page".
    const auto page = PasteboardContents::createWithItems({html}, *context);
    const auto transformer = PasteboardContentsTransformer::create(defaults);
    transformer->setInsertsSeparator(true);
    transformer->setSeparatorText("\n");

    // No signature; joined with a "\n" separator into "a\nfrom a page".
    ASSERT_TRUE(writeContentsObjects(*pasteboard, {clippingWithText("a"), page}, transformer.get(),
                                     std::nullopt));
    const auto items = pasteboard->pasteboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataForType(textType), platform::Data::fromString("a\nfrom a page"));
}

TEST_F(RecorderTest, WritingWithoutSignatureAndRefusedWrites) {
    const auto a = clippingWithText("a");
    ASSERT_TRUE(writeContentsObjects(*pasteboard, {a}, nullptr, std::nullopt));
    // Without a signature only the text type is written.
    const auto types = pasteboard->pasteboardItems().at(0).types();
    EXPECT_EQ(types, std::vector<std::string>{textType});
    // The pasteboard then refuses writes; the failed write reports notOwner through the error
    // out-parameter.
    pasteboard->setRefusesWrites(true);
    platform::ErrorInfo error;
    EXPECT_FALSE(writeContentsObjects(*pasteboard, {a}, nullptr, std::nullopt, &error));
    EXPECT_EQ(error.code, platform::Pasteboard::notOwner);
}

// MARK: Large contents

// Every place in the store folder (the database, its write-ahead log, the disk cache) where
// `needle` occurs.
std::size_t occurrencesIn(const std::filesystem::path& folder, const std::string& needle) {
    // Reads each regular file whole and counts matches; the search resumes one byte after each
    // match, so overlapping matches count too.
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (auto at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
            ++found;
    }
    return found;
}

// A text of `size` bytes that no page of the store could hold by chance, ending in `end`.
std::string largeText(std::size_t size, const std::string& end) {
    // Numbered lines until body and `end` reach `size`, then the body is cut to leave room for
    // `end`: for 3,000,000 and a 24-byte end, 2,999,976 bytes of lines and then the end. `size`
    // must be at least `end.size()`.
    std::string text;
    text.reserve(size);
    for (std::size_t line = 0; text.size() + end.size() < size; ++line)
        text += "line " + std::to_string(line) + " of a long copy\n";
    text.resize(size - end.size());
    return text + end;
}

// A large copy is made into a clipping on a worker: while that work waits, the main loop
// goes on serving (its timers fire, another change is seen), and only then is the
// clipping saved, whole.
TEST_F(RecorderTest, ALargeCopyIsMadeIntoAClippingOffTheMainLoop) {
    // A serial queue whose first task waits for `release`, so any extraction queued after it is
    // held until the test lets it go.
    const auto worker = platform::DispatchQueue::serial("held extraction");
    std::promise<void> release;
    worker->async([held = release.get_future().share()] { held.wait(); });
    // The reader extracts on that queue from now on.
    recorder->reader().setExtractionQueue(worker);
    const std::string text = largeText(3'000'000, "-the end of a long copy-");

    poll();
    copy(text);
    int ticks = 0;
    // Repeating 0.1 s timer: over the 2.0 s settle it can fire 20 times, and at least 19 shows the
    // loop was not blocked.
    const auto timer = loop->scheduleTimer(0.1, true, [&](platform::Timer&) { ++ticks; });
    settle();
    EXPECT_GE(ticks, 19) << "the main loop served its timer all along";
    // One extraction waits on the worker; the read is still going and nothing is inserted or
    // saved.
    EXPECT_EQ(recorder->reader().extractionsInBackground(), 1u);
    EXPECT_TRUE(recorder->reader().isReadingInProgress());
    EXPECT_TRUE(context->insertedObjects().empty()) << "nothing of it made on the main loop";
    EXPECT_EQ(stored(), std::vector<std::string>{});

    // Lets the blocker finish; the extraction runs, then the clipping is saved.
    release.set_value();
    ASSERT_TRUE(loop->runUntil([&] { return !stored().empty(); }));
    // More time for the read to reach its end after the save.
    loop->advance(2.0);
    ASSERT_TRUE(loop->runUntil([&] { return !recorder->reader().isReadingInProgress(); }));
    EXPECT_EQ(stored(), std::vector<std::string>{text});
    EXPECT_EQ(recorder->reader().extractionsInBackground(), 0u);
    // A whole copy posts the ordinary added events, once.
    EXPECT_EQ(events, added);
    timer->invalidate();
}

// A copy soon after a large one, while the large one is made into a clipping: its read
// waits for that, and both are recorded.
TEST_F(RecorderTest, ACopyWhileALargeOneIsMadeWaitsForIt) {
    // Worker held by a waiting first task, as in the test above.
    const auto worker = platform::DispatchQueue::serial("held extraction");
    std::promise<void> release;
    worker->async([held = release.get_future().share()] { held.wait(); });
    recorder->reader().setExtractionQueue(worker);
    const std::string large = largeText(1'000'000, "large");

    poll();
    copy(large);
    settle();
    ASSERT_EQ(recorder->reader().extractionsInBackground(), 1u);
    copy("small");
    settle();
    // The small copy's read waits for the large extraction, so nothing is stored yet.
    EXPECT_EQ(stored(), std::vector<std::string>{});
    release.set_value();
    ASSERT_TRUE(loop->runUntil([&] { return recorder->reader().extractionsInBackground() == 0; }));
    loop->advance(2.0);
    // Both are stored once the worker is free, and the small one, copied last, is the last
    // recorded.
    EXPECT_EQ(stored(), (std::vector<std::string>{large, "small"}));
    EXPECT_EQ(textOf(*recorder->lastRecorded()), "small");
}

// A read stopped while its large contents are made: the work is dropped with its cache
// files.
TEST_F(RecorderTest, ALargeCopyWhoseReadStopsLeavesNoFiles) {
    const auto worker = platform::DispatchQueue::serial("held extraction");
    std::promise<void> release;
    worker->async([held = release.get_future().share()] { held.wait(); });
    recorder->reader().setExtractionQueue(worker);

    poll();
    copy(largeText(1'000'000, "dropped"));
    settle();
    ASSERT_EQ(recorder->reader().extractionsInBackground(), 1u);
    // Stopping the read while its extraction is held; once released, the work is dropped and
    // nothing is stored.
    recorder->reader().stopReading();
    release.set_value();
    ASSERT_TRUE(loop->runUntil([&] { return recorder->reader().extractionsInBackground() == 0; }));
    loop->advance(2.0);
    EXPECT_EQ(stored(), std::vector<std::string>{});
    // The dropped work's folder goes in the background.
    EXPECT_TRUE(loop->runUntil([&] { return occurrencesIn(folder / "Asset", "dropped") == 0; }));
}

// A large text lives once in the store folder: in its cache file. The database keeps the
// beginning (for lists, sorting and searches) and no more, nor does its write-ahead log.
TEST_F(RecorderTest, ALargeTextIsStoredOnce) {
    const std::string end = "-the last words of a long copy-";
    const std::string text = largeText(2'000'000, end);
    poll();
    copy(text);
    // Each check advances the loop by 0.1 s, until the clipping is stored and its read has ended.
    ASSERT_TRUE(loop->runUntil([&] {
        loop->advance(0.1);
        return !stored().empty() && !recorder->reader().isReadingInProgress();
    }));
    EXPECT_EQ(stored(), std::vector<std::string>{text});
    // The text's last words appear once in the whole folder: in the cache file, neither in the
    // database nor in its log.
    EXPECT_EQ(occurrencesIn(folder.path(), end), 1u);
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file()) bytes += entry.file_size();
    // Total size under the text's 2,000,000 bytes plus 1,000,000 of room.
    EXPECT_LT(bytes, text.size() + 1'000'000) << "the folder holds the text about once";

    const auto wrapper = recorder->lastRecorded()->itemsWrapper();
    const auto kept = wrapper->string();
    ASSERT_TRUE(kept);
    // The database keeps only a prefix, no longer than maxBytesOfStringInStore.
    EXPECT_LE(kept->size(), maxBytesOfStringInStore);
    EXPECT_TRUE(text.starts_with(*kept));
    // The whole text comes back from the cache.
    EXPECT_EQ(wrapper->wholeString(), text);
}

} // namespace
