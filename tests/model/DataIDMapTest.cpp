#include "model/DataIDMap.h"

#include "ModelTestSupport.h"
#include "foundation/Error.h"

#include <map>

namespace {

class MapOf : public OV::Sync::DataIDMap {
public:
    std::string localIDFromGlobalID(const std::string& globalID) override {
        if (globalID == "broken") throw OV::Error("Error in mapping global data ID 'broken'", 1);
        auto found = locals.find(globalID);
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
    map.locals = {{"LIST_Work", list->localID()}, {"CLIP_1", gone->localID()}, {"odd", "text"}};
    opened.context->deleteObject(gone);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));

    EXPECT_EQ(objectWithGlobalDataID("LIST_Work", map, *opened.context), list);
    for (const char* unknown : {"CLIP_1", "odd", "LIST_Home"})
        EXPECT_FALSE(objectWithGlobalDataID(unknown, map, *opened.context)) << unknown;
    EXPECT_THROW(objectWithGlobalDataID("broken", map, *opened.context), OV::Error);
}

} // namespace
