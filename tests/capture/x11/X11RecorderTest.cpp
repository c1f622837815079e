#include "capture/recording/PasteboardRecorder.h"
#include "foundation/data/CRC64.h"
#include "model/ContextExtras.h"
#include "model/Kinds.h"
#include "model/PODiskCache.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "model/PresentationType.h"
#include "platform/base/FileContents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/x11/RealTimeLoop.h"
#include "tests/platform/desktop/x11/TestOwner.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PDFMaker.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <list>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The recorder on a private X server's clipboard, on virtual time while xclip runs in real
// time. xclip has no window, so the desktop can't say which application it is: the
// application in front comes from a fake workspace, and the test checks that the clipping
// takes it as its source.
class X11RecorderTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (!display_.isRunning() || !Xclip::isInstalled()) GTEST_SKIP() << "no Xvfb or xclip";
        x11_ = platform::X11Pasteboard::open(display_.name());
        ASSERT_TRUE(x11_);
        workspace_->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", "", 0}});
        workspace_->bringToFront(0);
        platform::Workspace::setShared(workspace_);
        store_ =
            platform::store::Store::openSQLite(pasteboardModel(), folder_ / "Pasteboard.storedata");
        ASSERT_TRUE(store_);
        std::filesystem::create_directories(folder_ / "Asset");
        setDiskCache(*store_,
                     PODiskCache::create(platform::URL::fileURL(folder_ / "Asset", true), "local"));
        context_ =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::mainQueue);
        clipboard_ = std::make_unique<OV::DesktopClipboard>(x11_, 0.33);
        recorder_ = PasteboardRecorder::create(*clipboard_, context_);
    }
    void TearDown() override {
        recorder_.reset();
        clipboard_.reset();
        platform::Workspace::setShared(nullptr);
        CaptureTest::TearDown();
    }

    bool countReaches(std::int64_t count) {
        return waitInRealTime([&] { return x11_->changeCount() >= count; });
    }
    // Reads answer in real time: the loop keeps pace until `done` holds and no read runs.
    bool recordingSettles(const std::function<bool()>& done) {
        return runLoopInRealTime(
            *loop, [&] { return done() && !recorder_->reader().isReadingInProgress(); });
    }

    // The texts of the stored clippings, oldest first.
    std::vector<std::string> storedTexts() {
        const auto reader =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
        auto stored = allOfEntity(*reader, PasteboardContents::entityName);
        std::vector<std::pair<double, std::string>> dated;
        for (const auto& object : stored) {
            const auto clipping = std::static_pointer_cast<PasteboardContents>(object);
            dated.emplace_back(clipping->creationDate().secondsSince1970(),
                               clipping->itemsWrapper()->readString().value_or(""));
        }
        std::sort(dated.begin(), dated.end());
        std::vector<std::string> texts;
        for (auto& [date, text] : dated)
            texts.push_back(std::move(text));
        return texts;
    }

    // The files of the disk cache, each with the time it was last written.
    std::map<std::string, std::filesystem::file_time_type> cacheFiles() {
        std::map<std::string, std::filesystem::file_time_type> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "Asset"))
            if (entry.is_regular_file()) files[entry.path().string()] = entry.last_write_time();
        return files;
    }
    std::size_t storedCount() {
        const auto reader =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
        return allOfEntity(*reader, PasteboardContents::entityName).size();
    }

    // An owner of the test's own; it stays until the test ends (leaving while it owns the
    // clipboard would be a change of its own).
    TestOwner& owner(std::vector<TestOwner::Target> targets, TestOwner::Answer targetsAnswer = {}) {
        return owners_.emplace_back(display_.name(), std::move(targets), targetsAnswer);
    }
    // xclip copies the text, and the recorder records it.
    void copyAndRecord(const std::string& text) {
        const std::int64_t before = x11_->changeCount();
        ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString(text)));
        ASSERT_TRUE(countReaches(before + 1));
        ASSERT_TRUE(recordingSettles([&] {
            const auto texts = storedTexts();
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        })) << text;
    }

    XvfbDisplay display_;
    Xclip xclip_{display_.name()};
    std::list<TestOwner> owners_;
    ScratchFolder folder_;
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::X11Pasteboard> x11_;
    std::shared_ptr<platform::store::Store> store_;
    std::shared_ptr<platform::store::Context> context_;
    std::unique_ptr<OV::DesktopClipboard> clipboard_;
    std::shared_ptr<PasteboardRecorder> recorder_;
};

TEST_F(X11RecorderTest, TextWrittenByXclipBecomesAStoredClippingWithItsSourceApplication) {
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("from xclip")));
    ASSERT_TRUE(countReaches(before + 1));
    ASSERT_TRUE(recordingSettles([&] { return storedTexts().size() == 1; }));

    const auto reader =
        platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
    const auto stored = allOfEntity(*reader, PasteboardContents::entityName);
    ASSERT_EQ(stored.size(), 1u);
    const auto clipping = std::static_pointer_cast<PasteboardContents>(stored[0]);
    EXPECT_EQ(clipping->itemsWrapper()->readString(), "from xclip");
    ASSERT_TRUE(clipping->application());
    EXPECT_EQ(clipping->application()->bundleID(), "org.gnome.TextEditor");
    // The owner is known on this desktop: the xclip process that wrote.
    EXPECT_EQ(x11_->ownerProcessIdentifier(), xclip_.lastProcess());
}

TEST_F(X11RecorderTest, ConcealedTextWrittenByXclipIsNotRecorded) {
    POEventer eventer;
    int blacklisted = 0;
    eventer.beforeBlacklistingPOsBy(recorder_.get(), [&](const POEventer::Payload& objects) {
        EXPECT_FALSE(objects) << "dropped before reading";
        ++blacklisted;
    });
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    // A password manager's marker: the clipboard's concealed type travels as this target.
    ASSERT_TRUE(xclip_.write("x-kde-passwordManagerHint", platform::Data::fromString("secret")));
    ASSERT_TRUE(countReaches(before + 1));
    ASSERT_TRUE(recordingSettles([&] { return blacklisted == 1; }));
    const auto reader =
        platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
    EXPECT_TRUE(allOfEntity(*reader, PasteboardContents::entityName).empty());
    EXPECT_EQ(blacklisted, 1);
}

// A blacklisted application copying while the editor is in front (a password manager's
// global copy): the X server names the owner's process, and the copy is not recorded.
TEST_F(X11RecorderTest, ABlacklistedApplicationCopyingBehindTheFrontWindowIsNotRecorded) {
    PasteboardContentsApp::findOrCreateApplication("KeePassXC", "org.keepassxc.KeePassXC",
                                                   platform::Image(), *context_)
        ->setBlacklisted(true);
    ASSERT_TRUE(context_->save());
    POEventer eventer;
    int blacklisted = 0;
    eventer.beforeBlacklistingPOsBy(recorder_.get(), [&](const auto&) { ++blacklisted; });
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("a password")));
    ASSERT_TRUE(countReaches(before + 1));
    // The copying program runs with a window behind the editor.
    workspace_->setRunningApplications(
        {{"org.gnome.TextEditor", "Text Editor", "", 0},
         {"org.keepassxc.KeePassXC", "KeePassXC", "", xclip_.lastProcess()}});
    workspace_->bringToFront(0);
    ASSERT_TRUE(recordingSettles([&] { return blacklisted > 0; }));
    EXPECT_EQ(storedTexts(), std::vector<std::string>{});

    // The same copy from a program that isn't blacklisted is.
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("a note")));
    ASSERT_TRUE(countReaches(before + 2));
    ASSERT_TRUE(recordingSettles([&] { return !storedTexts().empty(); }));
    EXPECT_EQ(storedTexts(), std::vector<std::string>{"a note"});
}

// The next copy comes after the poll saw a change and before the recorder read it: the
// first contents are gone (xclip leaves when another client takes the clipboard), and the
// second ones must be recorded once, not once for each change.
TEST_F(X11RecorderTest, ACopyThatReplacesTheSeenOneBeforeItsReadIsRecordedOnce) {
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    bool copiedAgain = false;
    const auto overtake = clipboard_->changed.connect(boost::signals2::at_front, [&](auto&) {
        if (copiedAgain) return;
        copiedAgain = true;
        ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("second")));
        ASSERT_TRUE(countReaches(before + 2));
    });
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("first")));
    ASSERT_TRUE(countReaches(before + 1));
    ASSERT_TRUE(runLoopInRealTime(*loop, [&] { return copiedAgain; }));
    ASSERT_TRUE(recordingSettles([&] { return !storedTexts().empty(); }));
    EXPECT_EQ(storedTexts(), std::vector<std::string>{"second"});
}

// Two copies one right after the other, as a person's shell runs them: the second is
// recorded once, and the first at most once (only when it was read before the second came).
// xclip takes the clipboard from its background process after the write returned, so the
// second copy waits until the first one owns it (the loop stands still meanwhile: nothing
// is read yet); two xclips started at once take it in either order.
TEST_F(X11RecorderTest, TwoQuickCopiesAreEachRecordedAtMostOnceAndTheLastOneSurely) {
    for (int round = 0; round < 3; ++round) {
        const std::string first = "first " + std::to_string(round);
        const std::string second = "second " + std::to_string(round);
        const std::int64_t before = x11_->changeCount();
        ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString(first)));
        ASSERT_TRUE(countReaches(before + 1));
        ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString(second)));
        ASSERT_TRUE(countReaches(before + 2));
        ASSERT_TRUE(runLoopInRealTime(*loop, [&] {
            const auto texts = storedTexts();
            return std::count(texts.begin(), texts.end(), second) == 1;
        }));
        loop->advance(2.0);
        const auto texts = storedTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), second), 1);
        EXPECT_LE(std::count(texts.begin(), texts.end(), first), 1);
    }
}

// While an owner holds its read up, the main loop goes on: a work item due 0.1 s later runs
// while the owner is still at it; the read ends at its deadline and the next copy is recorded.
TEST_F(X11RecorderTest, TheMainLoopServesWhileAnOwnerTricklesOrAnswersSlowly) {
    struct Case {
        const char* name;
        std::vector<TestOwner::Target> targets;
        std::function<bool(const TestOwner&)> stillAtIt;
    };
    std::vector<TestOwner::Target> fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen.push_back({"application/x-test-" + std::to_string(i), "x", TestOwner::late(0.9)});
    const Case cases[] = {
        {"increments of one byte every 0.8 s",
         {{"UTF8_STRING", std::string(100, 't'), TestOwner::increments(1, 0.8)}},
         [](const TestOwner& owner) { return owner.incrementBytesSent() < 100; }},
        {"fifteen targets answered in 0.9 s each", fifteen,
         [](const TestOwner& owner) { return owner.requests() < 16; }},
    };
    defaults->set("PasteboardReadTimeout", 1.5);
    loop->advance(0.33);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = x11_->changeCount();
        const TestOwner& slow = owner(c.targets);
        ASSERT_TRUE(countReaches(before + 1));
        bool served = false;
        loop->postAfter(0.4, [&] { served = true; });
        ASSERT_TRUE(runLoopInRealTime(*loop, [&] { return served; }));
        EXPECT_TRUE(c.stillAtIt(slow)) << "the loop waited for the owner";
        copyAndRecord(std::string("after ") + c.name);
    }
}

// A password manager lists the concealed marker after its text and answers the marker late
// or never: nothing of it is recorded, and its text is never asked for.
TEST_F(X11RecorderTest, ContentsNamingTheConcealedMarkerAreNeverRecorded) {
    POEventer eventer;
    int blacklisted = 0;
    eventer.beforeBlacklistingPOsBy(recorder_.get(), [&](const auto&) { ++blacklisted; });
    loop->advance(0.33);
    for (const auto& answer : {TestOwner::late(1.5), TestOwner::late(3), TestOwner::never()}) {
        const std::int64_t before = x11_->changeCount();
        const int blacklistedBefore = blacklisted;
        const TestOwner& manager =
            owner({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret", answer}});
        ASSERT_TRUE(countReaches(before + 1));
        ASSERT_TRUE(recordingSettles([&] { return blacklisted > blacklistedBefore; }));
        EXPECT_FALSE(manager.wasAskedFor("UTF8_STRING"));
    }
    copyAndRecord("plain");
    EXPECT_EQ(storedTexts(), std::vector<std::string>{"plain"});
}

// A transfer over the size limit is abandoned while its owner goes on sending; the copies
// after it are recorded whole, each once.
TEST_F(X11RecorderTest, AnOverLimitTransferLeavesTheCopiesAfterItWhole) {
    x11_->setReadSizeLimit(256 << 10);
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    owner({{"UTF8_STRING", std::string(8 << 20, 'L'), TestOwner::increments(32 << 10, 0, 0)}});
    ASSERT_TRUE(countReaches(before + 1));
    std::vector<std::string> copied;
    for (int i = 0; i < 10; ++i) {
        copied.push_back("small " + std::to_string(i));
        copyAndRecord(copied.back());
    }
    EXPECT_EQ(storedTexts(), copied);
}

// A picture sent in increments without its size, as xclip sends: its bytes go to one cache
// file, written once (the re-read that finds the same bytes leaves it alone), whose checksum
// is the clipping's.
TEST_F(X11RecorderTest, ALargeImageIsWrittenToOneCacheFileOnceWithItsChecksum) {
    std::string png = "\x89PNG\r\n\x1a\n";
    for (std::size_t i = 0; png.size() < (3 << 20) + 123; ++i)
        png += char((i * 2654435761u) >> 13);
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    owner({{"image/png", png, TestOwner::increments(256 << 10, 0, 0)}});
    ASSERT_TRUE(countReaches(before + 1));
    ASSERT_TRUE(runLoopInRealTime(*loop, [&] { return storedCount() == 1; }));
    const auto written = cacheFiles();
    ASSERT_TRUE(recordingSettles([] { return true; }));

    EXPECT_EQ(cacheFiles(), written) << "the re-read wrote the file again or another one";
    ASSERT_EQ(written.size(), 1u);
    const auto file = platform::readFileContents(written.begin()->first);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->view() == png) << "the cache file holds " << file->size() << " bytes";
    const auto reader =
        platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
    const auto stored = allOfEntity(*reader, PasteboardContents::entityName);
    ASSERT_EQ(stored.size(), 1u);
    const auto wrapper = std::static_pointer_cast<PasteboardContents>(stored[0])->itemsWrapper();
    EXPECT_EQ(wrapper->crc64(), OV::crc64Update(0, png.data(), png.size()));
    EXPECT_NE(wrapper->kinds() & Kinds::image, 0u);
}

// An owner that stops sending halfway, or dies halfway, leaves no clipping and no cache
// file; the main loop serves meanwhile, and the next copy is recorded.
TEST_F(X11RecorderTest, AnOwnerThatStallsOrDiesMidTransferLeavesNoClippingAndNoFile) {
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(2 << 20, 'p');
    struct Case {
        const char* name;
        bool dies;
    };
    defaults->set("PasteboardReadTimeout", 1.0);
    loop->advance(0.33);
    for (const Case c : {Case{"stalls", false}, Case{"dies", true}}) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = x11_->changeCount();
        const TestOwner& halfway =
            owner({{"image/png", png, TestOwner::stalling(64 << 10, 1 << 20)}});
        ASSERT_TRUE(countReaches(before + 1));
        bool served = false;
        loop->postAfter(0.2, [&] { served = true; });
        ASSERT_TRUE(runLoopInRealTime(
            *loop, [&] { return served && halfway.incrementBytesSent() >= (1 << 20); }));
        EXPECT_TRUE(recorder_->reader().isReadingInProgress());
        if (c.dies) owners_.pop_back();
        ASSERT_TRUE(recordingSettles([] { return true; }));
        EXPECT_EQ(storedCount(), 0u);
        EXPECT_TRUE(cacheFiles().empty());
    }
    copyAndRecord("after");
    EXPECT_EQ(storedTexts(), std::vector<std::string>{"after"});
}

// The change numbers the log names as not recorded ("change 7", "changes 8 to 10").
std::set<std::int64_t> changesLoggedAsNotRecorded(const std::vector<std::string>& lines) {
    static const std::regex one("[Cc]lipboard change (\\d+) .*not recorded");
    static const std::regex range("[Cc]lipboard changes (\\d+) to (\\d+) .*not recorded");
    std::set<std::int64_t> changes;
    for (const auto& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, range)) {
            for (std::int64_t c = std::stoll(match[1]); c <= std::stoll(match[2]); ++c)
                changes.insert(c);
        } else if (std::regex_search(line, match, one)) {
            changes.insert(std::stoll(match[1]));
        }
    }
    return changes;
}

// Copies come as a person's scripts and quick hands make them: pairs, runs and pauses, the
// main loop keeping pace in between; each owner leaves as soon as the next copy replaced its
// contents, as xclip does. Each copy is recorded once, or the log names its change as not
// recorded; the last one is always recorded.
TEST_F(X11RecorderTest, EveryCopyOfAStreamIsRecordedOrLoggedAndTheLastOneIsRecorded) {
    LogCapture log;
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    std::vector<std::string> copied;
    for (int i = 0; i < 24; ++i) {
        copied.push_back("copy " + std::to_string(i) + " " + std::string(std::size_t(i) * 97, 'c'));
        owner({{"UTF8_STRING", copied.back()}});
        const std::int64_t change = before + i + 1;
        ASSERT_TRUE(runLoopInRealTime(*loop, [&] { return x11_->changeCount() >= change; }));
        // The one before owns nothing any more: its leaving is no change.
        if (owners_.size() > 1) owners_.pop_front();
        // Every third copy stands until it is recorded (or logged); the others are replaced
        // at once.
        if (i % 3 != 2) continue;
        ASSERT_TRUE(recordingSettles([&] {
            const auto texts = storedTexts();
            return std::find(texts.begin(), texts.end(), copied.back()) != texts.end() ||
                   changesLoggedAsNotRecorded(log.lines()).contains(change);
        }));
    }
    ASSERT_EQ(x11_->changeCount(), before + std::int64_t(copied.size()));
    ASSERT_TRUE(recordingSettles([&] {
        const auto texts = storedTexts();
        return std::find(texts.begin(), texts.end(), copied.back()) != texts.end();
    })) << testing::PrintToString(log.lines());
    loop->advance(2.0);
    const auto texts = storedTexts();
    const auto logged = changesLoggedAsNotRecorded(log.lines());
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const auto stored = std::count(texts.begin(), texts.end(), copied[i]);
        const std::int64_t change = before + std::int64_t(i) + 1;
        EXPECT_LE(stored, 1) << "copy " << i;
        EXPECT_TRUE(stored == 1 || logged.contains(change))
            << "copy " << i << " (change " << change
            << ") is neither recorded nor logged: " << testing::PrintToString(log.lines());
        EXPECT_FALSE(stored == 1 && logged.contains(change))
            << "copy " << i << " (change " << change
            << ") is recorded and logged as not: " << testing::PrintToString(log.lines());
    }
}

// An owner that answers too slowly for the read to finish: what came is not stored as a
// clipping of its own, except the text where that came whole; the log says so.
TEST_F(X11RecorderTest, ACopyReadOnlyInPartKeepsNothingButItsText) {
    struct Case {
        const char* name;
        bool withText;
    };
    defaults->set("PasteboardReadTimeout", 1.5);
    loop->advance(0.33);
    for (const Case c : {Case{"fifteen slow formats of its own", false},
                         Case{"text, then fifteen slow formats", true}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<TestOwner::Target> targets;
        if (c.withText) targets.push_back({"UTF8_STRING", std::string("text of ") + c.name});
        for (int i = 0; i < 15; ++i)
            targets.push_back(
                {"application/x-test-" + std::to_string(i), "x", TestOwner::late(0.9)});
        const std::size_t storedBefore = storedCount();
        const std::int64_t before = x11_->changeCount();
        owner(targets);
        ASSERT_TRUE(countReaches(before + 1));
        ASSERT_TRUE(recordingSettles([&] {
            return changesLoggedAsNotRecorded(log.lines()).contains(before + 1) ||
                   std::ranges::any_of(log.lines(), [](const std::string& line) {
                       return line.find("only its text is recorded") != std::string::npos;
                   });
        })) << testing::PrintToString(log.lines());
        if (!c.withText) {
            EXPECT_EQ(storedCount(), storedBefore);
            continue;
        }
        ASSERT_EQ(storedCount(), storedBefore + 1);
        EXPECT_EQ(storedTexts().back(), std::string("text of ") + c.name);
        const auto reader =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
        for (const auto& object : allOfEntity(*reader, PasteboardContents::entityName)) {
            const auto wrapper =
                std::static_pointer_cast<PasteboardContents>(object)->itemsWrapper();
            for (const auto& item : wrapper->items())
                for (auto& entry : item->typesAndData())
                    EXPECT_EQ(entry.type(), "public.utf8-plain-text");
        }
    }
}

// A program behind the front window copies: the copy is its program's, even while a
// blacklisted one is in front.
TEST_F(X11RecorderTest, ACopyIsCreditedToTheClipboardOwnersProgramNotTheFrontOne) {
    PasteboardContentsApp::findOrCreateApplication("Text Editor", "org.gnome.TextEditor",
                                                   platform::Image(), *context_)
        ->setBlacklisted(true);
    ASSERT_TRUE(context_->save());
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    ASSERT_TRUE(xclip_.write("UTF8_STRING", platform::Data::fromString("from behind")));
    ASSERT_TRUE(countReaches(before + 1));
    workspace_->setRunningApplications({{"org.gnome.TextEditor", "Text Editor", "", 0},
                                        {"org.example.Notes", "Notes", "", xclip_.lastProcess()}});
    workspace_->bringToFront(0);
    ASSERT_TRUE(recordingSettles([&] { return storedCount() == 1; }));
    const auto reader =
        platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
    const auto stored = allOfEntity(*reader, PasteboardContents::entityName);
    ASSERT_EQ(stored.size(), 1u);
    const auto clipping = std::static_pointer_cast<PasteboardContents>(stored[0]);
    ASSERT_TRUE(clipping->application());
    EXPECT_EQ(clipping->application()->bundleID(), "org.example.Notes");
}

// A program of the test's own on the display, ended with the test.
class ChildProcess {
public:
    ChildProcess(const std::string& display, std::vector<std::string> arguments) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t pid_;
};

// Qt offers a picture in a score of formats and encodes each one when asked: the recorder
// asks for PNG alone, stores it once, and the clipping is an image.
TEST_F(X11RecorderTest, AnImageCopiedByAQtProgramIsStoredOnceAsPNG) {
    loop->advance(0.33);
    const std::int64_t before = x11_->changeCount();
    ChildProcess copier(display_.name(), {TOVRELLE_QT_IMAGE_COPIER, "3000", "2000"});
    ASSERT_TRUE(countReaches(before + 1));
    ASSERT_TRUE(recordingSettles([&] { return !storedTexts().empty(); }));

    const auto reader =
        platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
    const auto stored = allOfEntity(*reader, PasteboardContents::entityName);
    ASSERT_EQ(stored.size(), 1u);
    const auto wrapper = std::static_pointer_cast<PasteboardContents>(stored[0])->itemsWrapper();
    EXPECT_NE(wrapper->kinds() & Kinds::image, 0u);
    const auto items = wrapper->items();
    ASSERT_EQ(items.size(), 1u);
    const auto entries = items[0]->typesAndData();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type(), "public.png");
    std::size_t files = 0;
    if (std::filesystem::exists(folder_ / "Asset"))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "Asset"))
            files += entry.is_regular_file();
    EXPECT_LE(files, 1u) << "one PNG, no other encoding of it";
}

// A PDF copied as data (application/pdf, no file) is a PDF clipping, kept in the store or,
// large, in a cache file: its kinds say PDF alone, it takes the PDF presentation, and its
// name is proposed from the document's title.
TEST_F(X11RecorderTest, PDFDataCopiedWithoutAFileIsAPDFClippingNamedByItsTitle) {
    for (const std::size_t padding : {std::size_t(0), std::size_t(200) << 10}) {
        SCOPED_TRACE(padding);
        const platform::Data pdf =
            makePDF(std::string("Quarterly Figures"), blackBoxContents, padding);
        const std::size_t storedBefore = storedCount();
        loop->advance(0.33);
        const std::int64_t before = x11_->changeCount();
        owner({{"application/pdf", std::string(pdf.view())}});
        ASSERT_TRUE(countReaches(before + 1));
        ASSERT_TRUE(runLoopInRealTime(*loop, [&] { return storedCount() == storedBefore + 1; }));
        ASSERT_TRUE(recordingSettles([] { return true; }));

        const auto reader =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::confined);
        std::shared_ptr<PasteboardContents> newest;
        for (const auto& object : allOfEntity(*reader, PasteboardContents::entityName)) {
            auto clipping = std::static_pointer_cast<PasteboardContents>(object);
            if (!newest || clipping->creationDate().secondsSince1970() >
                               newest->creationDate().secondsSince1970())
                newest = clipping;
        }
        ASSERT_TRUE(newest);
        const auto wrapper = newest->itemsWrapper();
        EXPECT_EQ(wrapper->kinds(), Kinds::pdf);
        EXPECT_EQ(presentationTypeOfKinds(wrapper->kinds()), PresentationType::pdf);
        const auto items = wrapper->items();
        ASSERT_EQ(items.size(), 1u);
        const auto entries = items[0]->typesAndData();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].type(), "com.adobe.pdf");
        EXPECT_EQ(entries[0].isDataInFileURL(), padding > 0);
        std::optional<std::string> proposal;
        bool proposed = false;
        newest->proposeNameAndDo([&](const std::optional<std::string>& name) {
            proposal = name;
            proposed = true;
        });
        ASSERT_TRUE(runLoopInRealTime(*loop, [&] { return proposed; }));
        EXPECT_EQ(proposal, "Quarterly Figures");
    }
}

} // namespace
