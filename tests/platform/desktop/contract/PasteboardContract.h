/*
 * Typed test suite for Pasteboard implementations, run with a harness that supplies the pasteboard
 * and plays another application that writes, reads, asks for types, selects, or owns contents
 * without ever answering. SetUp installs a ManualRunLoop as the main run loop and TearDown removes
 * it; asynchronous reads deliver their answer on the main loop, and readLater() drives that loop
 * until the answer arrives. itemOf() builds a PasteboardItem from type and text pairs. Tests cover
 * change counting, ownership and the owner process, request and question counters that restart
 * with each clear and turn nullopt once another application owns the contents, primary-selection
 * offers, size, item and time limits, concealed contents, and reads of superseded changes.
 */
#pragma once

// The behaviour every Pasteboard shows, whatever it stands on. A test binary instantiates
// the suite with a harness of its implementation:
//
//     INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, PasteboardContract, InMemoryHarness);
//
// A harness makes the pasteboard and plays another application on it:
//     bool available(); std::string problem();        // skip the suite when not available
//     std::shared_ptr<platform::Pasteboard> pasteboard();
//     void otherApplicationWrites(std::string type, platform::Data data);   // one change
//     void otherApplicationWritesItem(std::vector<std::pair<std::string, platform::Data>>);
//     void otherApplicationWritesFiles(std::vector<std::string> uris);  // one change each
//     // One change whose owner never answers a request for the data (where the owner can
//     // keep a reader waiting), and a wait until a reader asked it for them.
//     void otherApplicationWritesAndStaysSilent(std::string type, platform::Data data);
//     bool waitUntilSilentOwnerWasAsked();
//     std::optional<platform::Data> otherApplicationReads(std::string type);   // a paste
//     void otherApplicationAsksTypes();   // which types there are, as a paste may ask first
//     // A paste of the primary selection (a middle click), and text selected in another
//     // application, which takes the primary selection (once it has, on real displays).
//     std::optional<platform::Data> otherApplicationReadsPrimarySelection(std::string type);
//     void otherApplicationSelects(std::string type, platform::Data data);
//     bool waitForChangeCount(std::int64_t atLeast);   // with a deadline on real displays
//     bool isOtherApplicationProcess(std::int64_t pid);  // the process that wrote for it

#include "platform/base/ManualRunLoop.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/text/UniformTypes.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

template <class Harness> class PasteboardContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        pasteboard_ = harness_.pasteboard();
        // readLater() relies on this: it spins loop_ to receive the answer that readAtChangeCount
        // hands to the main loop.
        platform::RunLoop::setMain(loop_);
    }
    // Unsets the main loop so nothing posts to this test's loop_ once the fixture is gone.
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    // A read that doesn't wait: whether it answered inside the call, and its answer once it
    // came on the main loop.
    platform::Pasteboard::Reading readLater(std::int64_t changeCount,
                                            platform::Pasteboard::ReadScope scope,
                                            bool* answeredInside = nullptr) {
        // Captured by reference, so an answer given inside readAtChangeCount is already visible
        // right after the call; that is how answeredInside tells an immediate answer from a
        // deferred one.
        std::optional<platform::Pasteboard::Reading> answer;
        pasteboard_->readAtChangeCount(
            changeCount, scope,
            [&](platform::Pasteboard::Reading reading) { answer = std::move(reading); });
        if (answeredInside) *answeredInside = answer.has_value();
        // Spins loop_ until the callback has run; if it never does, the EXPECT fails and an empty
        // Reading is returned, so callers' size checks fail rather than index into nothing.
        EXPECT_TRUE(loop_->runUntil([&] { return answer.has_value(); }));
        return answer.value_or(platform::Pasteboard::Reading{});
    }

    static platform::PasteboardItem
    itemOf(std::initializer_list<std::pair<std::string, std::string>> entries) {
        platform::PasteboardItem item;
        // Entries are added in list order, and the first test compares types() with item.types().
        for (const auto& [type, text] : entries)
            item.setDataForType(platform::Data::fromString(text), type);
        return item;
    }

    Harness harness_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    // A new loop for each test, since gtest constructs a new fixture for each test.
    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
};

TYPED_TEST_SUITE_P(PasteboardContract);

TYPED_TEST_P(PasteboardContract, OwnWriteCountsOnceAtOnceAndReadsBackInOrder) {
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    const auto item = this->itemOf({{"public.html", "<b>x</b>"},
                                    {"public.utf8-plain-text", "x"},
                                    {"com.example.private", "\x01\x02"}});
    // clearContents returns the new change count, which must be exactly one more than before and
    // equal what changeCount() then reports.
    const std::int64_t count = pasteboard.clearContents();
    EXPECT_EQ(count, before + 1);
    EXPECT_EQ(pasteboard.changeCount(), count);
    platform::ErrorInfo error;
    ASSERT_TRUE(pasteboard.writeObjects({item}, &error)) << error.description;
    EXPECT_EQ(pasteboard.changeCount(), count) << "writing after clearing is no second change";
    // Items and the type list read back equal to what was written, including the private type.
    EXPECT_EQ(pasteboard.pasteboardItems(), std::vector{item});
    EXPECT_EQ(pasteboard.types(), item.types());
}

TYPED_TEST_P(PasteboardContract, AnotherApplicationsWriteIsOneChangeReadWithItsData) {
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites("public.html", platform::Data::fromString("<i>y</i>"));
    // waitForChangeCount gives the other application's write time to arrive, with a deadline on
    // real displays, before the pasteboard is read.
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    platform::ErrorInfo error;
    const auto items = pasteboard.pasteboardItems(&error);
    // ASSERT on the size before items[0] so an empty result stops the test instead of indexing
    // past the end.
    ASSERT_EQ(items.size(), 1u) << error.description;
    EXPECT_EQ(items[0].dataForType("public.html"), platform::Data::fromString("<i>y</i>"));
    // Reading the items must not itself move the change count.
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
}

TYPED_TEST_P(PasteboardContract, AnotherApplicationReadsEveryTypeWeWrote) {
    auto& pasteboard = *this->pasteboard_;
    // 3 << 20 bytes of payload with a different letter at each 4096-byte boundary, e.g. index 8192
    // gets 'c' since (8192 / 4096) % 26 is 2; a truncated transfer or most misplaced chunks no
    // longer compare equal.
    std::string large(3 << 20, 'a');
    for (std::size_t i = 0; i < large.size(); i += 4096)
        large[i] = char('a' + (i / 4096) % 26);
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{"public.utf8-plain-text", "text"},
                                                       {"public.html", "<p>html</p>"},
                                                       {"public.png", large}})}));
    // Each type is read separately, as another application pasting one type would.
    EXPECT_EQ(this->harness_.otherApplicationReads("public.utf8-plain-text"),
              platform::Data::fromString("text"));
    EXPECT_EQ(this->harness_.otherApplicationReads("public.html"),
              platform::Data::fromString("<p>html</p>"));
    EXPECT_EQ(this->harness_.otherApplicationReads("public.png"),
              platform::Data::fromString(large));
}

TYPED_TEST_P(PasteboardContract, WritingAfterAnotherApplicationTookOverFails) {
    auto& pasteboard = *this->pasteboard_;
    // The clear makes this pasteboard the owner; the other application's write then takes
    // ownership away.
    const std::int64_t ours = pasteboard.clearContents();
    this->harness_.otherApplicationWrites("public.utf8-plain-text",
                                          platform::Data::fromString("theirs"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(ours + 1));
    platform::ErrorInfo error;
    // The write fails with notOwner rather than replacing their contents, which stay intact below.
    EXPECT_FALSE(
        pasteboard.writeObjects({this->itemOf({{"public.utf8-plain-text", "ours"}})}, &error));
    EXPECT_EQ(error.code, platform::Pasteboard::notOwner);
    const auto items = pasteboard.pasteboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataForType("public.utf8-plain-text"), platform::Data::fromString("theirs"));
}

TYPED_TEST_P(PasteboardContract, ConcealedContentsReadAsConcealed) {
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    // The concealed type with empty data is enough for types() to list it.
    this->harness_.otherApplicationWrites(std::string(platform::kUTTypeConcealed),
                                          platform::Data());
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    const auto types = pasteboard.types();
    EXPECT_NE(std::find(types.begin(), types.end(), platform::kUTTypeConcealed), types.end());
}

TYPED_TEST_P(PasteboardContract, ReadsStopAtTheSizeLimit) {
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites("public.png",
                                          platform::Data::fromString(std::string(64 * 1024, 'p')));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    // A 64 KiB payload against a 1024-byte limit: the read reports tooLarge, no returned item
    // carries the png data, and after restoring the default limit the one item reads again.
    pasteboard.setReadSizeLimit(1024);
    platform::ErrorInfo error;
    const auto items = pasteboard.pasteboardItems(&error);
    EXPECT_EQ(error.code, platform::Pasteboard::tooLarge);
    // Items may still be returned, but none may hold the oversized type.
    for (const auto& item : items)
        EXPECT_FALSE(item.dataForType("public.png"));
    pasteboard.setReadSizeLimit(platform::Pasteboard::defaultReadSizeLimit);
    ASSERT_EQ(pasteboard.pasteboardItems().size(), 1u);
}

TYPED_TEST_P(PasteboardContract, FileURLsAreOneItemEach) {
    auto& pasteboard = *this->pasteboard_;
    pasteboard.clearContents();
    // Two items with one file URL each; the escaped space in the first must pass through
    // unchanged.
    const std::vector items = {this->itemOf({{"public.file-url", "file:///tmp/a%20b.txt"}}),
                               this->itemOf({{"public.file-url", "file:///tmp/c.png"}})};
    ASSERT_TRUE(pasteboard.writeObjects(items));
    // The other application gets both URLs in one read of the file-url type; only that each
    // appears is checked, not how they are separated.
    const auto list = this->harness_.otherApplicationReads("public.file-url");
    ASSERT_TRUE(list);
    EXPECT_NE(list->view().find("file:///tmp/a%20b.txt"), std::string_view::npos);
    EXPECT_NE(list->view().find("file:///tmp/c.png"), std::string_view::npos);
    // Reading back gives one item per URL again, equal to what was written.
    EXPECT_EQ(pasteboard.pasteboardItems(), items);
}

TYPED_TEST_P(PasteboardContract, OwnerProcessIsOursAfterOurWriteAndTheirsAfterTheirs) {
    auto& pasteboard = *this->pasteboard_;
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{"public.utf8-plain-text", "ours"}})}));
    // After our write the owner is this process, as getpid() reports it.
    EXPECT_EQ(pasteboard.ownerProcessIdentifier(), std::int64_t(getpid()));
    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites("public.utf8-plain-text",
                                          platform::Data::fromString("theirs"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    // ownerProcessIdentifier is optional, so it is asserted to have a value before being
    // dereferenced.
    const auto owner = pasteboard.ownerProcessIdentifier();
    ASSERT_TRUE(owner);
    EXPECT_TRUE(this->harness_.isOtherApplicationProcess(*owner)) << *owner;
}

TYPED_TEST_P(PasteboardContract, OurContentsCountAsRequestedOnceAnotherApplicationReadsThem) {
    auto& pasteboard = *this->pasteboard_;
    const std::string text = "public.utf8-plain-text";
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "first"}})}));
    // ownContentsRequested has three states: false before another application read our contents,
    // true after, nullopt once the contents are not ours.
    EXPECT_EQ(pasteboard.ownContentsRequested(), false);
    EXPECT_EQ(pasteboard.pasteboardItems().size(), 1u);
    // Reading our own items leaves it false.
    EXPECT_EQ(pasteboard.ownContentsRequested(), false) << "our own read is no request";
    EXPECT_EQ(this->harness_.otherApplicationReads(text), platform::Data::fromString("first"));
    EXPECT_EQ(pasteboard.ownContentsRequested(), true);

    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "second"}})}));
    EXPECT_EQ(pasteboard.ownContentsRequested(), false) << "each write starts unrequested";
    EXPECT_EQ(this->harness_.otherApplicationReads(text), platform::Data::fromString("second"));
    EXPECT_EQ(pasteboard.ownContentsRequested(), true);

    const std::int64_t before = pasteboard.changeCount();
    // Another application's write ends our ownership, after which the flag has no value.
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("theirs"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    EXPECT_EQ(pasteboard.ownContentsRequested(), std::nullopt) << "not ours any more";
}

// A paste into an application that takes none of the types asks which there are and reads
// nothing: a question, no request. Each question counts, so a watcher sees them stop.
TYPED_TEST_P(PasteboardContract, QuestionsAboutOurContentsCountWhetherOrNotTheyTakeData) {
    auto& pasteboard = *this->pasteboard_;
    const std::string text = "public.utf8-plain-text";
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "ours"}})}));
    // The question count starts at 0 after our write.
    EXPECT_EQ(pasteboard.ownContentsQuestionCount(), 0u);
    EXPECT_EQ(pasteboard.pasteboardItems().size(), 1u);
    EXPECT_EQ(pasteboard.ownContentsQuestionCount(), 0u) << "our own read is no question";

    // Asking for types counts at least one question, the exact number is left to the
    // implementation, but is no request.
    this->harness_.otherApplicationAsksTypes();
    const auto asked = pasteboard.ownContentsQuestionCount();
    ASSERT_TRUE(asked);
    EXPECT_GE(*asked, 1u);
    EXPECT_EQ(pasteboard.ownContentsRequested(), false) << "no data was taken";
    // A paste that takes data also asks on its way, so the count must grow strictly and the
    // request flag turns true.
    EXPECT_EQ(this->harness_.otherApplicationReads(text), platform::Data::fromString("ours"));
    EXPECT_GT(pasteboard.ownContentsQuestionCount().value_or(0), *asked);
    EXPECT_EQ(pasteboard.ownContentsRequested(), true);

    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "again"}})}));
    EXPECT_EQ(pasteboard.ownContentsQuestionCount(), 0u) << "each write starts unasked";

    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("theirs"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    EXPECT_EQ(pasteboard.ownContentsQuestionCount(), std::nullopt) << "not ours any more";
}

// A receiver may ask more than once for one paste: each request counts, so that a watcher
// can tell when it stopped asking. Our own reads and another write's requests don't.
TYPED_TEST_P(PasteboardContract, EveryRequestOfOurContentsCountsUntilTheNextWrite) {
    auto& pasteboard = *this->pasteboard_;
    const std::string text = "public.utf8-plain-text";
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "first"}})}));
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 0u);
    // Three reads give counts 1, 2 and 3: every request counts, not only the first.
    for (std::uint64_t request = 1; request <= 3; ++request) {
        EXPECT_EQ(this->harness_.otherApplicationReads(text), platform::Data::fromString("first"));
        EXPECT_EQ(pasteboard.ownContentsRequestCount(), request);
    }
    pasteboard.pasteboardItems();
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 3u) << "our own read is no request";

    // Unlike the flag, the count restarts at clearContents itself, before the next write.
    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 0u) << "each clearing starts anew";
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "second"}})}));
    EXPECT_EQ(this->harness_.otherApplicationReads(text), platform::Data::fromString("second"));
    // One read of the new contents gives 1, the three earlier requests no longer counted.
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 1u);

    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("theirs"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), std::nullopt) << "not ours any more";
}

// For receivers that paste only the primary selection (xterm's Shift+Insert): our contents
// there too, their requests there counted as requests of ours, until another application
// selects something; the clipboard stays ours all along.
TYPED_TEST_P(PasteboardContract,
             OurContentsOfferedAsThePrimarySelectionTooStayUntilAnotherSelection) {
    auto& pasteboard = *this->pasteboard_;
    const std::string text = "public.utf8-plain-text";
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "first"}})}));
    const std::int64_t count = pasteboard.changeCount();
    // Offering as the primary selection too leaves the clipboard's change count where it was, and
    // a primary-selection paste then counts as a request of our contents.
    ASSERT_TRUE(pasteboard.offerAsPrimarySelectionToo());
    EXPECT_EQ(pasteboard.changeCount(), count) << "the clipboard didn't change";
    EXPECT_EQ(this->harness_.otherApplicationReadsPrimarySelection(text),
              platform::Data::fromString("first"));
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 1u);

    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeObjects({this->itemOf({{text, "second"}})}));
    // The new clipboard write doesn't replace what was offered before, so that paste reads "first"
    // and the new contents' count stays 0.
    EXPECT_EQ(this->harness_.otherApplicationReadsPrimarySelection(text),
              platform::Data::fromString("first"))
        << "newer contents go there only when offered";
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 0u) << "a request of older contents";
    ASSERT_TRUE(pasteboard.offerAsPrimarySelectionToo());
    EXPECT_EQ(this->harness_.otherApplicationReadsPrimarySelection(text),
              platform::Data::fromString("second"));
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 1u);

    // Another application's selection replaces only our primary selection; the clipboard still
    // reads "second".
    this->harness_.otherApplicationSelects(text, platform::Data::fromString("selected"));
    EXPECT_EQ(this->harness_.otherApplicationReadsPrimarySelection(text),
              platform::Data::fromString("selected"));
    EXPECT_EQ(this->harness_.otherApplicationReads(text), platform::Data::fromString("second"))
        << "the clipboard stays ours";
    // count + 1 is the second clear and write alone; neither offer nor the other selection moved
    // the change count.
    EXPECT_EQ(pasteboard.changeCount(), count + 1);
    // 2 is the primary-selection read of "second" plus the clipboard read above; the read of the
    // other application's selection is not ours and doesn't count.
    EXPECT_EQ(pasteboard.ownContentsRequestCount(), 2u);
}

TYPED_TEST_P(PasteboardContract, AChangesContentsAreReadOnlyUntilNewerOnesReplaceThem) {
    auto& pasteboard = *this->pasteboard_;
    const std::string text = "public.utf8-plain-text";
    std::atomic<int> announced = 0;
    // The returned handle keeps the observer registered until it is reset.
    auto observer = pasteboard.addChangeObserver([&] { ++announced; });
    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("first"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("second"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 2));

    platform::ErrorInfo error;
    // before + 1 was replaced by before + 2, so reading it gives no items and the superseded code.
    EXPECT_TRUE(pasteboard.pasteboardItemsAtChangeCount(before + 1, &error).empty());
    EXPECT_EQ(error.code, platform::Pasteboard::superseded) << "never the next change's";
    const auto items = pasteboard.pasteboardItemsAtChangeCount(before + 2);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].dataForType(text), platform::Data::fromString("second"));
    // Once a read of a change returned, its announcement has been made.
    EXPECT_EQ(announced, 2);

    // Dropping the handle unregisters the observer, so the third write can be read but is no
    // longer announced.
    observer.reset();
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("third"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 3));
    EXPECT_EQ(pasteboard.pasteboardItemsAtChangeCount(before + 3).size(), 1u);
    EXPECT_EQ(announced, 2) << "no announcement after the observer went";
}

TYPED_TEST_P(PasteboardContract, AReadThatDoesntWaitAnswersLaterOnTheMainLoop) {
    using Scope = platform::Pasteboard::ReadScope;
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWrites("public.html", platform::Data::fromString("<i>1</i>"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    this->harness_.otherApplicationWrites("public.html", platform::Data::fromString("<i>2</i>"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 2));

    // Starts true so the check below shows readLater set it false, meaning the answer came through
    // the main loop and not within the call.
    bool answeredInside = true;
    const auto reading = this->readLater(before + 2, Scope::items, &answeredInside);
    EXPECT_FALSE(answeredInside);
    ASSERT_EQ(reading.items.size(), 1u) << reading.error.description;
    EXPECT_EQ(reading.items[0].dataForType("public.html"), platform::Data::fromString("<i>2</i>"));
    // A types-scope read of the same change lists public.html.
    const auto types = this->readLater(before + 2, Scope::types).types;
    EXPECT_NE(std::find(types.begin(), types.end(), "public.html"), types.end());
    // Both scopes of the replaced change before + 1 end superseded, with neither items nor types.
    for (const Scope scope : {Scope::items, Scope::types}) {
        const auto replaced = this->readLater(before + 1, scope);
        EXPECT_EQ(replaced.error.code, platform::Pasteboard::superseded);
        EXPECT_TRUE(replaced.items.empty() && replaced.types.empty());
    }
}

TYPED_TEST_P(PasteboardContract, ConcealedContentsAreOneItemOfTheConcealedTypeAlone) {
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    const std::string concealed(platform::kUTTypeConcealed);
    // One item with plain text beside the concealed type; reads in both scopes must return a
    // single item holding only the empty concealed entry, so the text never shows.
    this->harness_.otherApplicationWritesItem(
        {{"public.utf8-plain-text", platform::Data::fromString("hunter2")},
         {concealed, platform::Data()}});
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    platform::PasteboardItem marker;
    marker.setDataForType(platform::Data(), concealed);
    EXPECT_EQ(this->readLater(before + 1, platform::Pasteboard::ReadScope::items).items,
              std::vector{marker});
    EXPECT_EQ(this->readLater(before + 1, platform::Pasteboard::ReadScope::types).types,
              std::vector{concealed});
}

TYPED_TEST_P(PasteboardContract, ItemsPastTheItemLimitAreLeftOut) {
    auto& pasteboard = *this->pasteboard_;
    const std::int64_t before = pasteboard.changeCount();
    this->harness_.otherApplicationWritesFiles(
        {"file:///tmp/a", "file:///tmp/b", "file:///tmp/c", "file:///tmp/d"});
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    pasteboard.setReadItemLimit(2);
    const auto items = this->readLater(before + 1, platform::Pasteboard::ReadScope::items).items;
    // The default limit is restored right after the read, ahead of the ASSERT that could end the
    // test.
    pasteboard.setReadItemLimit(platform::Pasteboard::defaultReadItemLimit);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].dataForType("public.file-url"), platform::Data::fromString("file:///tmp/b"));
}

// The contents a read waits for are replaced: the read of the newer ones never waits behind
// it, and the old read ends superseded, with nothing.
TYPED_TEST_P(PasteboardContract, AReadOfNewerContentsNeverWaitsBehindAReplacedOnesOwner) {
    using Scope = platform::Pasteboard::ReadScope;
    auto& pasteboard = *this->pasteboard_;
    const std::string text = "public.utf8-plain-text";
    // Longer than any wait of the suite: only the replacement can end the old read.
    pasteboard.setReadTimeLimit(120);
    const std::int64_t before = pasteboard.changeCount();
    // The owner of these contents never answers, so a read of them can only end by the limit or by
    // replacement.
    this->harness_.otherApplicationWritesAndStaysSilent(text, platform::Data::fromString("old"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 1));
    // Held by the answer too: it may come after a failed test went.
    const auto old = std::make_shared<std::optional<platform::Pasteboard::Reading>>();
    // Started without waiting; the answer, if any, lands in old through the main loop.
    pasteboard.readAtChangeCount(before + 1, Scope::items,
                                 [old](platform::Pasteboard::Reading reading) { *old = reading; });
    // The old read must already be waiting on the silent owner before the replacement is written,
    // so that a pending read is what gets replaced.
    ASSERT_TRUE(this->harness_.waitUntilSilentOwnerWasAsked());
    this->harness_.otherApplicationWrites(text, platform::Data::fromString("newer"));
    ASSERT_TRUE(this->harness_.waitForChangeCount(before + 2));
    // Completes through loop_ while the old read is still pending, which is the point of the test.
    const auto newer = this->readLater(before + 2, Scope::items);
    // Restored before the assertions, so an ASSERT ending the test can't leave the 120 limit set.
    pasteboard.setReadTimeLimit(platform::Pasteboard::defaultReadTimeLimit);
    ASSERT_EQ(newer.items.size(), 1u) << newer.error.description;
    EXPECT_EQ(newer.items[0].dataForType(text), platform::Data::fromString("newer"));
    // By the time the newer read answered, the replacement must already have ended the old read.
    ASSERT_TRUE(*old) << "the newer contents' read came first";
    // The old read ends superseded, with no items.
    EXPECT_EQ((*old)->error.code, platform::Pasteboard::superseded) << (*old)->error.description;
    EXPECT_TRUE((*old)->items.empty());
}

// Each TYPED_TEST_P above must be named here for the suite's instantiations to run it.
REGISTER_TYPED_TEST_SUITE_P(PasteboardContract, OwnWriteCountsOnceAtOnceAndReadsBackInOrder,
                            AnotherApplicationsWriteIsOneChangeReadWithItsData,
                            AnotherApplicationReadsEveryTypeWeWrote,
                            WritingAfterAnotherApplicationTookOverFails,
                            ConcealedContentsReadAsConcealed, ReadsStopAtTheSizeLimit,
                            FileURLsAreOneItemEach,
                            OwnerProcessIsOursAfterOurWriteAndTheirsAfterTheirs,
                            OurContentsCountAsRequestedOnceAnotherApplicationReadsThem,
                            QuestionsAboutOurContentsCountWhetherOrNotTheyTakeData,
                            EveryRequestOfOurContentsCountsUntilTheNextWrite,
                            OurContentsOfferedAsThePrimarySelectionTooStayUntilAnotherSelection,
                            AChangesContentsAreReadOnlyUntilNewerOnesReplaceThem,
                            AReadThatDoesntWaitAnswersLaterOnTheMainLoop,
                            ConcealedContentsAreOneItemOfTheConcealedTypeAlone,
                            ItemsPastTheItemLimitAreLeftOut,
                            AReadOfNewerContentsNeverWaitsBehindAReplacedOnesOwner);
