// Files attached to pasted clippings: their names, folders and contents, one file for equal
// contents, bitmap conversion, and the clean-up of folders no clipping uses any more.

#include "model/PasteboardContentsFileAttacher.h"

#include "platform/base/FileContents.h"
#include "platform/image/Image.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/UniformTypes.h"
#include "tests/foundation/FixedLocale.h"
#include "tests/model/ModelTestSupport.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

namespace {

// A PNG of 2 × 1 pixels.
const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
                      "\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00"
                      "\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04\xff\x01\x07\x00\x01\xff"
                      "\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                      70);

// Fixture with a store, a fixed locale and time zone so that dated file names come out the same
// each run, and an attacher that writes under the Attachments folder of the scratch folder.
class FileAttacherTest : public ModelTest {
protected:
    // Makes a clipping from one pasteboard item of the given type and data, with an optional name.
    // The creation date is fixed at 1,700,000,000 seconds after 1970, which the expected names
    // below show as 2023-11-14 10.13.20 PM.
    std::shared_ptr<PasteboardContents> clipping(std::string_view type, const std::string& data,
                                                 const std::optional<std::string>& name = {}) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(data), type);
        auto contents = PasteboardContents::createWithItems({item}, *opened.context);
        contents->setName(name);
        contents->setCreationDate(platform::Date::fromSecondsSince1970(1'700'000'000));
        return contents;
    }

    static platform::PasteboardItem textItem(const std::string& text) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(text), platform::kUTTypeUTF8PlainText);
        return item;
    }

    // The path the item's file URL names; empty without one.
    static std::string attachedPath(const platform::PasteboardItem& item) {
        // The attacher records its file as a file-URL entry on the item. An item without that
        // entry, or with a URL that does not parse, gives the empty string.
        auto data = item.dataForType(platform::kUTTypeFileURL);
        if (!data) return {};
        auto url = platform::URL::parse(std::string(data->view()));
        return url ? url->path() : std::string();
    }

    // Each clipping's files go into a subfolder named by its wrapper's CRC-64 in lower-case hex
    // without leading zeros. Sixteen hex digits plus the terminator fit in 17 chars.
    std::string subfolderOf(PasteboardContents& contents) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%" PRIx64, contents.itemsWrapper()->crc64());
        return attachments + "/" + hex;
    }

    static std::string contentsOf(const std::string& path) {
        auto data = platform::readFileContents(path);
        return data ? std::string(data->view()) : std::string("<none>");
    }

    FixedLocaleAndZone locale;
    // folder is a member of the base class, so it is set up before attachments and attacher are
    // built from it.
    OpenStore opened = openStore();
    std::string attachments = folder / "Attachments";
    PasteboardContentsFileAttacher attacher{platform::URL::fileURL(attachments, true)};
};

TEST_F(FileAttacherTest, TextFilesAreNamedByTheClippingOrItsFirstLine) {
    struct Case {
        std::optional<std::string> name;
        std::string text;
        std::string fileName;
    };
    // Whitespace runs in the first line fold to single spaces. An empty name with blank text falls
    // back to "Text on" plus the creation date. A name wins over the text. A slash becomes a colon
    // and a colon becomes a hyphen.
    const std::vector<Case> cases{
        {std::nullopt, "  first   line \t here\nsecond line", "first line here.txt"},
        {"", "\n \n", "Text on 2023-11-14 10.13.20 PM.txt"},
        {"Notes", "whatever", "Notes.txt"},
        {"a/../b: c", "x", "a:..:b- c.txt"},
    };
    for (const auto& row : cases) {
        auto contents = clipping(platform::kUTTypeUTF8PlainText, row.text, row.name);
        auto item = textItem(row.text);
        attacher.attachTextFileToItem(item, row.text, *contents);
        // Every file lands in the clipping's CRC subfolder and holds the text unchanged.
        EXPECT_EQ(attachedPath(item), subfolderOf(*contents) + "/" + row.fileName) << row.text;
        EXPECT_EQ(contentsOf(attachedPath(item)), row.text);
    }
}

// Linux allows 255 bytes in a file name: long first lines and names in scripts of several
// bytes a character are cut there, on a character boundary, the extension kept.
TEST_F(FileAttacherTest, LongNamesAreCutToTheFileNameLimitOnACharacterBoundary) {
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int n = 0; n < times; ++n)
            text += piece;
        return text;
    };
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::string text;
        std::string piece; // the name is made of whole pieces
    };
    const std::vector<Case> cases{
        {"100 CJK characters", std::nullopt, repeated("漢", 100), "漢"},
        {"70 emoji", std::nullopt, repeated("😀", 70), "😀"},
        {"a name of 300 characters", repeated("é", 300), "text", "é"},
        {"a name of 300 bytes", repeated("n", 300), "text", "n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto contents = clipping(platform::kUTTypeUTF8PlainText, row.text, row.name);
        auto item = textItem(row.text);
        attacher.attachTextFileToItem(item, row.text, *contents);
        const std::string path = attachedPath(item);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(contentsOf(path), row.text);
        const std::string fileName = std::filesystem::path(path).filename().string();
        // The base may use 251 bytes. For the 3-byte "漢", 83 whole characters take 249 bytes,
        // giving a 253-byte name. The name must be above 255 − 4 − 3 = 248 bytes, so the cut drops
        // less than one character.
        EXPECT_LE(fileName.size(), 255u);
        EXPECT_GT(fileName.size(), 255u - 4 - row.piece.size());
        ASSERT_TRUE(fileName.ends_with(".txt"));
        const std::string base = fileName.substr(0, fileName.size() - 4);
        // A base made of whole pieces only shows that no character was split.
        EXPECT_EQ(base.size() % row.piece.size(), 0u);
        EXPECT_EQ(base, repeated(row.piece, int(base.size() / row.piece.size())));
    }
}

// A rich text item gets an .rtf file named after the clipping and holding the item's RTF bytes as
// they were.
TEST_F(FileAttacherTest, RichTextItemsGiveRTFFiles) {
    const auto rtf = platform::writeRTF(platform::AttributedString("rich"));
    auto contents = clipping(platform::kUTTypeRTF, std::string(rtf.view()), "Rich");
    platform::PasteboardItem item;
    item.setDataForType(rtf, platform::kUTTypeRTF);

    attacher.attachTextFileToItem(item, platform::AttributedString("rich"), *contents);

    EXPECT_EQ(attachedPath(item), subfolderOf(*contents) + "/Rich.rtf");
    EXPECT_EQ(contentsOf(attachedPath(item)), std::string(rtf.view()));
}

// Both clippings have the same text and name, so they share the subfolder and the file name. The
// file is overwritten with "kept" between the two calls, so reading "kept" afterwards shows the
// second call found the file and did not write it again.
TEST_F(FileAttacherTest, EqualContentsShareOneFileThatIsWrittenOnce) {
    auto first = clipping(platform::kUTTypeUTF8PlainText, "same", "Same");
    auto second = clipping(platform::kUTTypeUTF8PlainText, "same", "Same");
    auto item = textItem("same");
    attacher.attachTextFileToItem(item, std::string("same"), *first);
    ASSERT_TRUE(platform::writeFileAtomically(attachedPath(item), "kept", nullptr));

    auto again = textItem("same");
    attacher.attachTextFileToItem(again, std::string("same"), *second);

    EXPECT_EQ(attachedPath(again), attachedPath(item));
    EXPECT_EQ(contentsOf(attachedPath(again)), "kept");
}

TEST_F(FileAttacherTest, ImageFilesTakeTheRequestedBitmapFormat) {
    struct Case {
        std::string type;
        std::string fileName; // empty: no file
        std::string magic;    // how the file begins
    };
    // An empty type gives a PNG, as the PNG type does, and the BMP type converts. "public.heic"
    // gives no file URL at all. The leading bytes check the format, and the decoded width of 2
    // checks that the pixels came through.
    const std::vector<Case> cases{
        {"", "Image on 2023-11-14 10.13.20 PM.png", "\x89PNG"},
        {std::string(platform::kUTTypePNG), "Image on 2023-11-14 10.13.20 PM.png", "\x89PNG"},
        {std::string(platform::kUTTypeBMP), "Image on 2023-11-14 10.13.20 PM.bmp", "BM"},
        {"public.heic", "", ""},
    };
    for (const auto& row : cases) {
        auto contents = clipping(platform::kUTTypePNG, png);
        // The attacher records the file URL on written, which is where the check below reads it.
        auto written = contents->itemsWrapper()->items().front()->pasteboardItemWithoutSomeTypes();
        attacher.attachImageFileOfBitmapUTI(row.type, *contents->itemsWrapper()->items().front(),
                                            *contents, written);
        if (row.fileName.empty()) {
            EXPECT_EQ(attachedPath(written), "") << row.type;
            continue;
        }
        EXPECT_EQ(attachedPath(written), subfolderOf(*contents) + "/" + row.fileName) << row.type;
        const auto file = contentsOf(attachedPath(written));
        EXPECT_EQ(file.substr(0, row.magic.size()), row.magic) << row.type;
        auto image = platform::Image::decode(platform::Data::fromString(file));
        EXPECT_EQ(image.size().width, 2) << row.type;
    }
}

TEST_F(FileAttacherTest, CleaningRemovesTheFoldersOfContentsNoLongerStored) {
    auto kept = clipping(platform::kUTTypeUTF8PlainText, "kept");
    auto item = textItem("kept");
    attacher.attachTextFileToItem(item, std::string("kept"), *kept);
    // abc123 has the form of a CRC subfolder but matches no wrapper in the context, while notes
    // does not have that form.
    const auto stale = attachments + "/abc123";
    const auto other = attachments + "/notes";
    std::filesystem::create_directories(stale);
    std::filesystem::create_directories(other);

    // kept is never saved, yet its file stays: the folders are checked against the context passed
    // in.
    attacher.cleanAttachmentFolderAgainstMOC(*opened.context);

    EXPECT_TRUE(exists(attachedPath(item)));
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(other)) << "not a contents folder";

    // removeAttachmentFolder takes away the whole Attachments folder.
    attacher.removeAttachmentFolder();
    EXPECT_FALSE(exists(attachments));
}

} // namespace
