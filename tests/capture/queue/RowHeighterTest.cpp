// Queue row heights from a clipping's display information, with text measured by a stand-in
// for the interface's font: 16 points a line.

#include "capture/queue/PasteboardContentsQueueRowHeighter.h"
#include "model/Kinds.h"
#include "model/ManagedObjectExtras.h"
#include "tests/capture/DisplayListsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

constexpr double lineHeight = 16;

// The lines of a text that fit in `maxHeight` (at least one), 16 points each.
double measure(const TextObject& text, double, double maxHeight) {
    // Only the plain-string alternative of the text is handled, and std::get throws
    // std::bad_variant_access for any other. The width argument is ignored, so the row width never
    // changes a text's height here.
    const auto& plain = std::get<std::string>(text);
    // The line count is the number of newlines plus one, so "line\nline\nline" counts 3 and an
    // empty string still counts 1.
    const double lines = double(std::count(plain.begin(), plain.end(), '\n') + 1);
    // floor keeps only whole lines, and at least one line fits however small maxHeight is: 40
    // points fit 2 lines, and 10 points still fit 1.
    const double fitting = std::max(1.0, std::floor(maxHeight / lineHeight));
    // For example, three lines under a 40-point limit measure min(3, 2) × 16 = 32.
    return std::min(lines, fitting) * lineHeight;
}

// Display information of the kinds with one field filled.
template <class Field, class Value>
PasteboardContentsRowInfo rowInfo(std::uint64_t kinds, Field PasteboardContentsRowInfo::*field,
                                  Value value) {
    // The info is default-constructed, so every field except kinds and the chosen one keeps its
    // default. A case that needs a second field, such as a file's name, sets it afterwards.
    PasteboardContentsRowInfo info;
    info.kinds = kinds;
    // Assigning through the member pointer lets one helper fill text, link, image size or PDF
    // thumbnail alike.
    info.*field = std::move(value);
    return info;
}

std::string linesOfText(int count) {
    std::string text = "line";
    // A count of 1 or less gives the single word "line"; each further count adds a newline and one
    // more "line".
    for (int index = 1; index < count; ++index)
        text += "\nline";
    return text;
}

} // namespace

class RowHeighterTest : public DisplayListsTest {
protected:
    void SetUp() override {
        // The base set-up runs first, before its defaults are handed to the heighter and the
        // clipping is made.
        DisplayListsTest::SetUp();
        // As the queue table configures it: a table 424 wide, five lines at most.
        heighter.setQueueWidth([] { return 424.0; });
        heighter.setMinRowHeight(32);
        heighter.setImageAndTextSeparatorHeight(5);
        heighter.setTextMeasure(measure);
        heighter.setRowMarginsHeight(14);
        heighter.setMaxBoundedRowHeight(14 + 5 * lineHeight);
        // The row margins take 24 of the 424-point width, which leaves 400 for an image, so the
        // cases below scale a 1000-wide image to 400.
        heighter.setRowMarginsWidth(24);
        heighter.setDefaults(defaults);
        // The reader returns the fixture's `info` at each call, so a test changes the display
        // information by assigning `info` between calls. When `info` is left empty, the heighter
        // falls back to the clipping's stored row height, as the stored-height test shows.
        heighter.setRowInfoReader([this](PasteboardContents&) { return info; });
        clipping = make(named("row"));
        // The clipping is saved so each test starts with nothing to save, which the rounding
        // test's hasChanges check depends on.
        save();
    }

    PasteboardContentsQueueRowHeighter heighter;
    std::optional<PasteboardContentsRowInfo> info;
    std::shared_ptr<PasteboardContents> clipping;
};

TEST_F(RowHeighterTest, HeightsByPresentationType) {
    using Size = platform::Size;
    struct Case {
        const char* what;
        PasteboardContentsRowInfo info;
        double bounded, unbounded;
    };
    using Info = PasteboardContentsRowInfo;
    auto text = [](int lines) { return rowInfo(Kinds::text, &Info::text, linesOfText(lines)); };
    auto image = [](Size size) { return rowInfo(Kinds::image, &Info::imageOrQuasiImage, size); };
    auto file = [](std::optional<Size> picture) {
        auto info = rowInfo(Kinds::fileURL, &Info::imageOrQuasiImage, picture);
        info.fileOrFolderName = "name";
        return info;
    };
    auto pdf = [](std::optional<Size> page) {
        auto info = rowInfo(Kinds::pdf, &Info::pdfThumbnail, page);
        info.pdfName = "title";
        return info;
    };
    // The expected heights follow from SetUp. A text is lines × 16 + 15 (3 lines give 63). An
    // image is its height at a width of at most 400, plus 14: 1000×500 gives 200 + 14 = 214, and
    // 800×40 gives 20 + 14 = 34. Bounded rows stop at 94, and nothing goes below 32. Files and
    // PDFs take the 32-point name row, add the picture's row less its 14 of margins, and add the
    // 5-point separator.
    const std::vector<Case> cases = {
        {"one line, raised to the minimum", text(1), 32, 32},
        {"three lines", text(3), 63, 63},
        {"twenty lines", text(20), 94, 20 * 16 + 15},
        {"small image kept", image({100, 50}), 64, 64},
        {"large image scaled to 400", image({1000, 500}), 94, 214},
        {"narrow image scaled", image({800, 40}), 34, 34},
        {"zero-width image", image({0, 50}), 32, 32},
        {"file with picture", file(Size{100, 50}), 32 + 64 - 14 + 5, 32 + 64 - 14 + 5},
        {"file without picture", file(std::nullopt), 32, 32},
        {"link text", rowInfo(Kinds::link, &Info::link, linesOfText(3)), 63, 63},
        {"PDF: its name and first page", pdf(Size{200, 300}), 32 + 94 - 14 + 5, 32 + 314 - 14 + 5},
        {"PDF without a page", pdf(std::nullopt), 32, 32},
        {"video", rowInfo(Kinds::movie, &Info::text, linesOfText(3)), 32, 32},
        {"other types", rowInfo(Kinds::webArchive, &Info::text, linesOfText(3)), 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        info = c.info;
        // Each case is checked both bounded and unbounded against the same display information.
        EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, true), c.bounded);
        EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, false), c.unbounded);
    }
}

TEST_F(RowHeighterTest, FirstLineOnlyLaysOutOneLineOfABoundedRow) {
    // With the first line only, a bounded three-line text lays out 16 + 15 = 31, which is raised
    // to 32. The unbounded row still holds all three lines.
    heighter.setShowsFirstLineOfTextOnly(true);
    info = rowInfo(Kinds::text, &PasteboardContentsRowInfo::text, linesOfText(3));
    EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, true), 32);
    EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, false), 63);
}

TEST_F(RowHeighterTest, WithoutDisplayInformationTheStoredHeightCounts) {
    struct Case {
        std::optional<double> stored;
        double bounded, unbounded;
    };
    // No stored height and a stored 10 both give the 32 minimum. A stored 57.5 is kept as it is,
    // and 500 stays unbounded but is capped at 94 when bounded.
    const Case cases[] = {{std::nullopt, 32, 32}, {10, 32, 32}, {57.5, 57.5, 57.5}, {500, 94, 500}};
    for (const Case& c : cases) {
        clipping->setRowHeight(c.stored);
        EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, true), c.bounded);
        EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, false), c.unbounded);
    }
}

TEST_F(RowHeighterTest, ALinkThumbnailBesideTheTextRaisesTheRow) {
    // A thumbnail 60 tall beside the text raises a link row to 60 + 14 = 74. This happens only
    // once a LinkThumbnail file exists in the clipping's folder and HideLinkThumbnails is off.
    heighter.setImageHeightNextToText(60);
    info = rowInfo(Kinds::link, &PasteboardContentsRowInfo::link, "https://example.org");
    EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, true), 32);

    auto folder = folderURL(*clipping);
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(folder->path());
    // A three-byte file is enough here, because the expected 74 depends only on the file being
    // there.
    std::ofstream(std::filesystem::path(folder->path()) / "LinkThumbnail") << "png";
    EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, true), 74);
    defaults->set("HideLinkThumbnails", platform::Value(true));
    EXPECT_DOUBLE_EQ(heighter.rowHeightForContents(*clipping, true), 32);
}

TEST_F(RowHeighterTest, TheTablesHeightIsRoundedUpAndKeptForTheNextTime) {
    info = rowInfo(Kinds::image, &PasteboardContentsRowInfo::imageOrQuasiImage,
                   platform::Size{800, 41});
    // An 800×41 image scales to 400×20.5, and 20.5 + 14 = 34.5 is rounded up to 35, which is also
    // written into the clipping.
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*clipping, true), 35);
    EXPECT_EQ(clipping->rowHeight(), 35);
    save();
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*clipping, true), 35);
    // Asking again when that height is already stored leaves the clipping unchanged, so nothing is
    // left to save.
    EXPECT_FALSE(clipping->hasChanges());
    info.reset();
    // With the display information gone, the kept 35 is still the answer.
    EXPECT_DOUBLE_EQ(heighter.rowHeightKeptInContents(*clipping, true), 35);
}
