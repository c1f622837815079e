/*
 * Tests PasteboardContentsItemTypeAndData entries: how a raw type splits into a command prefix and
 * a type, how entries survive encoding by TADsValueTransformer, which file URLs a data-in-file
 * entry may read from its cache, when saveLargeDataInTADsToFiles moves data into cache files, and
 * the kinds, checksums and equality of entries. roundTrip encodes one entry and decodes it again,
 * so a case can be checked both as built and as stored. Pasteboard types that look like the
 * data-in-file command are checked never to become such entries, both through the transformer and
 * through a save read back in another context.
 */
#include "ModelTestSupport.h"
#include "model/Kinds.h"
#include "model/TADsValueTransformer.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UUID.h"
#include "tests/support/LogCapture.h"

#include <algorithm>

using platform::Data;
using platform::URL;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

Data bytesOfSize(std::size_t size) {
    return Data(std::vector<std::uint8_t>(size, 'x'));
}

// When decoding fails, the failure is recorded and a default entry comes back, so the caller's
// comparison fails as well.
TAD roundTrip(const TAD& entry) {
    TADsValueTransformer transformer;
    auto decoded =
        transformer.decode(transformer.encode(std::make_shared<const TADs>(TADs{entry})));
    EXPECT_TRUE(decoded);
    return decoded ? static_cast<const TADs*>(decoded.get())->at(0) : TAD();
}

class TypeAndDataTest : public ModelTest {};

TEST_F(TypeAndDataTest, RawTypesSplitIntoKnownCommandsAndTypes) {
    // Only "@DATA_IN_FILE " with its trailing space is a known command; the prefix without the
    // space, any other @ word and a doubled @ are of unknown command, and the doubled @ shows as a
    // single one in the type.
    struct Case {
        std::string rawType, command, type;
        bool unknownCommand;
    } cases[] = {
        {"@DATA_IN_FILE public.png", "@DATA_IN_FILE ", "public.png", false},
        {"@DATA_IN_FILEpublic.png", "", "@DATA_IN_FILEpublic.png", true},
        {"@NEWER public.png", "", "@NEWER public.png", true},
        {"public.png", "", "public.png", false},
        {"@@DATA_IN_FILE public.png", "", "@DATA_IN_FILE public.png", true},
        {"", "", "", false},
    };
    // Each case is checked three ways: the split itself, a rebuild from rawType and rawData, and a
    // transformer round trip, the last two giving back an equal entry.
    for (const auto& c : cases) {
        auto entry = typeAndDataFromRawType(c.rawType, Data::fromString("d"));
        EXPECT_EQ(entry.command(), c.command) << c.rawType;
        EXPECT_EQ(entry.type(), c.type) << c.rawType;
        EXPECT_EQ(entry.hasUnknownCommand(), c.unknownCommand) << c.rawType;
        EXPECT_EQ(typeAndDataFromRawType(entry.rawType(), entry.rawData()), entry) << c.rawType;
        EXPECT_EQ(roundTrip(entry), entry) << c.rawType;
    }
}

TEST_F(TypeAndDataTest, ATypeFromThePasteboardNeverBecomesADataInFileEntry) {
    auto opened = openStore();
    platform::ErrorInfo error;
    // A real cache file whose URL becomes the data of pasteboard entries with command-like types.
    auto secret = opened.cache->saveData(Data::fromString("another clipping's data"), "s", &error);
    const std::string types[] = {"@DATA_IN_FILE public.png", "@DATA_IN_FILE ", "@@DATA_IN_FILE x"};
    for (const auto& type : types) {
        auto entry = TAD::pasteboardEntry(type, Data::fromString(secret->absoluteString()));
        EXPECT_EQ(entry.type(), type);
        EXPECT_TRUE(entry.hasUnknownCommand()) << "never written back to a pasteboard";
        for (const auto& stored :
             {entry, roundTrip(entry), typeAndDataFromRawType(entry.rawType(), entry.rawData())}) {
            EXPECT_FALSE(stored.isDataInFileURL()) << type;
            EXPECT_FALSE(stored.anyFileURL()) << type;
            // Every form reads back the URL text itself, never the contents of the file it names.
            EXPECT_EQ(stored.resolveData(opened.cache.get())->view(), secret->absoluteString());
        }
    }

    // Through the store and back, in another context.
    auto clipping = insertClipping(
        *opened.context,
        {TAD::pasteboardEntry(types[0], Data::fromString(secret->absoluteString()))});
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    auto other = createPrivate(opened.store);
    // A second context reads the saved clipping from the store, so the check covers what was
    // written rather than the object in memory.
    other->performAndWait([&] {
        auto copy = std::dynamic_pointer_cast<PasteboardContents>(
            objectWithLocalID(*other, clipping->localID()));
        auto entries = copy->itemsWrapper()->items().at(0)->typesAndData();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].isDataInFileURL());
        EXPECT_EQ(entries[0].type(), types[0]);
    });
}

TEST_F(TypeAndDataTest, DataInFileEntriesReadOnlyFilesOfTheirCache) {
    auto opened = openStore();
    auto outside = folder.writeFile("outside", "not the cache's");
    platform::ErrorInfo error;
    auto own = opened.cache->saveData(Data::fromString("own"), "o.txt", &error);
    // Only the cache's own file can be read; a file outside the cache, with or without a query,
    // and local URLs that climb out with .. give nothing.
    struct Case {
        std::string url;
        std::optional<std::string> data;
    } cases[] = {
        {own->absoluteString(), "own"},
        {URL::fileURL(outside).absoluteString(), std::nullopt},
        {URL::fileURL(outside).absoluteString() + "?referrerOwnsParentFolder=1", std::nullopt},
        {"local:///../outside", std::nullopt},
        {"local:///" + own->pathComponents()[1] + "/../../outside", std::nullopt},
    };
    for (const auto& c : cases) {
        TAD entry;
        // Setting a type with a URL makes a data-in-file entry that points at it.
        entry.setType("public.utf8-plain-text", *URL::parse(c.url));
        auto data = entry.resolveData(opened.cache.get());
        EXPECT_EQ(data ? std::optional(std::string(data->view())) : std::nullopt, c.data) << c.url;
        // The checksum is nonzero exactly when the data could be read.
        EXPECT_EQ(entry.crc64(opened.cache.get()) != 0, c.data.has_value()) << c.url;
    }
}

TEST_F(TypeAndDataTest, DataAbove102400BytesMovesIntoACacheFile) {
    auto opened = openStore();
    TAD atLimit = TAD::pasteboardEntry("public.utf8-plain-text", bytesOfSize(102'400));
    TAD aboveLimit = TAD::pasteboardEntry("public.utf8-plain-text", bytesOfSize(102'401));
    TAD longURL;
    longURL.setFileURL(URL::fileURL("/" + std::string(200'000, 'a')));
    // Exactly 102400 bytes stays inline, and a long file URL is not data to move, so there is
    // nothing to replace and the answer is nullopt.
    EXPECT_FALSE(saveLargeDataInTADsToFiles({atLimit, longURL}, *opened.cache));

    // Only the entry one byte over the limit moves; the others stay the same and keep their
    // places.
    auto replaced = saveLargeDataInTADsToFiles({atLimit, aboveLimit, longURL}, *opened.cache);
    ASSERT_TRUE(replaced);
    ASSERT_EQ(replaced->size(), 3u);
    EXPECT_EQ((*replaced)[0], atLimit);
    EXPECT_EQ((*replaced)[2], longURL);
    const TAD& moved = (*replaced)[1];
    ASSERT_TRUE(moved.isDataInFileURL());
    EXPECT_EQ(moved.type(), "public.utf8-plain-text");
    // The file is named by a 36-character UUID followed by .txt for this type.
    auto name = moved.dataInFileURL()->lastPathComponent();
    ASSERT_GT(name.size(), 36u);
    EXPECT_TRUE(platform::isUUIDString(name.substr(0, 36))) << name;
    EXPECT_EQ(name.substr(36), ".txt");
    EXPECT_EQ(moved.resolveData(opened.cache.get()), aboveLimit.rawData());
    // The moved entry's checksum, read through the cache, equals the checksum of the inline
    // original.
    EXPECT_EQ(moved.crc64(opened.cache.get()), aboveLimit.crc64(nullptr));
    EXPECT_FALSE(saveLargeDataInTADsToFiles(*replaced, *opened.cache)) << "never saved twice";

    // A cache rooted at a regular file cannot save: the failure is logged with the type and the
    // size, here 102401 bytes, and nothing is replaced.
    LogCapture log;
    folder.writeFile("NotAFolder", "");
    auto blocked = DiskCache::create(URL::fileURL(folder / "NotAFolder", true), "local");
    EXPECT_FALSE(saveLargeDataInTADsToFiles({aboveLimit}, *blocked));
    auto lines = log.lines();
    EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
        return line.find("Can't save public.utf8-plain-text data of 102401 bytes to file: ") !=
               std::string::npos;
    })) << testing::PrintToString(lines);
}

TEST_F(TypeAndDataTest, KindsChecksumsAndEquality) {
    struct Case {
        const char* type;
        std::uint64_t kinds;
    } cases[] = {
        {"public.utf8-plain-text", Kinds::text},
        {"public.rtf", Kinds::text},
        {"com.apple.icns", Kinds::icon},
        {"public.file-url", Kinds::fileURL},
        {"com.microsoft.DataObject", Kinds::microsoftDataObject},
        {"com.apple.webarchive", Kinds::webArchive},
        {"com.apple.flexo.proFFPasteboardUTI", Kinds::videoEditorClipData},
        {"com.quorventix.web-url", Kinds::webURL},
        {"com.adobe.pdf", Kinds::pdf},
        {"public.mpeg-4", Kinds::movie},
        {"com.apple.drawing", Kinds::drawing},
        {"public.png", 0},
        {"com.apple.pict", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TAD::pasteboardEntry(c.type, Data::fromString("1")).readKinds(), c.kinds)
            << c.type;
        // Empty data still gives kinds 64 for one of the types and 0 for all the others, while an
        // entry with no data at all has a zero checksum.
        std::uint64_t empty = std::string_view(c.type) == "com.microsoft.DataObject" ? 64 : 0;
        EXPECT_EQ(TAD::pasteboardEntry(c.type, Data()).readKinds(), empty) << c.type;
        EXPECT_EQ(TAD::pasteboardEntry(c.type, std::nullopt).crc64(nullptr), 0u);
    }
    auto pict = TAD::pasteboardEntry("com.apple.pict", Data::fromString("1"));
    // PICT data counts as a quasi-image but not an image; PNG counts as an image.
    EXPECT_TRUE(pict.isQuasiImage());
    EXPECT_FALSE(pict.isImage());
    EXPECT_TRUE(TAD::pasteboardEntry("public.png", Data::fromString("1")).isImage());

    auto digits = TAD::pasteboardEntry("public.utf8-plain-text", Data::fromString("123456789"));
    auto same = TAD::pasteboardEntry("public.text", Data::fromString("123456789"));
    // The checksum depends on the bytes alone, so two types holding the same data give the same
    // fixed value, yet readIfSameContentsAs tells the entries apart.
    EXPECT_EQ(digits.crc64(nullptr), 0xE9C6D914C4B8D9CAull);
    EXPECT_EQ(same.crc64(nullptr), digits.crc64(nullptr));
    EXPECT_FALSE(same.readIfSameContentsAs(digits));
    // An entry with no data and one with empty data of the same type count as the same contents.
    EXPECT_TRUE(TAD::pasteboardEntry("a", std::nullopt)
                    .readIfSameContentsAs(TAD::pasteboardEntry("a", Data())));
}

TEST_F(TypeAndDataTest, DamagedStoredEntriesReadAsNone) {
    TADsValueTransformer transformer;
    Data good = transformer.encode(std::make_shared<const TADs>(
        TADs{TAD::pasteboardEntry("public.png", Data::fromString("png")),
             TAD::pasteboardEntry("x", std::nullopt)}));
    // Empty input, a four-byte string, a truncated encoding and one with a trailing byte must all
    // fail to decode.
    std::vector<Data> damaged = {Data(), Data::fromString("TAD1"), good.subdata(0, good.size() - 1),
                                 Data::fromString(std::string(good.view()) + "x")};
    // This copy overwrites bytes 4 and 7 of the good encoding, and it too must fail to decode.
    std::string hugeCount(good.view());
    hugeCount[4] = '\xff';
    hugeCount[7] = '\x7f';
    damaged.push_back(Data::fromString(hugeCount));
    std::string wrongFlag(good.view());
    wrongFlag[4 + 4 + 4 + 10] = 2; // the data flag of the first entry
    damaged.push_back(Data::fromString(wrongFlag));
    for (const auto& data : damaged)
        EXPECT_FALSE(transformer.decode(data)) << data.size();
    auto decoded = transformer.decode(good);
    ASSERT_TRUE(decoded);
    // The second entry, built with no data, decodes as having no data rather than empty data.
    EXPECT_FALSE(static_cast<const TADs*>(decoded.get())->at(1).rawData());
}

} // namespace
