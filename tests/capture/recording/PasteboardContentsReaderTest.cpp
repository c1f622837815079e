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
    void SetUp() override {
        CaptureTest::SetUp();
        store_ = platform::store::Store::openInMemory(pasteboardModel());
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
                  length_ = std::min(length_ + 1, finalLength);
                  return platform::Data::fromString(std::string(length_, 'x'));
              }}}});
    }

    // Starts a read that logs what it reports, with the virtual time of each report.
    void read() {
        reader_.readCurrentContentsAndOnUpdate(
            [this](const PasteboardContentsReader::Contents& contents) {
                log_.push_back("update " + std::to_string(textLength(contents)));
            },
            [this](const PasteboardContentsReader::Contents& contents, bool interrupted) {
                log_.push_back(std::string(interrupted ? "interrupted " : "stop ") +
                               (contents ? std::to_string(textLength(contents)) : "nil"));
                stoppedAt_ = loop->now();
            });
    }

    static std::size_t textLength(const PasteboardContentsReader::Contents& contents) {
        const auto items = contents->itemsWrapper()->items();
        return items.at(0)->typesAndData().at(0).rawData()->size();
    }

    std::shared_ptr<platform::store::Store> store_;
    std::shared_ptr<platform::store::Context> context_;
    PasteboardContentsReader reader_;
    std::size_t length_ = 0;
    std::vector<std::string> log_;
    double stoppedAt_ = -1;
};

TEST_F(PasteboardContentsReaderTest, ContentsThatDontGrowAreReadTwice) {
    growingText(1);
    read();
    loop->advance(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"update 1", "stop 1"}));
    EXPECT_DOUBLE_EQ(stoppedAt_, 0.3);
    EXPECT_EQ(context_->insertedObjects().size(), 3u) << "one clipping, its wrapper and item";
}

TEST_F(PasteboardContentsReaderTest, GrowingContentsAreReadUntilTheyStopGrowing) {
    growingText(4);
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
    reader_.readContentsOfChangeAndOnUpdate(
        first, [this](const auto&) { log_.push_back("update"); },
        [this](const PasteboardContentsReader::Contents& contents, bool interrupted) {
            log_.push_back(std::string(interrupted ? "interrupted " : "stop ") +
                           (contents ? "contents" : "nil"));
        });
    loop->advance(5);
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
    const Case cases[] = {
        {"replaced before its read",
         [&] {
             otherApplicationCopies("first");
             const std::int64_t first = pasteboard->changeCount();
             otherApplicationCopies("second");
             reader_.readContentsOfChangeAndOnUpdate(first, {}, {});
         },
         "was replaced before it could be read; it is not recorded"},
        {"interrupted before anything was read",
         [&] {
             pasteboard->writeAsAnotherApplication(std::vector<platform::PasteboardItem>{});
             read();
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
        loop->advance(5);
        const auto lines = log.lines();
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
    loop->advance(5);
    EXPECT_EQ(log_, std::vector<std::string>{"stop nil"});
    EXPECT_NEAR(stoppedAt_, 0.6, 1e-9);
}

TEST_F(PasteboardContentsReaderTest, StoppingRunsTheStopBlockOnceAndTheTimerDoesNothingLater) {
    growingText(10);
    read();
    loop->advance(0); // the first read's answer
    reader_.stopReading();
    reader_.stopReading();
    loop->advance(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"update 1", "interrupted 1"}));
}

TEST_F(PasteboardContentsReaderTest, TheUpdateBlockMayStopTheRead) {
    growingText(10);
    reader_.readCurrentContentsAndOnUpdate(
        [this](const auto&) {
            log_.push_back("update");
            reader_.stopReading();
        },
        [this](const auto&, bool interrupted) {
            log_.push_back(interrupted ? "interrupted" : "stop");
        });
    loop->advance(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"update", "interrupted"}));
}

} // namespace
