/*
 * Checks the helpers that work on stored objects. They report which keys of an object have unsaved
 * changes, and they find the disk cache and folder of the object's store. They split a save's
 * report into inserted, updated and deleted sets while leaving some objects out, and they turn
 * object IDs back into the objects still stored in another context. Each test opens a fresh store
 * through openStore and saves once before changing anything, so every change is measured against a
 * saved state.
 */
#include "model/ManagedObjectExtras.h"

#include "ModelTestSupport.h"
#include "model/DiskCache.h"

#include <algorithm>

namespace {

class ManagedObjectExtrasTest : public ModelTest {};

// The clipping is saved first, so it starts with no pending changes. Setting useCount then marks
// only that key, which is why a key list without it, or an empty list, still gives false.
TEST_F(ManagedObjectExtrasTest, ChangesInAnyOfKeysSeeOnlyTheNamedKeys) {
    auto opened = openStore();
    auto clipping = insertClipping(*opened.context);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    EXPECT_FALSE(hasChangesInAnyOfKeys(*clipping, {"name", "desc"}));
    clipping->setUseCount(3);
    EXPECT_FALSE(hasChangesInAnyOfKeys(*clipping, {"name", "desc"}));
    EXPECT_FALSE(hasChangesInAnyOfKeys(*clipping, {}));
    EXPECT_TRUE(hasChangesInAnyOfKeys(*clipping, {"name", "useCount"}));
    clipping->setList(
        opened.context->insert<PasteboardContentsList>(PasteboardContentsList::entityName));
    // A changed relationship counts as a changed key just as an attribute does.
    EXPECT_TRUE(hasChangesInAnyOfKeys(*clipping, {"list"}));
    // reset discards the context's objects, so the clipping held here no longer lives in a context
    // and has no changes to report.
    opened.context->reset();
    EXPECT_FALSE(hasChangesInAnyOfKeys(*clipping, {"useCount"})) << "a dead object has none";
}

TEST_F(ManagedObjectExtrasTest, ObjectsReachTheDiskCacheOfTheirStoreWhileAlive) {
    auto opened = openStore();
    auto clipping = insertClipping(*opened.context);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    // The cache is found through the object's store: it is the one openStore attached with
    // setDiskCache.
    EXPECT_EQ(diskCache(*clipping), opened.cache);
    EXPECT_EQ(folderURL(*clipping)->path(), opened.cache->rootFolderURL().path() + "/" +
                                                DiskCache::folderNameForObject(*clipping));
    // The folder name is joined straight onto the cache root, so it must be one path component
    // with no slash.
    EXPECT_EQ(DiskCache::folderNameForObject(*clipping).find('/'), std::string::npos);

    // A store opened in memory has no disk cache attached, so a clipping inserted into it finds
    // none.
    auto memory =
        platform::store::Context::create(platform::store::Store::openInMemory(pasteboardModel()),
                                         platform::store::ConcurrencyType::mainQueue);
    EXPECT_FALSE(diskCache(*insertClipping(*memory))) << "a store without a cache";
    // Once the deletion is saved, the object no longer reaches a store, so the cache and the
    // folder both come back empty.
    opened.context->deleteObject(clipping);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    EXPECT_FALSE(diskCache(*clipping));
    EXPECT_FALSE(folderURL(*clipping));
}

TEST_F(ManagedObjectExtrasTest, NotificationsSplitIntoKindsWithoutIgnoredObjects) {
    auto opened = openStore();
    auto& context = *opened.context;
    auto kept = insertClipping(context);
    auto changed = insertClipping(context);
    auto gone = insertClipping(context);
    ASSERT_FALSE(saveOrError(context, "test"));

    // Filled by the did-save observer with the report of the second save only. The observer is
    // added after the first save, so the three setup clippings do not appear as inserted.
    platform::store::ObjectChanges saved;
    auto token = context.addDidSaveObserver(
        [&](const platform::store::ObjectChanges& changes) { saved = changes; });
    auto added = insertClipping(context);
    changed->setName("renamed");
    context.deleteObject(gone);
    ASSERT_FALSE(saveOrError(context, "test"));

    // These three output sets are reused by every call below, so each call must replace their
    // contents rather than add to them, as the later emptiness checks show.
    ObjectSet inserted, updated, deleted;
    ASSERT_TRUE(changesInNotification(saved, &inserted, &updated, &deleted, {}));
    EXPECT_TRUE(inserted.contains(added));
    EXPECT_TRUE(updated.contains(changed));
    EXPECT_TRUE(deleted.contains(gone));
    EXPECT_FALSE(updated.contains(kept));

    // Ignoring some: they are left out, the others stay.
    ObjectSet ignored{changed, gone};
    ASSERT_TRUE(changesInNotification(saved, &inserted, &updated, &deleted, ignored));
    EXPECT_TRUE(updated.empty());
    EXPECT_FALSE(deleted.contains(gone));

    // Ignoring everything the save touched: false, with three empty sets.
    for (const auto& list : {saved.inserted, saved.updated, saved.deleted})
        ignored.insert(list.begin(), list.end());
    EXPECT_FALSE(changesInNotification(saved, &inserted, &updated, &deleted, ignored));
    EXPECT_TRUE(inserted.empty() && updated.empty() && deleted.empty());

    // Nothing in the report: false, and the sets are not touched.
    inserted = {kept};
    // With an empty report the call returns false before writing, so inserted keeps the one object
    // put there just above.
    EXPECT_FALSE(changesInNotification({}, &inserted, &updated, &deleted, {}));
    EXPECT_EQ(inserted.size(), 1u);

    // Each kind of change becomes a list of URIs in the report's own order, so the first inserted
    // URI is the local ID of the first inserted object.
    auto uris = objectURIsForDidSaveNotification(saved);
    // A clipping comes with its wrapper and item: three objects each way.
    ASSERT_EQ(uris[insertedObjectsKey].size(), 3u);
    EXPECT_EQ(uris[insertedObjectsKey][0].absoluteString(), saved.inserted[0]->localID());
    EXPECT_TRUE(std::ranges::any_of(uris[deletedObjectsKey], [&](const platform::URL& uri) {
        return uri.absoluteString() == gone->localID();
    }));
    EXPECT_EQ(uris[updatedObjectsKey].size(), saved.updated.size());
    EXPECT_TRUE(objectURIsForDidSaveNotification({}).empty());
}

TEST_F(ManagedObjectExtrasTest, ObjectIDsLeadBackToTheObjectsThatStillExist) {
    auto opened = openStore();
    auto& context = *opened.context;
    std::vector<std::shared_ptr<platform::store::ManagedObject>> objects{
        insertClipping(context), insertClipping(context), insertClipping(context)};
    ASSERT_FALSE(saveOrError(context, "test"));
    // IDs are taken while all three objects exist. The middle one is then deleted and saved, so
    // the lookup finds two objects, in the order of the IDs, with the missing one skipped.
    auto ids = objectIDsOfObjects(objects);
    context.deleteObject(objects[1]);
    ASSERT_FALSE(saveOrError(context, "test"));
    auto other = createPrivate(opened.store);
    // The private context's objects are only used inside performAndWait, on that context's queue.
    other->performAndWait([&] {
        auto found = existingObjectsWithIDs(ids, *other);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0]->objectID(), ids[0]);
        EXPECT_EQ(found[1]->objectID(), ids[2]);
    });
}

} // namespace
