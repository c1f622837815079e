#include "platform/image/PDFPreview.h"

#include "platform/base/Clock.h"
#include "tests/support/PDFMaker.h"
#include "tests/support/ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

using platform::Data;
using platform::PDFPreview;

TEST(PDFPreview, ReadsTitlePagesAndTheFirstPage) {
    auto pdf = PDFPreview::fromData(makePDF("Minutes"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->title(), "Minutes");
    EXPECT_EQ(pdf->pageCount(), 1);
    struct Case {
        platform::Size within, drawn;
    } cases[] = {{{500, 500}, {500, 250}}, {{100, 500}, {100, 50}}, {{400, 100}, {200, 100}}};
    for (const auto& c : cases)
        EXPECT_EQ(pdf->firstPageImage(c.within).size(), c.drawn) << c.within.width;
    EXPECT_TRUE(pdf->firstPageImage({0, 10}).isNull());
    EXPECT_EQ(pdf->firstPageSize(), (platform::Size{200, 100}));
    EXPECT_FALSE(PDFPreview::fromData(makePDF(std::nullopt))->title());
}

// The title is the document's Info entry, else the title of its XMP metadata (where many
// writers keep it), else none.
TEST(PDFPreview, TheTitleIsTheInfoEntryElseTheXMPTitle) {
    struct Case {
        const char* name;
        std::optional<std::string> info, xmp, expected;
    } cases[] = {
        {"Info only", "Minutes", std::nullopt, "Minutes"},
        {"XMP only", std::nullopt, "Field Notes", "Field Notes"},
        {"both: Info", "Minutes", "Field Notes", "Minutes"},
        {"an empty Info entry: XMP", "", "Field Notes", "Field Notes"},
        {"an XMP title of blanks: none", std::nullopt, "  ", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pdf = PDFPreview::fromData(makePDF(c.info, blackBoxContents, 0, c.xmp));
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->title(), c.expected);
    }
}

TEST(PDFPreview, FilesToo) {
    ScratchFolder folder;
    auto path = folder.writeFile("a.pdf", std::string(makePDF("On disk").view()));
    EXPECT_EQ(PDFPreview::fromFile(path)->title(), "On disk");
    EXPECT_FALSE(PDFPreview::fromFile(folder / "missing.pdf"));
}

// A first page with a free-text annotation whose text poppler would lay out for good
// (tests/platform/pdf/PDFDocumentTest.cpp shows it drawn).
TEST(PDFPreview, AFreeTextPopplerWouldLayOutForGoodIsDrawnFromBytesAndFromAFile) {
    const std::string path = PDF_FIXTURES "/free-text-odd-utf16.pdf";
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    for (const auto& pdf :
         {PDFPreview::fromData(Data::fromString(bytes)), PDFPreview::fromFile(path)}) {
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->firstPageImage({400, 400}).size(), (platform::Size{400, 200}));
    }
}

// Virtual time that moves on a quarter of a second each time it is read: each question
// poppler asks while it draws takes that long.
class QuarterSecondsAsked final : public platform::Clock {
public:
    double now() const override { return 0.25 * static_cast<double>(reads_++); }
    int reads() const { return reads_; }

private:
    mutable int reads_ = 0;
};

TEST(PDFPreview, AFirstPageThatTakesTooLongToDrawIsStoppedAndHasNoPicture) {
    struct Case {
        const char* name;
        std::string content;
        bool drawn;
    } cases[] = {
        {"a box", "0 0 0 rg 10 10 50 50 re f", true},
        {"thousands of boxes", manyBoxes(20000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pdf = PDFPreview::fromData(makePDF("Busy", c.content));
        ASSERT_TRUE(pdf);
        QuarterSecondsAsked clock;
        EXPECT_EQ(pdf->firstPageImage({200, 100}, clock).isNull(), !c.drawn);
        // Stopped as soon as the time was up (the deadline is read first, then each question).
        if (!c.drawn) {
            EXPECT_EQ(clock.reads(), 1 + static_cast<int>(PDFPreview::drawingSeconds / 0.25));
        }
    }
}

TEST(PDFPreview, BytesThatAreNoPDFGiveNothing) {
    std::string pdf(makePDF("Cut").view());
    for (const std::string& bytes : {std::string(), std::string("not a pdf"), pdf.substr(0, 12)})
        EXPECT_FALSE(PDFPreview::fromData(Data::fromString(bytes))) << bytes.size();
}

} // namespace
