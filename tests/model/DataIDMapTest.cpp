/*
 * Tests two ways of naming stored objects. objectWithGlobalDataID finds a live object by going
 * through a DataIDMap's local ID. A small map subclass answers from a plain std::map and throws
 * for one ID, so one test covers a found object, a deleted one, a non-ID, a missing entry and a
 * failing mapping. deriveGlobalIDFromPasteboardObject builds IDs from each object's data, and the
 * other test checks its format for clippings, lists and apps.
 */
#include "model/DataIDMap.h"

#include "ModelTestSupport.h"
#include "foundation/runtime/Error.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardObjectGlobalID.h"

#include <map>

namespace {

// Map for the test: local IDs come from `locals`, and every global ID it is asked for from a local
// ID is empty.
class MapOf : public OV::Sync::DataIDMap {
public:
    std::string localIDFromGlobalID(const std::string& globalID) override {
        // Throws for "broken", so the test can see that a mapping error reaches the caller instead
        // of being read as a missing object.
        if (globalID == "broken") throw OV::Error("Error in mapping global data ID 'broken'", 1);
        auto found = locals.find(globalID);
        // An unknown global ID gives an empty local ID.
        return found == locals.end() ? std::string() : found->second;
    }
    std::string globalIDFromLocalID(const std::string&) override { return {}; }
    std::map<std::string, std::string> locals;
};

class DataIDMapTest : public ModelTest {};

TEST_F(DataIDMapTest, GlobalIDsLeadToLiveObjectsThroughTheirLocalIDs) {
    auto opened = openStore();
    auto list = opened.context->insert<PasteboardContentsList>(PasteboardContentsList::entityName);
    list->setName("Work");
    list->setCreationDate(platform::Date::now());
    auto gone = insertClipping(*opened.context);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    MapOf map;
    // Local IDs are read after the first save. The clipping's entry stays in the map after the
    // clipping is deleted, and "odd" maps to text that is no local ID, so both must lead to no
    // object.
    map.locals = {{"LIST_Work", list->localID()}, {"CLIP_1", gone->localID()}, {"odd", "text"}};
    opened.context->deleteObject(gone);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));

    EXPECT_EQ(objectWithGlobalDataID("LIST_Work", map, *opened.context), list);
    // CLIP_1 names a deleted object, odd names text that is no local ID, and LIST_Home has no
    // entry; each gives no object.
    for (const char* unknown : {"CLIP_1", "odd", "LIST_Home"})
        EXPECT_FALSE(objectWithGlobalDataID(unknown, map, *opened.context)) << unknown;
    EXPECT_THROW(objectWithGlobalDataID("broken", map, *opened.context), OV::Error);
}

} // namespace

namespace {

class GlobalIDTest : public ModelTest {};

TEST_F(GlobalIDTest, StoredObjectsNameThemselvesByTheirData) {
    auto opened = openStore();
    auto& context = *opened.context;
    auto clipping = insertClipping(context);
    // The CRC appears in hex without leading zeros: 0x00ab12cd34ef5678 becomes ab12cd34ef5678 in
    // the ID.
    clipping->itemsWrapper()->setCrc64(0x00ab12cd34ef5678);
    // The ID drops the .75 fraction and prints the date in UTC with a +0000 offset.
    clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'714'557'600.75));
    auto list = PasteboardContentsList::createWithName("Work", {}, context);
    list->setCreationDate(platform::Date::fromSecondsSince1970(0));
    auto preview = PasteboardContentsApp::createWithName("Preview", std::nullopt, {}, context);
    auto files = PasteboardContentsApp::createWithName("Files", "org.gnome.Nautilus", {}, context);
    EXPECT_EQ(deriveGlobalIDFromPasteboardObject(*clipping),
              "CLIP_ab12cd34ef5678_2024-05-01 10:00:00 +0000");
    EXPECT_EQ(deriveGlobalIDFromPasteboardObject(*list), "LIST_Work_1970-01-01 00:00:00 +0000");
    // An app with no bundle ID is named by its name, and one with a bundle ID by that bundle ID.
    EXPECT_EQ(deriveGlobalIDFromPasteboardObject(*preview), "APP_Preview");
    EXPECT_EQ(deriveGlobalIDFromPasteboardObject(*files), "APP_org.gnome.Nautilus");
    // A list's ID follows its current name, so renaming the list changes the ID.
    list->setName("Play");
    EXPECT_EQ(deriveGlobalIDFromPasteboardObject(*list), "LIST_Play_1970-01-01 00:00:00 +0000");
}

} // namespace
