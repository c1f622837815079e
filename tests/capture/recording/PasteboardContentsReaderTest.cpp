/*
 * Checks how PasteboardContentsReader reads a clipboard change on a virtual clock: it re-reads
 * every 0.3 s until two reads agree, and a newer change or a stop call ends the read as
 * interrupted. The fixture gives the reader the shared test pasteboard and a context over an
 * in-memory store. Its helpers read by logging each update and the stop, so a test compares the
 * log, the time of the stop and the objects left in the context. ScriptedPasteboard and readingOf
 * replace the pasteboard owner with fixed answers, so partial or failed reads can be checked.
 */
#include "capture/recording/PasteboardContentsReader.h"

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

class PasteboardContentsReaderTest : public CaptureTest {
protected:
    // The store and context are built before the reader is set up, because the reader writes what
    // it reads into that context; the tests count its inserted objects.
    void SetUp() override {
        CaptureTest::SetUp();
        store_ = platform::store::Store::openInMemory(pasteboardModel());
        // A fatal failure here ends SetUp, so gtest skips the test body rather than running it
        // without a store.
        ASSERT_TRUE(store_);
        context_ =
            platform::store::Context::create(store_, platform::store::ConcurrencyType::mainQueue);
        reader_.setupWithPasteboard(pasteboard, context_);
    }

    // Another application whose text grows by one character at each read until it has
    // `finalLength` characters.
    void growingText(std::size_t finalLength) {
        pasteboard->writeAsAnotherApplication(std::vector<platform::InMemoryPasteboard::LazyItem>{
            {{"public.utf8-plain-text", [this, finalLength] {
                  // The same call serves every read of the one item, so length_ counts reads and
                  // stops at finalLength; with finalLength 2 the reads give "x", "xx", "xx".
                  length_ = std::min(length_ + 1, finalLength);
                  return platform::Data::fromString(std::string(length_, 'x'));
              }}}});
    }

    // Starts a read that logs what it reports, with the virtual time of each report.
    void read() {
        // Each update logs the text length, and the stop logs either "stop" or "interrupted" with
        // the final length, or "nil" when no contents came.
        reader_.readCurrentContentsAndOnUpdate(
            [this](const PasteboardContentsReader::Contents& contents) {
                log_.push_back("update " + std::to_string(textLength(contents)));
            },
            [this](const PasteboardContentsReader::Contents& contents, bool interrupted) {
                log_.push_back(std::string(interrupted ? "interrupted " : "stop ") +
                               (contents ? std::to_string(textLength(contents)) : "nil"));
                // Records the virtual time of the stop so that tests can check how many 0.3 s
                // intervals the read took.
                stoppedAt_ = loop->now();
            });
    }

    // Takes the byte size of the first type of the first item; .at throws if the contents have no
    // item or type, so it only suits the single-text contents the fixture writes.
    static std::size_t textLength(const PasteboardContentsReader::Contents& contents) {
        const auto items = contents->itemsWrapper()->items();
        return items.at(0)->typesAndData().at(0).rawData()->size();
    }

    std::shared_ptr<platform::store::Store> store_;
    std::shared_ptr<platform::store::Context> context_;
    PasteboardContentsReader reader_;
    // The grow counter that growingText's provider advances; it is shared across reads and starts
    // at zero in each test.
    std::size_t length_ = 0;
    std::vector<std::string> log_;
    // Stays -1 until a stop block runs, so an unchanged value shows that no stop was reported.
    double stoppedAt_ = -1;
};

TEST_F(PasteboardContentsReaderTest, ContentsThatDontGrowAreReadTwice) {
    growingText(1);
    read();
    // The first read at 0 s gives length 1 and the re-read at 0.3 s also gives 1, so the read
    // stops at 0.3 s with a single update.
    loop->advance(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"update 1", "stop 1"}));
    EXPECT_DOUBLE_EQ(stoppedAt_, 0.3);
    EXPECT_EQ(context_->insertedObjects().size(), 3u) << "one clipping, its wrapper and item";
}

TEST_F(PasteboardContentsReaderTest, GrowingContentsAreReadUntilTheyStopGrowing) {
    growingText(4);
    // Reads at 0, 0.3, 0.6, 0.9 and 1.2 s give lengths 1, 2, 3, 4 and 4, and the first repeated
    // length ends the read.
    read();
    loop->advance(5);
    EXPECT_EQ(log_,
              (std::vector<std::string>{"update 1", "update 2", "update 3", "update 4", "stop 4"}));
    EXPECT_NEAR(stoppedAt_, 1.2, 1e-9) << "five reads, 0.3 s apart";
    EXPECT_EQ(context_->insertedObjects().size(), 3u) << "superseded reads are deleted";
}

TEST_F(PasteboardContentsReaderTest, ANewChangeInterruptsTheRead) {
    growingText(10);
    read();
    // After 0.3 s two reads have given lengths 1 and 2; the new copy lands before the third read,
    // so the read ends interrupted with length 2 and no third update.
    loop->advance(0.3);
    otherApplicationCopies("new");
    loop->advance(0.3);
    EXPECT_EQ(log_, (std::vector<std::string>{"update 1", "update 2", "interrupted 2"}));
    EXPECT_FALSE(reader_.isReadingInProgress());
}

// A read of a change that another copy already replaced takes nothing: the newer contents
// are read as their own change.
TEST_F(PasteboardContentsReaderTest, AChangeAlreadyReplacedIsNotReadAsTheNewerOne) {
    otherApplicationCopies("first");
    const std::int64_t first = pasteboard->changeCount();
    otherApplicationCopies("second");
    // Asks for the contents of an earlier change count, while the pasteboard already holds a newer
    // change.
    reader_.readContentsOfChangeAndOnUpdate(
        first, [this](const auto&) { log_.push_back("update"); },
        [this](const PasteboardContentsReader::Contents& contents, bool interrupted) {
            log_.push_back(std::string(interrupted ? "interrupted " : "stop ") +
                           (contents ? "contents" : "nil"));
        });
    loop->advance(5);
    // Nothing is read and nothing is stored, so the newer contents are left for a read of their
    // own.
    EXPECT_EQ(log_, std::vector<std::string>{"interrupted nil"});
    EXPECT_TRUE(context_->insertedObjects().empty());
}

// However a copy is lost (replaced before its read, interrupted before anything came, or
// nothing in it to read), the log says it was not recorded; a copy that was read says
// nothing.
TEST_F(PasteboardContentsReaderTest, EveryCopyThatIsNotRecordedIsLogged) {
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* logged; // nullptr: nothing
    };
    // The cases share the fixture's reader and pasteboard and run in order. Each gets its own
    // LogCapture, so only its own lines are counted.
    const Case cases[] = {
        {"replaced before its read",
         [&] {
             otherApplicationCopies("first");
             const std::int64_t first = pasteboard->changeCount();
             otherApplicationCopies("second");
             // Empty callbacks are passed, so the outcome can only be seen in the log.
             reader_.readContentsOfChangeAndOnUpdate(first, {}, {});
         },
         "was replaced before it could be read; it is not recorded"},
        {"interrupted before anything was read",
         [&] {
             pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{});
             read();
             // 0.1 s is before the 0.3 s re-read, so the empty pasteboard has given nothing when
             // the newer copy arrives; the new read then starts while the first one is still
             // running.
             loop->advance(0.1);
             otherApplicationCopies("newer");
             reader_.readCurrentContentsAndOnUpdate({}, {});
         },
         "was replaced before it could be read; it is not recorded"},
        {"nothing to read",
         [&] {
             pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{});
             read();
         },
         "held nothing that could be read; it is not recorded"},
        {"read",
         [&] {
             otherApplicationCopies("kept");
             read();
         },
         nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        c.run();
        // Five virtual seconds let the case's reads finish before the next case starts on the same
        // reader.
        loop->advance(5);
        const auto lines = log.lines();
        // Exactly one "not recorded" line is expected for a lost copy, so a copy that is reported
        // twice also fails.
        const auto found = std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
            return line.find("not recorded") != std::string::npos;
        });
        if (c.logged) {
            EXPECT_EQ(found, 1) << c.name << ": " << testing::PrintToString(lines);
            EXPECT_TRUE(std::ranges::any_of(lines, [&](const auto& line) {
                return line.find(c.logged) != std::string::npos;
            })) << c.name;
        } else {
            EXPECT_EQ(found, 0) << c.name << ": " << testing::PrintToString(lines);
        }
    }
}

TEST_F(PasteboardContentsReaderTest, AnEmptyPasteboardIsReadThreeTimes) {
    pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{});
    read();
    // Empty reads never report an update. The read stops at 0.6 s, after reads at 0, 0.3 and 0.6
    // s.
    loop->advance(5);
    EXPECT_EQ(log_, std::vector<std::string>{"stop nil"});
    EXPECT_NEAR(stoppedAt_, 0.6, 1e-9);
}

TEST_F(PasteboardContentsReaderTest, StoppingRunsTheStopBlockOnceAndTheTimerDoesNothingLater) {
    growingText(10);
    read();
    // Advancing by zero runs the posted answer of the first read, which gives "update 1" before
    // the stop.
    loop->advance(0); // the first read's answer
    reader_.stopReading();
    // The second stop and the later timer ticks must add nothing to the log, so exactly one
    // "interrupted" appears.
    reader_.stopReading();
    loop->advance(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"update 1", "interrupted 1"}));
}

TEST_F(PasteboardContentsReaderTest, TheUpdateBlockMayStopTheRead) {
    growingText(10);
    reader_.readCurrentContentsAndOnUpdate(
        [this](const auto&) {
            log_.push_back("update");
            // Stopping from inside the update block ends the read at once as interrupted, and no
            // further read or update follows.
            reader_.stopReading();
        },
        [this](const auto&, bool interrupted) {
            log_.push_back(interrupted ? "interrupted" : "stop");
        });
    loop->advance(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"update", "interrupted"}));
}

// A clipboard whose owner gives the answers it is told, one per read, the last one again
// for any read after them.
class ScriptedPasteboard final : public platform::Pasteboard {
public:
    // The answers must not be empty; readAtChangeCount indexes them by how many reads have come
    // before.
    explicit ScriptedPasteboard(std::vector<platform::Pasteboard::Reading> answers)
        : answers_(std::move(answers)) {}
    int reads = 0;

    std::string name() const override { return "scripted"; }
    // The change count never moves, so no read here is ever treated as replaced by a newer change.
    std::int64_t changeCount() const override { return 1; }
    std::vector<std::string> types(platform::ErrorInfo* = nullptr) override { return {}; }
    std::vector<platform::PasteboardItem> pasteboardItems(platform::ErrorInfo* = nullptr) override {
        return {};
    }
    std::int64_t clearContents() override { return 1; }
    bool writeObjects(const std::vector<platform::PasteboardItem>&,
                      platform::ErrorInfo* = nullptr) override {
        return false;
    }
    void readAtChangeCount(std::int64_t, ReadScope, std::function<void(Reading)> done) override {
        // With two answers, reads 0, 1 and 2 get answers 0, 1 and 1; reads counts every request,
        // which lets a test check how often the owner was asked.
        const auto answer =
            answers_.at(std::min<std::size_t>(std::size_t(reads++), answers_.size() - 1));
        // The answer is posted to the main run loop, so it arrives only when the test advances the
        // loop, as a real owner's reply would.
        platform::RunLoop::main().post([done, answer] { done(answer); });
    }

private:
    std::vector<platform::Pasteboard::Reading> answers_;
};

// Builds a reading with one item that holds each type and data pair; a nonzero error sets a
// pasteboard-domain error with the message "The owner gave up" that the log is expected to quote.
platform::Pasteboard::Reading
readingOf(std::initializer_list<std::pair<std::string, std::string>> entries,
          std::int64_t error = 0) {
    platform::Pasteboard::Reading reading;
    auto& item = reading.items.emplace_back();
    for (const auto& [type, data] : entries)
        item.setDataForType(platform::Data::fromString(data), type);
    if (error)
        platform::ErrorInfo::set(&reading.error, platform::Pasteboard::errorDomain, error,
                                 "The owner gave up");
    return reading;
}

// A read that didn't finish holds any part of the contents. Only the text, where it came,
// stands for them; without it nothing is recorded; a failed re-read leaves the first read's
// contents. Each says so in the log, and the owner isn't asked again.
TEST_F(PasteboardContentsReaderTest, AReadThatDidNotFinishKeepsOnlyItsTextOrNothing) {
    using Pb = platform::Pasteboard;
    const std::string text = "public.utf8-plain-text";
    const std::string own = "com.example.private";
    struct Case {
        const char* name;
        std::vector<Pb::Reading> answers;
        std::vector<std::pair<std::string, std::string>> kept; // empty: nothing
        int reads;
        const char* logged;
    };
    // Each case gives the scripted answers, the pairs that should be stored, how many times the
    // owner should be asked, and a text the log must contain. Only the last case gets a second
    // read, because its first read was whole.
    const Case cases[] = {
        {"private data, out of time",
         {readingOf({{own, "a"}, {own + ".2", "b"}}, Pb::timedOut)},
         {},
         1,
         "could not be read whole (The owner gave up"},
        {"text and private data, out of time",
         {readingOf({{text, "words"}, {own, "a"}}, Pb::timedOut)},
         {{text, "words"}},
         1,
         "only its text is recorded"},
        {"text, and an image over the size limit",
         {readingOf({{text, "caption"}}, Pb::tooLarge)},
         {{text, "caption"}},
         1,
         "only its text is recorded"},
        {"a broken transfer after a whole read",
         {readingOf({{text, "first"}}),
          readingOf({{text, "first and more"}, {own, "a"}}, Pb::malformed)},
         {{text, "first"}},
         2,
         "what its first read found is kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto scripted = std::make_shared<ScriptedPasteboard>(c.answers);
        PasteboardContentsReader reader;
        // A separate reader over the scripted pasteboard shares the fixture's context, so each
        // case starts with a reader that has made no reads.
        reader.setupWithPasteboard(scripted, context_);
        std::vector<std::pair<std::string, std::string>> kept;
        bool stopped = false;
        reader.readCurrentContentsAndOnUpdate({}, [&](const auto& contents, bool interrupted) {
            EXPECT_FALSE(interrupted);
            stopped = true;
            // Null contents leave kept empty, which is the expected result when nothing is
            // recorded.
            if (!contents) return;
            for (const auto& item : contents->itemsWrapper()->items())
                for (auto& entry : item->typesAndData())
                    kept.emplace_back(entry.type(), std::string(entry.rawData()->view()));
        });
        loop->advance(5);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(kept, c.kept);
        // One read for a failed first read shows that the reader stops without asking again. Two
        // reads shows that the failed re-read did not lead to a third.
        EXPECT_EQ(scripted->reads, c.reads);
        const auto lines = log.lines();
        EXPECT_TRUE(std::ranges::any_of(lines, [&](const auto& line) {
            return line.find(c.logged) != std::string::npos;
        })) << testing::PrintToString(lines);
    }
}

} // namespace
