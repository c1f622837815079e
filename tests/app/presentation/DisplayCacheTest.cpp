/*
 * Checks the display cache that PasteboardContentsCacheLoader builds for a clipping under a
 * PasteboardContentsCacheLimit: text cut to a length, images fitted to a size or replaced by their
 * type's icon, PDFs thumbnailed or opened, file URLs named and counted, and links and colours
 * recognised. Each test builds clippings through the store context of OpenStoreTest, gets a cache
 * from cacheOf, and checks its accessors. The fixture's `limit` is changed between calls inside a
 * test, so each setting stays in force until it is changed again. The shrunk flags report when the
 * cache holds less than the clipping does.
 */
#include "app/presentation/PasteboardContentsCache.h"
#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "model/Kinds.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PresentationType.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/text/RichTextFormat.h"
#include "tests/app/AppTestSupport.h"

#include <cfloat>
#include <gtest/gtest.h>

using platform::Image;
using platform::QtImage;
using platform::Size;

namespace {

// Both sides are converted to ARGB32 first, so images that differ only in their storage format
// still compare by their pixels.
bool samePixels(const Image& a, const Image& b) {
    return QtImage::qImage(a).convertToFormat(QImage::Format_ARGB32) ==
           QtImage::qImage(b).convertToFormat(QImage::Format_ARGB32);
}

class DisplayCacheTest : public OpenStoreTest {
protected:
    std::shared_ptr<PasteboardContents> clippingOf(TADs entries) {
        return PasteboardContents::createWithTypesAndData(entries, context());
    }

    // The cache the loader builds on this thread.
    std::shared_ptr<PasteboardContentsCache> cacheOf(PasteboardContents& clipping,
                                                     const PasteboardContentsCacheLimit* limit) {
        std::shared_ptr<PasteboardContentsCache> built;
        // The callback stores the cache through a by-reference capture; if the loader never calls
        // it, `built` stays empty and the expectation below fails.
        PasteboardContentsCacheLoader::createCacheFor(
            clipping, limit, nullptr, false, [&](auto cache) { built = std::move(cache); },
            *platform::UserDefaults::inMemory());
        EXPECT_TRUE(built);
        return built;
    }

    // A data-in-file entry of the type, its bytes in the store's disk cache.
    PasteboardContentsItemTypeAndData fileEntry(const std::string& type,
                                                const platform::Data& data) {
        platform::ErrorInfo error;
        // The bytes go into the opened store's disk cache; on failure the returned optional is
        // empty and `error` carries the text that is logged.
        auto entry = saveTypeAndDataToFile(type, data, *opened.cache, &error);
        EXPECT_TRUE(entry) << error.logText();
        return *entry;
    }

    // Default-constructed for each test, since gtest makes a new fixture per test; tests set only
    // the fields they need.
    PasteboardContentsCacheLimit limit;
};

TEST_F(DisplayCacheTest, TextIsShortenedToTheLimit) {
    auto clipping = clippingOf({textEntry(std::string(5000, 'a'))});
    limit.maxTextLength = 1000;
    auto cache = cacheOf(*clipping, &limit);
    // 5000 characters under a limit of 1000 keep the first 1000 and gain "...", while dataLength
    // still reports the clipping's full 5000 bytes.
    EXPECT_EQ(std::get<std::string>(*cache->text()), std::string(1000, 'a') + "...");
    EXPECT_TRUE(cache->shrunkText());
    EXPECT_TRUE(cache->shrunk());
    EXPECT_EQ(cache->kinds(), Kinds::text);
    EXPECT_EQ(cache->dataLength(), 5000u);

    // A null limit means no shortening, so the whole 5000 characters come back and nothing counts
    // as shrunk.
    cache = cacheOf(*clipping, nullptr);
    EXPECT_EQ(std::get<std::string>(*cache->text()), std::string(5000, 'a'));
    EXPECT_FALSE(cache->shrunkText());
    EXPECT_FALSE(cache->shrunk());
    EXPECT_FALSE(cache->color());
}

TEST_F(DisplayCacheTest, RichTextAndColourText) {
    platform::AttributedString bold("Bold words");
    auto rtf = platform::writeRTF(bold);
    // The RTF entry comes before the plain text, and the cache's text holds the attributed string
    // rather than the plain one.
    auto rich = clippingOf({dataEntry("public.rtf", rtf), textEntry("Bold words")});
    auto cache = cacheOf(*rich, nullptr);
    ASSERT_TRUE(cache->text());
    ASSERT_TRUE(std::holds_alternative<platform::AttributedString>(*cache->text()));
    EXPECT_EQ(plainStringOfObject(*cache->text()), "Bold words");

    // Text that reads as a hex colour gives a colour: "#ff0000" becomes red 1, green 0, blue 0,
    // alpha 1.
    cache = cacheOf(*clippingOf({textEntry("#ff0000")}), nullptr);
    ASSERT_TRUE(cache->color());
    EXPECT_EQ(*cache->color(), platform::Color(1, 0, 0, 1));
}

TEST_F(DisplayCacheTest, ImagesAreFittedIntoTheLimit) {
    limit.maxImageSize = {100, 100};
    // 400 × 200 within 100 × 100 scales by min(100/400, 100/200) = 0.25 to 100 × 50; imageSource
    // records the entry's type.
    auto cache = cacheOf(*clippingOf({dataEntry("public.png", pngOfSize(400, 200))}), &limit);
    EXPECT_EQ(cache->image().size(), (Size{100, 50}));
    EXPECT_TRUE(cache->shrunkImage());
    ASSERT_TRUE(cache->imageSource());
    EXPECT_EQ(cache->imageSource()->type(), "public.png");
    EXPECT_TRUE(cache->imageOrQuasiImage().isSameImageAs(cache->image()));

    // A 50 × 40 picture already fits, so it is not enlarged and does not count as shrunk.
    cache = cacheOf(*clippingOf({dataEntry("public.png", pngOfSize(50, 40))}), &limit);
    EXPECT_EQ(cache->image().size(), (Size{50, 40}));
    EXPECT_FALSE(cache->shrunkImage());
}

// A clipping whose image claims 20,000 × 20,000 pixels (1.6 GB decoded) is never decoded:
// its row shows the PNG icon.
TEST_F(DisplayCacheTest, AHugeImageShowsItsTypesIcon) {
    limit.maxImageSize = {64, 64};
    auto cache =
        cacheOf(*clippingOf({dataEntry("public.png", pngHeaderClaiming(20'000, 20'000))}), &limit);
    // The icon is drawn at the limit's size, so it is compared against the PNG icon at 64 × 64.
    EXPECT_TRUE(samePixels(cache->image(), iconOfType("public.png", {64, 64})));
    EXPECT_TRUE(cache->shrunkImage());
}

TEST_F(DisplayCacheTest, ImagesInCacheFilesAreLeftWhenOnlyInlineDataMayBeDecoded) {
    auto clipping = clippingOf({fileEntry("public.png", pngOfSize(300, 300))});
    limit.maxImageSize = {100, 100};
    // With nonFileBasedOnly, an image held in a disk-cache file is not decoded: the image stays
    // null, yet the source is still recorded and the image counts as shrunk.
    limit.nonFileBasedOnly = true;
    auto cache = cacheOf(*clipping, &limit);
    EXPECT_TRUE(cache->image().isNull());
    EXPECT_TRUE(cache->shrunkImage());
    EXPECT_TRUE(cache->imageSource());

    limit.nonFileBasedOnly = false;
    // 300 × 300 within 100 × 100 scales by a third to 100 × 100.
    cache = cacheOf(*clipping, &limit);
    EXPECT_EQ(cache->image().size(), (Size{100, 100}));
    EXPECT_TRUE(cache->shrunkImage()) << "a cache file's picture counts as shrunk";
}

TEST_F(DisplayCacheTest, FileLists) {
    const std::string first = folder / "first.png";
    std::ofstream(first, std::ios::binary) << pngOfSize(200, 100).view();
    const std::string second = folder / "second.txt";
    std::ofstream(second) << "second";
    PasteboardContentsItemTypeAndData firstURL, secondURL;
    firstURL.setFileURL(platform::URL::fileURL(first));
    secondURL.setFileURL(platform::URL::fileURL(second));
    auto clipping = clippingOf({firstURL, textEntry(first)});
    auto wrapper = clipping->itemsWrapper();
    auto item = PasteboardContentsItem::createWithTypesAndData({secondURL}, context());
    wrapper->appendItem(item);
    // Run after the append, so that the wrapper's other properties are worked out again from both
    // items before the cache is built.
    wrapper->refreshOtherPropertiesAfterChangingItems();
    limit.maxImageSize = {50, 50};
    auto cache = cacheOf(*clipping, &limit);
    ASSERT_EQ(presentationTypeOfKinds(cache->kinds()), PresentationType::file);
    ASSERT_TRUE(cache->fileURL());
    EXPECT_EQ(cache->fileURL()->path(), first);
    EXPECT_EQ(cache->fileOrFolderName(), "first.png");
    EXPECT_EQ(cache->fileURLCount(), 2u);
    // Two file URLs name the first file and count the other one: "first.png and 1 more".
    EXPECT_EQ(cache->fileOrFolderNames(), "first.png and 1 more") << "the row says there are more";
    EXPECT_EQ(cache->fileOrFolderPath(), first);
    EXPECT_FALSE(cache->isFileURLLocal());
    // 200 × 100 within 50 × 50 scales by a quarter to 50 × 25.
    EXPECT_EQ(cache->image().size(), (Size{50, 25}));
    EXPECT_TRUE(cache->shrunkImage());
    ASSERT_TRUE(cache->fileURLSource());
    // The file URL shown is taken from the first item, index 0.
    EXPECT_EQ(cache->fileURLSource()->itemIndex(), 0);
}

// Clippings of files copied in PCManFM were stored with the NUL that ends its URI list on the
// last file: the row names that file and counts every file stored.
TEST_F(DisplayCacheTest, AFileURLStoredWithTheNulOfItsListNamesItsFile) {
    using namespace std::string_literals;
    const auto storedEntry = [&](const std::string& name, bool last) {
        std::ofstream(folder / name) << name;
        // The `s` suffix keeps the NUL in the std::string; a plain "\0" literal would convert to
        // an empty string.
        const std::string url = "file://" + (folder / name) + (last ? "\0"s : ""s);
        return PasteboardContentsItemTypeAndData::pasteboardEntry("public.file-url",
                                                                  platform::Data::fromString(url));
    };
    // A single URL that ends in the NUL still resolves to its file's name and path.
    auto one = cacheOf(*clippingOf({storedEntry("report-file.txt", true)}), nullptr);
    EXPECT_EQ(one->fileOrFolderName(), "report-file.txt");
    EXPECT_EQ(one->fileOrFolderPath(), folder / "report-file.txt");

    const std::vector<std::string> names = {"a.txt", "b.txt", "big300.pdf",
                                            "c.txt", "d.txt", "report-file.txt"};
    auto six = clippingOf({storedEntry(names[0], false)});
    // Only the sixth and last entry carries the NUL, as in a stored URI list.
    for (std::size_t i = 1; i < names.size(); ++i)
        six->itemsWrapper()->appendItem(PasteboardContentsItem::createWithTypesAndData(
            {storedEntry(names[i], i + 1 == names.size())}, context()));
    six->itemsWrapper()->refreshOtherPropertiesAfterChangingItems();
    auto cache = cacheOf(*six, nullptr);
    EXPECT_EQ(cache->fileURLCount(), 6u);
    EXPECT_EQ(cache->fileOrFolderNames(), "a.txt and 5 more");
}

TEST_F(DisplayCacheTest, AFileThatIsGoneIsNamedFromTheText) {
    const std::string gone = folder / "gone.txt";
    PasteboardContentsItemTypeAndData url;
    url.setFileURL(platform::URL::fileURL(gone));
    // The file is never created, so there is no file URL, and the name and path come from the text
    // entry with "  <inaccessible>" (two spaces) added.
    auto cache = cacheOf(*clippingOf({url, textEntry(gone)}), nullptr);
    EXPECT_FALSE(cache->fileURL());
    EXPECT_EQ(cache->fileOrFolderName(), "gone.txt  <inaccessible>");
    EXPECT_EQ(cache->fileOrFolderPath(), gone + "  <inaccessible>");
    EXPECT_TRUE(cache->image().isNull());
}

// Names are shown as they are: a ":" is part of a Linux file name.
TEST_F(DisplayCacheTest, FileNamesAndPathsShowAsTheyAre) {
    // Each literal is copied into `name`, and SCOPED_TRACE labels any failure with the name that
    // caused it.
    for (const std::string name : {"report 10:30.txt", "a:b:c", ":", "back\\slash"}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        std::ofstream(path) << "text";
        PasteboardContentsItemTypeAndData url;
        url.setFileURL(platform::URL::fileURL(path));
        auto cache = cacheOf(*clippingOf({url, textEntry(path)}), nullptr);
        EXPECT_EQ(cache->fileOrFolderName(), name);
        EXPECT_EQ(cache->fileOrFolderPath(), path);
    }
}

TEST_F(DisplayCacheTest, PDFMadeAtTestTime) {
    auto clipping = clippingOf({dataEntry("com.adobe.pdf", pdfWithPages(3))});
    limit.maxImageSize = {120, 120};
    auto cache = cacheOf(*clipping, &limit);
    // A three-page PDF under a 120 × 120 limit gives a 120 × 120 thumbnail and keeps the opened
    // document, so nothing counts as shrunk.
    EXPECT_EQ(cache->pdfThumbnail().size(), (Size{120, 120}));
    ASSERT_TRUE(cache->pdfDocument());
    EXPECT_EQ(cache->pdfDocument()->pageCount(), 3);
    EXPECT_FALSE(cache->shrunk());

    limit.pdfThumbnailOnly = true;
    cache = cacheOf(*clipping, &limit);
    EXPECT_FALSE(cache->pdfThumbnail().isNull());
    EXPECT_FALSE(cache->pdfDocument());
    EXPECT_TRUE(cache->shrunk()) << "a thumbnail without its document";

    // Past the page bound the document is not opened for drawing: the PDF icon shows.
    limit.decodeLimits.maxPDFPages = 2;
    cache = cacheOf(*clipping, &limit);
    EXPECT_TRUE(samePixels(cache->pdfThumbnail(), iconOfType("com.adobe.pdf", {120, 120})));
    EXPECT_FALSE(cache->pdfDocument());
}

// A full cache keeps the document's bytes beside it, from the store or from a file of the
// disk cache, for the preview to show every page; a thumbnail keeps neither.
TEST_F(DisplayCacheTest, APDFsBytesComeWithItsDocument) {
    const platform::Data bytes = pdfWithPages(2);
    struct Case {
        const char* name;
        bool inFile, thumbnailOnly;
    } cases[] = {
        {"in the store", false, false},
        {"in a file", true, false},
        {"in the store, thumbnail only", false, true},
        {"in a file, thumbnail only", true, true},
    };
    for (const Case& c : cases) {
        auto clipping = clippingOf(
            {c.inFile ? fileEntry("com.adobe.pdf", bytes) : dataEntry("com.adobe.pdf", bytes)});
        limit.pdfThumbnailOnly = c.thumbnailOnly;
        auto cache = cacheOf(*clipping, &limit);
        EXPECT_FALSE(cache->pdfThumbnail().isNull()) << c.name;
        // The document is present exactly when the case is not thumbnail-only, whether the bytes
        // sit in the store or in a disk-cache file.
        EXPECT_EQ(cache->pdfDocument().has_value(), !c.thumbnailOnly) << c.name;
        if (c.thumbnailOnly) {
            EXPECT_FALSE(cache->pdfData()) << c.name;
        } else {
            ASSERT_TRUE(cache->pdfData()) << c.name;
            // The kept bytes equal the original PDF's in both storage cases.
            EXPECT_EQ(*cache->pdfData(), bytes) << c.name;
        }
    }
}

TEST_F(DisplayCacheTest, Link) {
    // Text that is a URL gives the link presentation, and text() is then left empty.
    auto cache = cacheOf(*clippingOf({textEntry("https://example.com/page")}), nullptr);
    ASSERT_EQ(presentationTypeOfKinds(cache->kinds()), PresentationType::link);
    ASSERT_TRUE(cache->link());
    EXPECT_EQ(plainStringOfObject(*cache->link()), "https://example.com/page");
    EXPECT_FALSE(cache->text()) << "a link row shows the link, not the text";
}

TEST_F(DisplayCacheTest, IconOnlyFillsTheIconAndNothingElse) {
    auto clipping = clippingOf({dataEntry("com.apple.icns", pngOfSize(128, 128))});
    // An icon is an image too; a clipping with the icon kind alone has only that bit.
    clipping->itemsWrapper()->setKinds(Kinds::icon);
    PasteboardContentsCache cache;
    // The cache is made directly rather than through the loader; the 128 × 128 icon data is scaled
    // to 32 × 32, which counts as shrunk.
    EXPECT_EQ(cache.readIcnsInContents(*clipping, {32, 32}).size(), (Size{32, 32}));
    EXPECT_TRUE(cache.shrunkIcns());
    // With only the icon kind set, the image and quasi-image readers leave those fields null and
    // record no source.
    cache.readImageInPO(*clipping, {32, 32}, false, {});
    cache.readQuasiImageInPO(*clipping, {32, 32}, false, {});
    EXPECT_TRUE(cache.image().isNull());
    EXPECT_TRUE(cache.quasiImage().isNull());
    EXPECT_FALSE(cache.imageSource());
}

} // namespace
