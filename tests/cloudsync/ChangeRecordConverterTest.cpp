// The record format both ways: what a change becomes, where its data goes, and how a
// record from another machine is read, malformed ones refused.

#include "cloudsync/ChangeRecordConverter.h"

#include "foundation/data/ByteBuffer.h"
#include "foundation/files/ZipArchive.h"
#include "foundation/runtime/Error.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/URL.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace OV::Sync {
namespace {

using platform::cloud::Asset;
using platform::cloud::Record;

const std::string uuid = "0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C";

// Wraps the characters of `text` as a Bytes buffer of the same length, the payload type a Change
// carries.
std::shared_ptr<Bytes> bytesOf(const std::string& text) {
    return std::make_shared<ByteBuffer>(text.data(), text.size());
}

std::string textOf(const std::shared_ptr<Bytes>& bytes) {
    if (!bytes) return "<none>";
    return std::string(reinterpret_cast<const char*>(bytes->bytes()), bytes->length());
}

// Null data makes the change a tombstone; every other field is fixed: creator "SiteA" at count 7,
// clock {SiteA 7, SiteB 3}, physical time 1'700'000'000 and local ID "local:1".
Change dataChange(const std::string& globalID, std::shared_ptr<Bytes> data) {
    const bool isTombstone = !data;
    return Change(DataChange, "SiteA", 7, VectorClock{{"SiteA", 7}, {"SiteB", 3}}, 1'700'000'000,
                  "local:1", globalID, isTombstone, false, std::move(data));
}

class ChangeRecordConverterTest : public testing::Test {
protected:
    // Uploads into the "Upload" subfolder and drops the count of bytes sent as assets; tests that
    // check that count call recordFromChange themselves.
    std::pair<Record, std::uint64_t> recordOf(const Change& change) {
        std::uint64_t ignored = 0;
        return converter.recordFromChange(change, folder / "Upload", ignored);
    }

    ScratchFolder folder;
    ChangeRecordConverter converter;
};

TEST_F(ChangeRecordConverterTest, DataChangesGoThereAndBack) {
    const Change change = dataChange("CLIP_1f_2024", bytesOf("clipping bytes"));
    auto [record, estimate] = recordOf(change);
    EXPECT_EQ(record.type, "Changes");
    EXPECT_EQ(record.name, "CLIP_1f_2024");
    EXPECT_EQ(std::get<std::int64_t>(record.fields.at("type")), 0);
    EXPECT_EQ(std::get<std::string>(record.fields.at("creatorID")), "SiteA");
    EXPECT_EQ(std::get<std::int64_t>(record.fields.at("creatorCount")), 7);
    EXPECT_EQ(std::get<std::int64_t>(record.fields.at("physicalTime")), 1'700'000'000);
    // The last term, 14, is the length of "clipping bytes": inline data adds its size to the
    // estimate, as the inline-limit test shows.
    EXPECT_EQ(estimate, 1716 + 5 + 8 + 14u);

    // The result is nullable; the ASSERT keeps the checks below from reading through a null
    // change.
    auto back = converter.changeFromRecord(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->globalDataID(), "CLIP_1f_2024");
    EXPECT_EQ(back->creatorTime().componentID(), "SiteA");
    EXPECT_EQ(back->creatorTime().count(), 7u);
    EXPECT_EQ(back->physicalTime(), 1'700'000'000);
    EXPECT_EQ(textOf(back->serializedData()), "clipping bytes");
    EXPECT_FALSE(back->isTombstone());
    // The local ID "local:1" does not travel in the record, so the change read back has none.
    EXPECT_TRUE(back->localDataID().empty());
}

TEST_F(ChangeRecordConverterTest, TombstonesAndBaseHistoryChangesCarryNoData) {
    auto [tombstone, ignored] = recordOf(dataChange("CLIP_2_2024", nullptr));
    // The streamed operator names whichever field was wrongly present on the tombstone's record.
    for (const char* absent :
         {"serializedData", "serializedAsset", "fileAssets", "fileAssetsURLStrings", "vc"})
        EXPECT_FALSE(tombstone.fields.contains(absent)) << absent;
    // For this tombstone the result is its physical time, 1'700'000'000; for the base-history
    // record below it is 0.
    EXPECT_EQ(ChangeRecordConverter::isTombstoneRecord(tombstone), 1'700'000'000);
    EXPECT_TRUE(converter.changeFromRecord(tombstone)->isTombstone());

    // A base-history change has empty local and global IDs and no data; only its creator, count
    // and clock matter.
    Change base(BaseHistoryChange, "SiteB", 12, VectorClock{{"SiteA", 4}, {"SiteB", 12}}, 5, "", "",
                false, false, nullptr);
    auto [record, estimate] = recordOf(base);
    // With no global ID, the record is named from the creator ID and count joined by a space.
    EXPECT_EQ(record.name, "SiteB 12");
    EXPECT_EQ(std::get<std::string>(record.fields.at("vc")), "SiteA 4 SiteB 12");
    EXPECT_EQ(estimate, 1708 + 16 + 8u);
    // The creator is not stored as a field here; reading back recovers "SiteB" and 12 from the
    // record name.
    EXPECT_FALSE(record.fields.contains("creatorID"));
    EXPECT_EQ(ChangeRecordConverter::isTombstoneRecord(record), 0);
    auto back = converter.changeFromRecord(record);
    EXPECT_EQ(back->type(), BaseHistoryChange);
    EXPECT_EQ(back->creatorTime().componentID(), "SiteB");
    EXPECT_EQ(back->creatorTime().count(), 12u);
    EXPECT_EQ(description(back->vc()), "SiteA 4 SiteB 12");
    EXPECT_TRUE(back->globalDataID().empty());
}

TEST_F(ChangeRecordConverterTest, LargeDataGoesAsAFileFromTheInlineLimitOn) {
    // The estimate for this change with its data left out: with data inline the total is this plus
    // the data size.
    const std::size_t estimate = 1716 + 5 + 8;
    // Data of `limit - 1` bytes stays inline, and data of exactly `limit` bytes goes as a file, so
    // inline needs estimate plus size below maxInlineBytes.
    const std::size_t limit = ChangeRecordConverter::maxInlineBytes - estimate;
    for (const std::size_t size : {limit - 1, limit}) {
        SCOPED_TRACE(size);
        // Starts at 99 so the test can see it set to 0 when the data stays inline.
        std::uint64_t assetBytes = 99;
        auto [record, recordEstimate] = converter.recordFromChange(
            dataChange("CLIP_big", bytesOf(std::string(size, 'x'))), folder / "Upload", assetBytes);
        const bool asFile = size == limit;
        EXPECT_EQ(record.fields.contains("serializedAsset"), asFile);
        EXPECT_EQ(record.fields.contains("serializedData"), !asFile);
        EXPECT_EQ(assetBytes, asFile ? size : 0u);
        // Asset data does not count toward the record's estimate; inline data does.
        EXPECT_EQ(recordEstimate, asFile ? estimate : estimate + size);
        // Either way the full payload comes back from the record.
        EXPECT_EQ(textOf(converter.changeFromRecord(record)->serializedData()).size(), size);
    }
}

TEST_F(ChangeRecordConverterTest, FilesTravelAndFoldersTravelZipped) {
    const std::string file = folder.writeFile("image.png", "png bytes");
    std::filesystem::create_directories(folder / "Bundle.rtfd/sub");
    folder.writeFile("Bundle.rtfd/TXT.rtf", "rtf");
    folder.writeFile("Bundle.rtfd/sub/pic.tiff", "tiff");
    Change change = dataChange("CLIP_files", bytesOf("x"));
    // Three locations: an existing file, a path that does not exist, and a folder with a
    // subfolder.
    change.dataLocations() = {
        {platform::URL::fileURL(file).absoluteString(), "local:///" + uuid + "/image.png"},
        {platform::URL::fileURL(folder / "missing").absoluteString(), "local:///" + uuid + "/gone"},
        {platform::URL::fileURL(folder / "Bundle.rtfd").absoluteString(),
         "local:///" + uuid + "/Bundle.rtfd"},
    };
    auto [record, ignored] = recordOf(change);
    const auto& assets = std::get<std::vector<Asset>>(record.fields.at("fileAssets"));
    const auto& globals =
        std::get<std::vector<std::string>>(record.fields.at("fileAssetsURLStrings"));
    // The missing path is dropped, so the file and the folder give two assets.
    ASSERT_EQ(assets.size(), 2u);
    // The file goes as an asset at its own path, and its global location is kept unchanged.
    EXPECT_EQ(assets[0].path, file);
    EXPECT_EQ(globals[0], "local:///" + uuid + "/image.png");
    // A folder's global location gains "?isFolder", and its asset is a zip archive of the folder's
    // contents, unpacked below to prove both files made it.
    EXPECT_EQ(globals[1], "local:///" + uuid + "/Bundle.rtfd?isFolder");
    platform::ErrorInfo error;
    ASSERT_TRUE(OV::unzipFile(assets[1].path, folder / "unpacked", &error)) << error.description;
    EXPECT_EQ(ScratchFolder::readFile(folder / "unpacked/sub/pic.tiff"), "tiff");
    EXPECT_EQ(ScratchFolder::readFile(folder / "unpacked/TXT.rtf"), "rtf");

    auto back = converter.changeFromRecord(record);
    ASSERT_EQ(back->dataLocations().size(), 2u);
    // Read back, the folder's local location is the zip asset's own path and its global one keeps
    // the "?isFolder" mark.
    EXPECT_EQ(back->dataLocations()[1].local,
              platform::URL::fileURL(assets[1].path).absoluteString());
    EXPECT_EQ(back->dataLocations()[1].global, globals[1]);
}

TEST_F(ChangeRecordConverterTest, DownloadedFileLocationsMustBeItemsOfTheDiskCache) {
    struct Case {
        std::string location;
        bool accepted;
    };
    // Accepted: a single file name under the identifier, with or without a query, in any case of
    // the scheme. Refused: other schemes, a host, "..", deeper or missing names, a folder that is
    // no identifier, and empty text.
    const std::vector<Case> cases = {
        {"local:///" + uuid + "/image.png", true},
        {"local:///" + uuid + "/image.png?referrerOwnsParentFolder=1", true},
        {"local:///" + uuid + "/Bundle.rtfd?isFolder", true},
        {"LOCAL:///" + uuid + "/image.png", true},
        {"file:///etc/passwd", false},
        {"local:///" + uuid + "/../../.bashrc", false},
        {"local:///../" + uuid + "/x", false},
        {"local:///" + uuid + "/..", false},
        {"local:///" + uuid + "/a/b", false},
        {"local:///" + uuid, false},
        {"local://host/" + uuid + "/a", false},
        {"local:///not-a-uuid/a", false},
        {"http://example.org/" + uuid + "/a", false},
        {"local:", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(converter.acceptsGlobalLocation(c.location), c.accepted);
        // The record has no creator fields, and it is still read: those fields are optional. The
        // second location is always acceptable.
        Record record{"Changes",
                      "CLIP_1",
                      "",
                      {{"type", std::int64_t{0}},
                       {"fileAssets", std::vector<Asset>{{folder / "a1"}, {folder / "a2"}}},
                       {"fileAssetsURLStrings",
                        std::vector<std::string>{c.location, "local:///" + uuid + "/ok"}}}};
        auto change = converter.changeFromRecord(record);
        ASSERT_TRUE(change);
        // A refused location drops only its own asset and location pair; the record is still read.
        ASSERT_EQ(change->dataLocations().size(), c.accepted ? 2u : 1u);
        EXPECT_EQ(change->dataLocations().back().global, "local:///" + uuid + "/ok");
    }
}

TEST_F(ChangeRecordConverterTest, MalformedRecordsAreRefused) {
    // Builds a fresh valid record for each case, so each one sees only its own damage.
    const auto base = [] {
        return Record{"Changes",
                      "CLIP_1",
                      "tag",
                      {{"type", std::int64_t{0}},
                       {"creatorID", std::string("A")},
                       {"creatorCount", std::int64_t{3}},
                       {"physicalTime", std::int64_t{5}}}};
    };
    struct Case {
        const char* what;
        std::function<void(Record&)> damage;
    };
    // Each case changes one field to a wrong type, to a number out of range, or to text that is no
    // clock. 9223372036854775808 is one past the largest std::int64_t.
    const std::vector<Case> cases = {
        {"a clock text with a word for a count",
         [](Record& r) { r.fields["vc"] = std::string("A x"); }},
        {"a clock count the log can't hold",
         [](Record& r) { r.fields["vc"] = std::string("A 9223372036854775808"); }},
        {"a creator count the log can't hold",
         [](Record& r) { r.fields["creatorCount"] = std::int64_t{-1}; }},
        {"no type", [](Record& r) { r.fields.erase("type"); }},
        {"a negative type", [](Record& r) { r.fields["type"] = std::int64_t{-1}; }},
        {"a type too large", [](Record& r) { r.fields["type"] = std::int64_t{1} << 40; }},
        {"a type as text", [](Record& r) { r.fields["type"] = std::string("0"); }},
        {"a creator ID as number", [](Record& r) { r.fields["creatorID"] = std::int64_t{1}; }},
        {"a count as text", [](Record& r) { r.fields["creatorCount"] = std::string("3"); }},
        {"a time as double", [](Record& r) { r.fields["physicalTime"] = 5.0; }},
        {"data as text", [](Record& r) { r.fields["serializedData"] = std::string("x"); }},
        {"an asset as text", [](Record& r) { r.fields["serializedAsset"] = std::string("/x"); }},
        {"file assets as texts",
         [](Record& r) { r.fields["fileAssets"] = std::vector<std::string>{"/etc/passwd"}; }},
        {"locations as assets",
         [](Record& r) { r.fields["fileAssetsURLStrings"] = std::vector<Asset>{{"/x"}}; }},
        {"a base-history name that is no clock",
         [](Record& r) {
             // Type 1 makes the name be read as a clock, and "A many" has a word where the count
             // should be.
             r.fields["type"] = std::int64_t{1};
             r.name = "A many";
         }},
    };
    // The undamaged record is accepted, so each throw below comes from the damage alone.
    ASSERT_TRUE(converter.changeFromRecord(base()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record record = base();
        c.damage(record);
        // Malformed records throw OV::Error rather than giving a null change; null is kept for
        // records of other types.
        EXPECT_THROW(converter.changeFromRecord(record), OV::Error);
    }
    // Records of other types are no changes at all.
    EXPECT_EQ(converter.changeFromRecord(Record{"Other", "x", "", {}}), nullptr);
    // Reading a clock record on its own also refuses a negative count in its "vc" text.
    EXPECT_THROW(ChangeRecordConverter::vectorClockFromRecord(
                     Record{"VectorClock", "iCloudVectorClock", "", {{"vc", std::string("A -1")}}}),
                 OV::Error);
}

TEST_F(ChangeRecordConverterTest, AnyGlobalIDIsARecordName) {
    // Over 600 characters with a space, a slash, a newline, non-ASCII bytes, ".." and a backslash;
    // the record name keeps them all unchanged.
    const std::string odd = "LIST_" + std::string(600, 'x') + " /\n\xF0\x9F\x93\x8B..\\_2024";
    auto [record, ignored] = recordOf(dataChange(odd, bytesOf("list")));
    EXPECT_EQ(record.name, odd);
    EXPECT_EQ(converter.changeFromRecord(record)->globalDataID(), odd);
}

} // namespace
} // namespace OV::Sync
