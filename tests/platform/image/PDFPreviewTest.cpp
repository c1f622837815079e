#include "platform/image/PDFPreview.h"

#include "tests/support/PDFMaker.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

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

TEST(PDFPreview, FilesToo) {
    ScratchFolder folder;
    auto path = folder.writeFile("a.pdf", std::string(makePDF("On disk").view()));
    EXPECT_EQ(PDFPreview::fromFile(path)->title(), "On disk");
    EXPECT_FALSE(PDFPreview::fromFile(folder / "missing.pdf"));
}

TEST(PDFPreview, BytesThatAreNoPDFGiveNothing) {
    std::string pdf(makePDF("Cut").view());
    for (const std::string& bytes : {std::string(), std::string("not a pdf"), pdf.substr(0, 12)})
        EXPECT_FALSE(PDFPreview::fromData(Data::fromString(bytes))) << bytes.size();
}

} // namespace
