/*
 * Tests the polling clipboard's monitor against an in-memory pasteboard and a test loop whose
 * clock the tests advance by hand. start() connects to the changed and polled signals and records
 * each emission as a string, so each test checks the exact order of signals after advancing the
 * loop. The ProcessedChangeCount stored in the defaults decides whether contents already present
 * at start count as a change, and it is lowered when it is above the pasteboard's count. Other
 * tests cover announced changes, the program's own writes, refused writes, the poll interval read
 * from defaults, the window for ignoring changes, and switching the monitor off.
 */
#include "capture/clipboard/PasteboardMonitor.h"

#include "capture/clipboard/StringPlainText.h"
#include "platform/base/SettingsFile.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

class PasteboardMonitorTest : public CaptureTest {
protected:
    // Starts a clipboard that records what each poll said.
    std::unique_ptr<PollingClipboard> start(double pollInterval = 0.33) {
        // The default of 0.33 matches the loop->advance(0.33) steps below, so each step runs one
        // timed poll.
        auto clipboard = std::make_unique<PollingClipboard>(pasteboard, pollInterval);
        // When a poll sees a change, "changed" is recorded before "polled changed" in every
        // expected list.
        clipboard->changed.connect([this](OV::Clipboard&) { signals.push_back("changed"); });
        clipboard->polled.connect([this](OV::PasteboardClipboard&, bool changed) {
            signals.push_back(changed ? "polled changed" : "polled");
        });
        return clipboard;
    }

    static OV::DataList textList(const std::string& text) {
        OV::DataList list;
        list.push_back(std::make_unique<OV::StringPlainText>(text));
        return list;
    }

    std::vector<std::string> signals;
};

TEST_F(PasteboardMonitorTest, WithNoStoredCountTheContentsAtStartAreAChange) {
    otherApplicationCopies("before start");
    auto clipboard = start();
    loop->advance(0.33);
    // One timed poll sees the earlier copy as new, and the stored count becomes the pasteboard's
    // count after that single copy, 1.
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed"}));
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 1);
}

// The program killed right after its first handled change, before its batched state was
// written: the next start must still know that change, or it finds the same contents new
// and records them a second time.
TEST_F(PasteboardMonitorTest, TheFirstHandledChangeIsOnDiskBeforeTheStateBatchIsWritten) {
    // Defaults instances outlive setStandard() and are shared per settings file: each run,
    // and the start after the kill, opens a settings file of its own over one state file.
    static int run = 0;
    // The folder name joins the process id and a per-run counter, so repeated runs never open one
    // another's files; remove_all clears anything left over before it is created.
    const auto folder =
        std::filesystem::path(testing::TempDir()) /
        ("monitor-state-" + std::to_string(::getpid()) + "-" + std::to_string(++run));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string statePath = (folder / "State.json").string();
    auto openDefaults = [&](const std::string& settingsName) {
        // Each call gives a new settings file over the one shared state file, so the restart reads
        // what the first run left on disk.
        defaults = platform::UserDefaults::atPath((folder / settingsName).string(), statePath);
        // ProcessedChangeCount is kept in the state file, and state writes are batched for 2.0
        // seconds on the test loop.
        defaults->registerStateKeys({"ProcessedChangeCount"});
        defaults->batchStateWrites(*loop, 2.0);
        platform::UserDefaults::setStandard(defaults);
    };
    openDefaults("Settings.json");
    otherApplicationCopies("copy 4");
    auto clipboard = start();
    loop->advance(0.33);
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed"}));
    // Only 0.33 seconds have passed, less than the 2.0-second batch, yet the count of 1 is already
    // on disk.
    auto onDisk = platform::SettingsFile(statePath).load();
    ASSERT_TRUE(onDisk) << "nothing on disk after the first change";
    EXPECT_EQ(*onDisk, (platform::Value::Dictionary{{"ProcessedChangeCount", 1}}));

    // Later changes still wait for the batch.
    otherApplicationCopies("copy 5");
    loop->advance(0.33);
    // The second change raises the count to 2 in memory, but the file still holds 1 until the
    // batch runs.
    EXPECT_EQ(platform::SettingsFile(statePath).load(), onDisk);

    // Killed now: the next start reads the state file as it is, with copy 5 still on the
    // pasteboard, which counts anew from the contents already there.
    clipboard.reset();
    // A fresh pasteboard counts from zero, so copying "copy 5" again makes its count 1, equal to
    // the stored 1, and the restart sees no new change.
    pasteboard = std::make_shared<platform::InMemoryPasteboard>();
    otherApplicationCopies("copy 5");
    signals.clear();
    openDefaults("Settings-restarted.json");
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 1);
    clipboard = start();
    loop->advance(0.33);
    EXPECT_EQ(signals, std::vector<std::string>{"polled"});
    clipboard.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(PasteboardMonitorTest, AStoredCountAboveTheCurrentOneIsLoweredAndNothingIsReported) {
    // The stored 57 is above the pasteboard's count of 1 and is lowered to 1 by start() alone,
    // before any poll.
    defaults->set("ProcessedChangeCount", 57);
    otherApplicationCopies("a");
    auto clipboard = start();
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 1);
    loop->advance(0.33);
    EXPECT_EQ(signals, std::vector<std::string>{"polled"});
}

TEST_F(PasteboardMonitorTest, AStoredCountBelowTheCurrentOneReportsTheChangesMadeMeanwhile) {
    // A stored 1 against a current 2 leaves one unhandled change, which the first poll reports.
    defaults->set("ProcessedChangeCount", 1);
    otherApplicationCopies("a");
    otherApplicationCopies("b");
    auto clipboard = start();
    loop->advance(0.33);
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed"}));
}

TEST_F(PasteboardMonitorTest, ChangesBetweenTwoPollsAreOneChange) {
    auto clipboard = start();
    loop->advance(0.33);
    otherApplicationCopies("a");
    otherApplicationCopies("b");
    otherApplicationCopies("c");
    loop->advance(0.33);
    // Three copies between two polls give one "changed" at the announced poll; the next two polls
    // see nothing new, and the count ends at 3.
    loop->advance(0.33);
    // The first poll is the one the changes' announcement brought.
    EXPECT_EQ(signals, (std::vector<std::string>{"polled", "changed", "polled changed", "polled",
                                                 "polled"}));
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 3);
}

// The contents of all but the newest change are gone before a read: the log names each
// change that is not recorded.
TEST_F(PasteboardMonitorTest, ChangesReplacedBetweenTwoPollsAreLoggedByNumber) {
    struct Case {
        int copies;
        const char* logged; // nullptr: nothing
    };
    for (const Case c : {Case{1, nullptr}, Case{2, "Clipboard change 1 was replaced"},
                         Case{4, "Clipboard changes 1 to 3 were replaced"}}) {
        SCOPED_TRACE(c.copies);
        // Each case starts from a fresh pasteboard and a stored count of 0, so change numbers
        // restart at 1.
        pasteboard = std::make_shared<platform::InMemoryPasteboard>();
        defaults->set("ProcessedChangeCount", 0);
        auto clipboard = start();
        loop->advance(0.33);
        // Capturing starts after the first poll, so only the lines from polling these copies are
        // counted.
        LogCapture log;
        for (int i = 0; i < c.copies; ++i)
            otherApplicationCopies("copy " + std::to_string(i));
        loop->advance(0.33);
        const auto lines = log.lines();
        const auto notRecorded = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.find("not recorded") != std::string::npos;
        });
        // Exactly one "not recorded" line appears when changes were replaced, and none for a
        // single copy.
        EXPECT_EQ(notRecorded, c.logged ? 1 : 0) << testing::PrintToString(lines);
        if (c.logged) {
            EXPECT_TRUE(std::ranges::any_of(lines, [&](const auto& line) {
                return line.find(c.logged) != std::string::npos;
            })) << testing::PrintToString(lines);
        }
    }
}

TEST_F(PasteboardMonitorTest, AnAnnouncedChangeIsPolledAtOnceWhileTheMonitorIsOn) {
    auto clipboard = start();
    loop->advance(0.33);
    otherApplicationCopies("a");
    // Advancing by 0 runs the poll that the copy's announcement queued, with no time passing.
    loop->advance(0);
    EXPECT_EQ(signals, (std::vector<std::string>{"polled", "changed", "polled changed"}));

    clipboard->monitor().setOn(false);
    otherApplicationCopies("b");
    loop->advance(1.0);
    // While off, neither the announcement nor timed polls record anything for a full second.
    EXPECT_EQ(signals.size(), 3u);

    clipboard->monitor().setOn(true);
    otherApplicationCopies("c");
    // Destroying the clipboard while its announced poll is still queued leaves that poll with
    // nothing to signal.
    clipboard.reset(); // before the announced poll runs
    loop->advance(1.0);
    EXPECT_EQ(signals.size(), 3u);
}

// A desktop that tells every change (X11) needs no timer: the program sleeps while the
// clipboard stays as it is, and still sees what was there at start and each copy after.
TEST_F(PasteboardMonitorTest, APasteboardThatAnnouncesEveryChangeIsPolledOnlyWhenItChanges) {
    pasteboard->setAnnouncesEveryChange(true);
    otherApplicationCopies("before start");
    auto clipboard = start();
    // Announcing every change means no poll timer is created at all.
    EXPECT_EQ(clipboard->monitor().pollTimer(), nullptr);
    loop->advance(0);
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed"}));

    signals.clear();
    loop->advance(60);
    EXPECT_TRUE(signals.empty()) << "no poll while nothing changes";
    otherApplicationCopies("a");
    otherApplicationCopies("b");
    loop->advance(0);
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed"}));
    // The count is 3: one for the copy before start, then one each for "a" and "b", which were
    // still reported as a single change.
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 3);

    signals.clear();
    clipboard->monitor().setOn(false);
    otherApplicationCopies("c");
    loop->advance(1);
    EXPECT_TRUE(signals.empty());
    clipboard->monitor().setOn(true);
    // Switching the monitor back on polls at once, so the copy made while it was off is reported.
    loop->advance(0);
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed"}))
        << "switched on again, it looks at once";
}

TEST_F(PasteboardMonitorTest, OwnWritesAreNotReportedAndOtherApplicationsWritesAre) {
    struct Case {
        const char* name;
        bool otherBefore; // another application writes before our write in the same interval
        bool otherAfter;  // ... after it
        bool reported;
    };
    const Case cases[] = {
        {"our write alone", false, false, false},
        {"another application writes after us", false, true, true},
        // Its contents are gone, replaced by ours, before anyone polled.
        {"another application wrote before us", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signals.clear();
        auto clipboard = start();
        loop->advance(0.33);
        if (c.otherBefore) otherApplicationCopies("theirs");
        ASSERT_TRUE(clipboard->write(textList("ours")));
        if (c.otherAfter) otherApplicationCopies("theirs");
        // Cleared again after the write, so only the signals from the next interval are compared.
        signals.clear();
        loop->advance(0.33);
        EXPECT_EQ(signals.front() == "changed", c.reported);
    }
}

TEST_F(PasteboardMonitorTest, ARefusedWriteNeverHidesTheNextChange) {
    auto clipboard = start();
    loop->advance(0.33);
    otherApplicationCopies("theirs");
    pasteboard->setRefusesWrites(true);
    // The pasteboard refuses the write, so write() returns false.
    EXPECT_FALSE(clipboard->write(textList("ours")));
    signals.clear();
    loop->advance(0.33);
    // The announced poll reports the other application's change, which the refused write did not
    // mark as the program's own, and then the timed poll finds nothing new.
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed", "polled"}));
}

TEST_F(PasteboardMonitorTest, AListWithAnotherKindIsNotWritten) {
    auto clipboard = start();
    struct Other : OV::Data {};
    OV::DataList list = textList("a");
    list.push_back(std::make_unique<Other>());
    EXPECT_FALSE(clipboard->write(list));
    // The pasteboard's count stays 0, so a list holding an unknown kind writes nothing at all, not
    // even its text.
    EXPECT_EQ(pasteboard->changeCount(), 0);
}

TEST_F(PasteboardMonitorTest, ThePollIntervalComesFromTheDefaultsWhenNotGiven) {
    struct Case {
        std::optional<double> configured;
        double interval;
    };
    // A missing value or 0.0 gives the 0.33 default, values of 0.1 and above are kept, and smaller
    // or negative values become 0.1.
    const Case cases[] = {{std::nullopt, 0.33}, {0.0, 0.33},  {2.0, 2.0},
                          {0.25, 0.25},         {0.001, 0.1}, {-5.0, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        if (c.configured)
            defaults->set("PasteboardPollInterval", *c.configured);
        else
            defaults->removeObject("PasteboardPollInterval");
        signals.clear();
        // Passing 0.0 makes the monitor take its interval from the defaults.
        auto clipboard = start(0.0);
        EXPECT_DOUBLE_EQ(clipboard->monitor().pollInterval(), c.interval);
        EXPECT_DOUBLE_EQ(clipboard->monitor().pollTimer()->timer()->tolerance(), c.interval * 0.5);
        // Three intervals plus 0.01 seconds allows exactly three timed polls; for 0.1, those run
        // at 0.1, 0.2 and 0.3 within 0.31.
        loop->advance(c.interval * 3 + 0.01);
        EXPECT_EQ(signals.size(), 3u);
    }
}

TEST_F(PasteboardMonitorTest, ChangesWithinAnIgnoringWindowAreNeverReported) {
    auto clipboard = start();
    clipboard->monitor().ignoreAllChangesWithinDuration(1.0);
    otherApplicationCopies("hidden");
    // The window is 1.0 second. The announced poll and the timed polls at 0.33, 0.66 and 0.99 fall
    // inside it, so all four only record "polled".
    loop->advance(0.99);
    // The announced poll and three timed ones.
    EXPECT_EQ(signals, (std::vector<std::string>(4, "polled")));
    loop->advance(0.33);
    EXPECT_EQ(signals.back(), "polled");
    // At 1.32 seconds the window has ended and its timer is gone, so the next copy is reported
    // normally.
    EXPECT_FALSE(clipboard->monitor().ignoreChangesTimer());
    signals.clear();
    otherApplicationCopies("seen");
    loop->advance(0.33);
    EXPECT_EQ(signals, (std::vector<std::string>{"changed", "polled changed", "polled"}));
}

TEST_F(PasteboardMonitorTest, SwitchedOffOrGoneItPollsNoMore) {
    auto clipboard = start();
    clipboard->monitor().setOn(false);
    loop->advance(1.0);
    EXPECT_TRUE(signals.empty());
    clipboard->monitor().setOn(true);
    // Switched back on and then destroyed at once, it records nothing either.
    clipboard.reset();
    loop->advance(1.0);
    EXPECT_TRUE(signals.empty());
}

} // namespace
