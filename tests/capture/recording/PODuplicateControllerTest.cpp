#include "capture/recording/PODuplicateController.h"

#include "capture/recording/PasteboardRecorder.h"
#include "foundation/observing/ValueBinding.h"
#include "model/ContextExtras.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "platform/base/UserDefaultsKeyValues.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <optional>
#include <random>

namespace {

constexpr const char* plainTextType = "public.utf8-plain-text";
constexpr const char* htmlType = "public.html";

// What one copy puts on the pasteboard: a text, and an HTML version of it when given.
struct Content {
    std::string text;
    std::optional<std::string> html = std::nullopt;
};

platform::PasteboardItem itemOf(const Content& content) {
    platform::PasteboardItem item;
    item.setDataForType(platform::Data::fromString(content.text), plainTextType);
    if (content.html) item.setDataForType(platform::Data::fromString(*content.html), htmlType);
    return item;
}

// The recorder on the in-memory clipboard with a duplicate controller whose switches follow
// "RejectDuplicates", as the application wires them. The events of new and duplicated
// clippings are written down with the clipping's text.
class DuplicateTest : public CaptureTest {
public:
    void SetUp() override {
        CaptureTest::SetUp();
        workspace->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", "", 101}});
        workspace->bringToFront(0);
        platform::Workspace::setShared(workspace);
        store = platform::store::Store::openInMemory(pasteboardModel());
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
        clipboard = std::make_unique<OV::DesktopClipboard>(pasteboard, 0.33);
        recorder = PasteboardRecorder::create(*clipboard, context);
        controller = PODuplicateController::createForRecorder(recorder);
        settings = platform::UserDefaultsKeyValues::create(defaults);
        for (const char* key : {"findsNewDuplicates", "findsOldDuplicates"})
            bindKeyPath(*controller, key, *settings, "RejectDuplicates");

        for (const char* name : {POEventer::beforeAddingPOs, POEventer::beforeDuplicatingPOs})
            eventer.setName(name, recorder.get(), [this, name](const POEventer::Payload& objects) {
                for (const auto& object : objects.value_or(POEventer::Objects{}))
                    events.push_back(std::string(name) + ":" +
                                     textOf(*std::static_pointer_cast<PasteboardContents>(object)));
            });
        loop->advance(0.33); // the editor becomes the source candidate
    }
    void TearDown() override {
        if (controller)
            for (const char* key : {"findsNewDuplicates", "findsOldDuplicates"})
                unbindKeyPath(*controller, key);
        controller.reset();
        recorder.reset();
        clipboard.reset();
        platform::Workspace::setShared(nullptr);
        CaptureTest::TearDown();
    }

    static std::string textOf(PasteboardContents& clipping) {
        const auto wrapper = clipping.itemsWrapper();
        return wrapper ? wrapper->readString().value_or("") : "";
    }

    // A clipping recorded `age` seconds ago.
    std::shared_ptr<PasteboardContents> earlier(const Content& content, double age,
                                                bool trashed = false) {
        auto clipping = PasteboardContents::createWithItems({itemOf(content)}, *context);
        const auto date = platform::Date::now().adding(-age);
        clipping->setCreationDate(date);
        clipping->setLastUseDate(date);
        clipping->setRankInList(PasteboardContents::rankForCreationDate(date));
        if (trashed) clipping->setTrashDate(date);
        EXPECT_TRUE(context->save());
        return clipping;
    }

    void copy(const Content& content) {
        pasteboard->writeAsAnotherApplication(std::vector{itemOf(content)});
    }
    // Long enough for a change to be seen and read to its end.
    void settle() { loop->advance(2.0); }

    // The texts of the clippings the store holds, trashed ones too.
    std::vector<std::string> stored() {
        std::vector<std::string> texts;
        for (const auto& object : allOfEntity(*context, PasteboardContents::entityName))
            texts.push_back(textOf(*std::static_pointer_cast<PasteboardContents>(object)));
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
    std::unique_ptr<OV::DesktopClipboard> clipboard;
    std::shared_ptr<PasteboardRecorder> recorder;
    std::shared_ptr<PODuplicateController> controller;
    std::shared_ptr<platform::UserDefaultsKeyValues> settings;
    POEventer eventer;
    std::vector<std::string> events;
};

// MARK: One copy among earlier clippings

struct Earlier {
    Content content;
    double age; // seconds
    bool trashed = false;
};

constexpr double week = 7 * 24 * 3600;

struct Case {
    const char* name;
    bool rejectDuplicates;
    bool alwaysFindsNew;
    std::vector<Earlier> earlier; // the last is the newest
    // The earlier clipping (by index) that the program pasted, and how long after that
    // paste the copy was read.
    std::optional<std::size_t> pasted;
    double copiedAfterPaste;
    Content copied;
    // The index of the earlier clipping taken instead of the copy; none: the copy is added.
    std::optional<std::size_t> answer;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Content a{"a"};
const Content boldA{"a", "<b>a</b>"};
const Content italicA{"a", "<i>a</i>"};

const Case cases[] = {
    {"SwitchedOff", false, false, {{a, week}}, {}, 0, a, {}},
    {"PastedAndCopiedBackWhileSwitchedOff", false, false, {{a, week}}, 0, 0.5, a, {}},
    {"OldDuplicate", true, false, {{a, week}, {{"b"}, 60}}, {}, 0, a, 0},
    {"TrashedDuplicate", true, false, {{a, week, true}}, {}, 0, a, {}},
    {"TrashedClippingOnThePasteboard", true, false, {{boldA, 60, true}}, 0, 0.5, italicA, {}},
    // The same plain text in other rich text: the time since the paste decides.
    {"SameTextHalfASecondAfterPaste", true, false, {{boldA, 60}}, 0, 0.5, italicA, 0},
    {"SameTextOneSecondAfterPaste", true, false, {{boldA, 60}}, 0, 1.0, italicA, 0},
    {"SameTextOneAndAHalfSecondsAfterPaste", true, false, {{boldA, 60}}, 0, 1.5, italicA, {}},
    {"SameTextReadBeforeThePaste", true, false, {{boldA, 60}}, 0, -0.5, italicA, {}},
    {"SameTextAtTheInstantOfThePaste", true, false, {{boldA, 60}}, 0, 0, italicA, {}},
    {"OtherTextJustAfterPaste", true, false, {{boldA, 60}}, 0, 0.5, {"b"}, {}},
    // Holding no more than the clipping on the pasteboard, at any time.
    {"SubsetOfThePastedClippingLongAfter", true, false, {{boldA, 60}}, 0, 1.5, a, 0},
    {"SubsetOfThePastedOlderClipping", true, false, {{boldA, 120}, {{"b"}, 60}}, 0, 30, a, 0},
    {"SubsetOfTheNewestClipping",
     true,
     false,
     {{{"x", "<b>x</b>"}, 120}, {boldA, 60}},
     {},
     0,
     a,
     1},
    {"SubsetOfAnOlderClippingOnly", true, false, {{boldA, 120}, {{"b"}, 60}}, {}, 0, a, {}},
    {"SubsetOfATrashedNewestClipping",
     true,
     false,
     {{{"b"}, 120}, {boldA, 60, true}},
     {},
     0,
     a,
     {}},
    {"NotASubset", true, false, {{a, 60}}, {}, 0, boldA, {}},
    // New duplicates only, whatever the switch says.
    {"AlwaysFindsNewDuplicates", false, true, {{boldA, 60}}, {}, 0, a, 0},
    {"AlwaysFindsNewDuplicatesButNotOldOnes", false, true, {{a, week}, {{"b"}, 60}}, {}, 0, a, {}},
};

class DuplicateCaseTest : public DuplicateTest, public testing::WithParamInterface<Case> {};

TEST_P(DuplicateCaseTest, TakesTheDuplicateOrAddsTheCopy) {
    const Case& c = GetParam();
    defaults->set("RejectDuplicates", c.rejectDuplicates);
    defaults->set("AlwaysFindsNewDuplicates", c.alwaysFindsNew);
    std::vector<std::shared_ptr<PasteboardContents>> clippings;
    std::vector<std::string> texts;
    for (const auto& e : c.earlier) {
        clippings.push_back(earlier(e.content, e.age, e.trashed));
        texts.push_back(e.content.text);
    }
    std::vector<platform::Date> dates;
    std::vector<std::optional<std::int64_t>> ranks;
    for (const auto& clipping : clippings) {
        dates.push_back(clipping->creationDate());
        ranks.push_back(clipping->rankInList());
    }
    if (c.pasted) {
        recorder->setCurrentPasteboardObjects({clippings[*c.pasted]});
        // Clipping dates are wall-clock dates: the copy's read is stamped that long after
        // the paste instead of waiting for it.
        auto hook = recorder->duplicateOfContents;
        recorder->duplicateOfContents = [this, hook, c](const auto& contents) {
            contents->setLastUseDate(
                recorder->currentPasteboardObjectsRefreshDate()->adding(c.copiedAfterPaste));
            return hook(contents);
        };
    }

    const auto before = platform::Date::now();
    copy(c.copied);
    settle();

    if (c.answer) {
        EXPECT_EQ(events, std::vector<std::string>{"BeforeDuplicatingPOs:" + texts[*c.answer]});
    } else {
        EXPECT_EQ(events, std::vector<std::string>{"BeforeAddingPOs:" + c.copied.text});
        texts.push_back(c.copied.text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(stored(), texts);

    // A duplicate moves to the newest place when old duplicates are rejected; nothing else
    // changes dates.
    for (std::size_t index = 0; index < clippings.size(); ++index) {
        SCOPED_TRACE(index);
        const auto& clipping = clippings[index];
        if (c.answer == index && c.rejectDuplicates) {
            EXPECT_GE(clipping->creationDate(), before);
            EXPECT_EQ(clipping->lastUseDate(), clipping->creationDate());
            const auto newest = PasteboardContents::mostRecentlyCreated(true, *context, 1);
            ASSERT_EQ(newest.size(), 1u);
            EXPECT_EQ(newest[0], clipping);
            // The queue orders by rank first: the lowest rank of the live clippings is its
            // newest place.
            for (const auto& object : allOfEntity(*context, PasteboardContents::entityName)) {
                const auto other = std::static_pointer_cast<PasteboardContents>(object);
                if (other != clipping && !other->trashDate()) {
                    EXPECT_LT(clipping->rankInList(), other->rankInList()) << textOf(*other);
                }
            }
        } else {
            EXPECT_EQ(clipping->creationDate(), dates[index]);
            EXPECT_EQ(clipping->rankInList(), ranks[index]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Duplicates, DuplicateCaseTest, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: Later reads of one copy

// A copy whose text grows by one character at each read, up to "xx": the first read adds
// the clipping and puts it on the pasteboard; the later read compares the grown clipping.
TEST_F(DuplicateTest, AGrownCopyIsNeverItsOwnDuplicateButMayDuplicateTheNewestOther) {
    struct GrowthCase {
        Content newest;
        std::vector<std::string> events;
        std::vector<std::string> stored;
    };
    const GrowthCase growthCases[] = {
        {{"yy"}, {"BeforeAddingPOs:x"}, {"xx", "yy"}},
        {{"xx", "<b>xx</b>"}, {"BeforeAddingPOs:x", "BeforeDuplicatingPOs:xx"}, {"xx"}},
    };
    defaults->set("RejectDuplicates", true);
    for (const auto& g : growthCases) {
        SCOPED_TRACE(g.newest.text);
        for (const auto& object : allOfEntity(*context, PasteboardContents::entityName))
            context->deleteObject(object);
        ASSERT_TRUE(context->save());
        events.clear();
        earlier(g.newest, 60);
        std::size_t grown = 0;
        pasteboard->writeAsAnotherApplication(std::vector<platform::InMemoryPasteboard::LazyItem>{
            {{plainTextType, [&grown] {
                  grown = std::min<std::size_t>(grown + 1, 2);
                  return platform::Data::fromString(std::string(grown, 'x'));
              }}}});
        settle();
        EXPECT_EQ(events, g.events);
        EXPECT_EQ(stored(), g.stored);
    }
}

// MARK: Lists

TEST_F(DuplicateTest, ANewDuplicateCountsOnlyInTheListOfNewlyRecordedClippings) {
    const auto list = PasteboardContentsList::createWithName("Work", platform::Image(), *context);
    const auto other = PasteboardContentsList::createWithName("Home", platform::Image(), *context);
    const auto newest = earlier(boldA, 60);
    newest->setList(list);
    const auto copied = PasteboardContents::createWithItems({itemOf(a)}, *context);

    struct ListCase {
        const char* name;
        std::shared_ptr<PasteboardContentsList> listOfNew;
        bool answered;
    };
    const ListCase listCases[] = {
        {"same list", list, true},
        {"other list", other, false},
        {"no list", nullptr, true},
    };
    controller->setFindsNewDuplicates(true);
    for (const auto& l : listCases) {
        SCOPED_TRACE(l.name);
        const auto listOfNew = l.listOfNew;
        const auto answer =
            controller->duplicateOfNewlyRecorded(copied, [listOfNew] { return listOfNew; });
        EXPECT_EQ(answer, l.answered ? newest : nullptr);
    }
    EXPECT_EQ(controller->duplicateOfNewlyRecorded(copied, {}), newest) << "without a block";
}

// MARK: Lifetime

TEST_F(DuplicateTest, TheRecorderOutlivingTheControllerRecordsEveryCopy) {
    defaults->set("RejectDuplicates", true);
    earlier(a, 60);
    for (const char* key : {"findsNewDuplicates", "findsOldDuplicates"})
        unbindKeyPath(*controller, key);
    controller.reset();
    copy(a);
    settle();
    EXPECT_EQ(events, std::vector<std::string>{"BeforeAddingPOs:a"});
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "a"}));
}

// Re-take gaps of an owner beside another clipboard tool: irregular, 0.25 to 1.8 s, for a
// minute (a fixed draw, the same each run).
std::vector<double> irregularRetakeGaps(double from = 0.25, double to = 1.8, double span = 60) {
    std::mt19937 draw(62);
    std::uniform_real_distribution<double> gap(from, to);
    std::vector<double> gaps;
    for (double at = 0; at < span;)
        at += gaps.emplace_back(gap(draw));
    return gaps;
}

// An owner window that takes the clipboard again and again with the same contents (AbiWord or
// Mousepad beside another clipboard tool, 1-4 times a second, a third of the gaps 1-2 s) makes
// one copy for as long as its re-takes keep coming, whatever the duplicates setting: the
// first take is recorded, the repeats are logged once. Another owner's contents in between
// (this program's own write too), other contents, or the same copy again after a pause are
// copies of their own.
TEST_F(DuplicateTest, AnOwnerRetakingTheSameContentsIsOneCopyWhileItsRetakesKeepComing) {
    struct Take {
        double after; // seconds after the take before
        std::int64_t owner;
        std::string text;
        std::int64_t process = 100;
        bool ownWriteBefore = false; // this program wrote the clipboard just before
    };
    struct Case {
        const char* name;
        std::vector<Take> takes;
        std::vector<std::string> stored;
        std::size_t logged;
    };
    std::vector<Take> irregular{{0, 7, "same"}};
    for (const double gap : irregularRetakeGaps())
        irregular.push_back({gap, 7, "same"});
    const Case cases[] = {
        {"the same owner four times a second for two seconds",
         {{0, 7, "same"},
          {0.25, 7, "same"},
          {0.25, 7, "same"},
          {0.25, 7, "same"},
          {0.25, 7, "same"},
          {0.25, 7, "same"}},
         {"same"},
         1},
        {"the same owner at gaps of 1.2 to 1.8 s",
         {{0, 7, "same"}, {1.8, 7, "same"}, {1.2, 7, "same"}, {1.7, 7, "same"}, {1.8, 7, "same"}},
         {"same"},
         1},
        {"the same owner at irregular gaps of 0.25 to 1.8 s for a minute", irregular, {"same"}, 1},
        {"the same copy again after a pause",
         {{0, 7, "same"}, {10, 7, "same"}},
         {"same", "same"},
         0},
        {"another owner", {{0, 7, "same"}, {0.4, 8, "same"}}, {"same", "same"}, 0},
        {"another owner's contents in between",
         {{0, 7, "same"}, {0.4, 8, "other"}, {0.4, 7, "same"}},
         {"other", "same", "same"},
         0},
        {"this program's write in between",
         {{0, 7, "same"}, {0.4, 7, "same", 100, true}},
         {"same", "same"},
         0},
        {"other contents", {{0, 7, "same"}, {0.4, 7, "other"}}, {"other", "same"}, 0},
        // X gives a closed client's numbers to the next one: xclip after xclip.
        {"the same window number in another process",
         {{0, 7, "same", 100}, {0.4, 7, "same", 101}},
         {"same", "same"},
         0},
    };
    for (const bool rejectDuplicates : {false, true}) {
        defaults->set("RejectDuplicates", rejectDuplicates);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rejectDuplicates ? ", duplicates left out" : ""));
            for (const auto& object : allOfEntity(*context, PasteboardContents::entityName))
                context->deleteObject(object);
            ASSERT_TRUE(context->save());
            loop->advance(10);
            LogCapture log;
            for (const auto& take : c.takes) {
                loop->advance(take.after);
                if (take.ownWriteBefore) {
                    pasteboard->clearContents();
                    ASSERT_TRUE(pasteboard->writeObjects({itemOf({"pasted"})}));
                    clipboard->monitor().ignoreNextChange(pasteboard->changeCount());
                    loop->advance(0.05);
                }
                pasteboard->writeAsAnotherApplication(std::vector{itemOf({take.text})},
                                                      take.process, take.owner);
            }
            settle();
            // With duplicates left out, equal contents are one clipping anyway.
            auto expected = c.stored;
            if (rejectDuplicates)
                expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            EXPECT_EQ(stored(), expected);
            const auto lines = log.lines();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.find("same contents") != std::string::npos;
                                    }),
                      std::ptrdiff_t(c.logged))
                << testing::PrintToString(lines);
        }
    }
}

// The program sees the re-takes late, and several at once, when its event loop is held up (a
// loaded machine): still one copy, as long as the owner's re-takes came within their gaps.
TEST_F(DuplicateTest, AnOwnersRetakesSeenLateByABusyEventLoopAreStillOneCopy) {
    for (const double lateness : {0.0, 1.0, 2.5, 4.0}) {
        SCOPED_TRACE("the loop runs its work up to " + std::to_string(lateness) + " s late");
        for (const auto& object : allOfEntity(*context, PasteboardContents::entityName))
            context->deleteObject(object);
        ASSERT_TRUE(context->save());
        loop->advance(10);
        LogCapture log;
        double waited = 0;
        pasteboard->writeAsAnotherApplication(std::vector{itemOf({"same"})}, 100, 7);
        for (const double gap : irregularRetakeGaps()) {
            // The loop is busy: the clock moves, nothing runs until it is free again.
            loop->manualClock().advance(gap);
            pasteboard->writeAsAnotherApplication(std::vector{itemOf({"same"})}, 100, 7);
            waited += gap;
            if (waited >= lateness) {
                loop->runPending();
                waited = 0;
            }
        }
        settle();
        EXPECT_EQ(stored(), std::vector<std::string>{"same"});
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("same contents") != std::string::npos;
                                }),
                  1)
            << testing::PrintToString(lines);
    }
}

// The duplicate test of a new clipping reads nothing more of the clipboard, also when the
// contents before it were not recorded: each data is read by the first read and the re-read.
TEST_F(DuplicateTest, TheDuplicateTestReadsNothingOfTheClipboard) {
    defaults->set("RejectDuplicates", true);
    recorder->setRecordsNewPasteboardContents(false);
    copy({"not recorded"});
    settle();
    recorder->setRecordsNewPasteboardContents(true);
    int reads = 0;
    pasteboard->writeAsAnotherApplication(std::vector<platform::InMemoryPasteboard::LazyItem>{
        {{plainTextType, [&reads] {
              ++reads;
              return platform::Data::fromString("new");
          }}}});
    settle();
    EXPECT_EQ(stored(), std::vector<std::string>{"new"});
    EXPECT_EQ(reads, 2);
}

} // namespace
