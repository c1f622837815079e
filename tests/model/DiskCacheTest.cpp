/*
 * Tests DiskCache, which maps URLs of its own scheme (here "local") to files under a root folder.
 * The first tests use a cache rooted at /R/Asset and exercise only URL resolution. Later ones use
 * a real scratch folder to save, acquire, release and delete items; each saved item lives in a
 * UUID-named folder, and its URL is marked by the referrerOwnsParentFolder query. The
 * PODiskCacheTest cases open stores and check that file work from deletions and written data
 * locations waits for the context's next save and acts only inside the saving store's cache.
 */
#include "ModelTestSupport.h"
#include "model/MOCEventer.h"
#include "model/ManagedObjectExtras.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UUID.h"
#include "tests/foundation/WaitUntilRemoved.h"
#include "tests/foundation/ZipMaker.h"
#include "tests/support/LogCapture.h"

#include <algorithm>

using platform::Data;
using platform::URL;

namespace {

// A fixed UUID-shaped folder name for URLs that need a valid item folder.
const std::string uuid = "0F8A3C2E-6B1D-4E57-9A0C-2D4B6E8F1A3C";

// Parses a URL and fails the current test on bad text. It then returns a file URL to / so the
// caller can go on.
URL parse(const std::string& text) {
    auto url = URL::parse(text);
    EXPECT_TRUE(url) << text;
    return url.value_or(URL::fileURL("/"));
}

// One public.png entry whose data lives in the file at cacheURL. This is the form
// releaseFilesOfTADs and getDataLocations look at.
TADs dataInFile(const URL& cacheURL) {
    PasteboardContentsItemTypeAndData entry;
    entry.setType("public.png", cacheURL);
    return {entry};
}

class DiskCacheTest : public ModelTest {
protected:
    // Only URL logic runs against this root, so /R/Asset never has to exist.
    std::shared_ptr<DiskCache> cache = DiskCache::create(URL::fileURL("/R/Asset", true), "local");
};

TEST_F(DiskCacheTest, ResolvesCacheURLsUnderItsRootKeepingTheQuery) {
    struct Case {
        const char* url;
        std::optional<std::string> resolved;
    } cases[] = {
        {"local:///A/b.png?referrerOwnsParentFolder=1",
         "file:///R/Asset/A/b.png?referrerOwnsParentFolder=1"},
        {"LOCAL:///A/b.png", "file:///R/Asset/A/b.png"},
        {"https://example.com/A/b.png?referrerOwnsParentFolder=1",
         "https://example.com/A/b.png?referrerOwnsParentFolder=1"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"local:///A/../../etc/passwd", std::nullopt},
        {"local:///A/%2E%2E/b", std::nullopt},
        {"local:///A/b%2F..%2F..%2Fc", std::nullopt},
        {"local:///", std::nullopt},
    };
    // The cache scheme matches in any letter case and keeps the query, and other schemes pass
    // through unchanged. A path that climbs with .., even percent-encoded or hidden behind an
    // encoded slash, resolves to nothing. So does a path that names only the root.
    for (const auto& c : cases) {
        auto resolved = cache->resolveLocalFileURL(parse(c.url));
        EXPECT_EQ(resolved ? std::optional(resolved->absoluteString()) : std::nullopt, c.resolved)
            << c.url;
    }
    // isLocalURL ignores letter case in the scheme and refuses file URLs.
    EXPECT_TRUE(cache->isLocalURL(parse("Local:///x")));
    EXPECT_FALSE(cache->isLocalURL(parse("file:///x")));
}

TEST_F(DiskCacheTest, OnlyAUUIDFolderAndOneNameInItAreItsOwnItems) {
    // Refused in turn: a file URL, another scheme, a host, a bare UUID folder, a .. name (plain or
    // encoded), an encoded slash, two names below the UUID, a non-UUID folder, and a climb above
    // the root.
    const std::string refused[] = {
        "file:///R/Asset/" + uuid + "/b.png?referrerOwnsParentFolder=1",
        "other:///" + uuid + "/b.png",
        "local://host/" + uuid + "/b.png",
        "local:///" + uuid,
        "local:///" + uuid + "/..",
        "local:///" + uuid + "/%2E%2E",
        "local:///" + uuid + "/a%2Fb",
        "local:///" + uuid + "/a/b",
        "local:///A/b.png",
        "local:///../" + uuid + "/b.png",
    };
    for (const auto& text : refused)
        EXPECT_FALSE(cache->cacheItemFileURL(parse(text))) << text;
    EXPECT_EQ(
        cache->cacheItemFileURL(parse("local:///" + uuid + "/b.png?referrerOwnsParentFolder=1"))
            ->absoluteString(),
        "file:///R/Asset/" + uuid + "/b.png?referrerOwnsParentFolder=1");
}

TEST_F(DiskCacheTest, SavesIntoANewReferrerOwnedFolderAndAcquiresWithoutOverwriting) {
    auto root = DiskCache::create(URL::fileURL(folder / "Asset", true), "local");
    platform::ErrorInfo error;
    // saveData makes a new UUID folder that holds the named file and returns a URL that owns that
    // folder.
    auto url = root->saveData(Data::fromString("bytes"), "x.txt", &error);
    ASSERT_TRUE(url) << error.logText();
    auto components = url->pathComponents();
    // After the leading component come the UUID folder and the file name.
    ASSERT_EQ(components.size(), 3u);
    EXPECT_TRUE(platform::isUUIDString(components[1]));
    EXPECT_EQ(components[2], "x.txt");
    EXPECT_TRUE(referrerOwnsParentFolder(*url));
    EXPECT_EQ(ScratchFolder::readFile(root->cacheItemFileURL(*url)->path()), "bytes");

    // With no name given, the file itself takes a UUID name.
    auto unnamed = root->saveData(Data::fromString(""), std::nullopt, &error);
    ASSERT_TRUE(unnamed);
    EXPECT_TRUE(platform::isUUIDString(unnamed->lastPathComponent()));
    // Names that climb, hold a slash or are empty are refused.
    for (const char* bad : {"..", "a/b", ""})
        EXPECT_FALSE(root->saveData(Data::fromString("x"), std::string(bad), &error)) << bad;

    auto source = folder.writeFile("outside.txt", "outside");
    // With this flag the source stays in place, as checked below, and the cached copy keeps the
    // source's file name.
    auto acquired =
        root->acquireExternalItemAtURL(URL::fileURL(source), true, std::nullopt, &error);
    ASSERT_TRUE(acquired) << error.logText();
    EXPECT_EQ(acquired->lastPathComponent(), "outside.txt");
    EXPECT_EQ(ScratchFolder::readFile(root->cacheItemFileURL(*acquired)->path()), "outside");
    EXPECT_TRUE(exists(source));
    // A given name of ".." is refused here as well.
    EXPECT_FALSE(
        root->acquireExternalItemAtURL(URL::fileURL(source), true, std::string(".."), &error));
}

TEST_F(DiskCacheTest, DeletesOnlyReferrerOwnedFoldersOfItsOwnItems) {
    auto root = DiskCache::create(URL::fileURL(folder / "Asset", true), "local");
    platform::ErrorInfo error;
    auto owned = root->saveData(Data::fromString("a"), "a.txt", &error);
    auto folderOfOwned =
        std::filesystem::path(root->cacheItemFileURL(*owned)->path()).parent_path();

    // A victim outside the cache, and one inside it that is not a UUID folder.
    folder.writeFile("victim.txt", "keep");
    std::filesystem::create_directories(folder / "Asset/Keep");
    // Each URL claims folder ownership but is refused: a file outside the cache, another scheme, a
    // folder that is not a UUID, a climb out of a UUID folder, or an owned item whose ownership
    // query was removed.
    const std::string refused[] = {
        URL::fileURL(folder / "victim.txt").absoluteString() + "?referrerOwnsParentFolder=1",
        "https://example.com/" + uuid + "/x?referrerOwnsParentFolder=1",
        "local:///Keep/x?referrerOwnsParentFolder=1",
        "local:///" + uuid + "/../../victim.txt?referrerOwnsParentFolder=1",
        URLWithoutReferrerOwningParentFolder(*owned).absoluteString(),
    };
    for (const auto& text : refused)
        EXPECT_FALSE(root->deleteReferrerOwnedParentFolderOfURL(parse(text))) << text;
    // None of the refused calls touched the file outside, the non-UUID folder or the owned folder.
    EXPECT_TRUE(exists(folder / "victim.txt"));
    EXPECT_TRUE(exists(folder / "Asset/Keep"));
    EXPECT_TRUE(exists(folderOfOwned));

    EXPECT_TRUE(root->deleteReferrerOwnedParentFolderOfURL(*owned));
    // Removal may finish after the call returns, so the test waits for the folder to go.
    EXPECT_TRUE(waitUntilRemoved(folderOfOwned));
}

TEST_F(DiskCacheTest, ReleasingKeepsFilesAndFoldersThatKeptEntriesStillUse) {
    auto root = DiskCache::create(URL::fileURL(folder / "Asset", true), "local");
    platform::ErrorInfo error;
    auto shared = root->saveData(Data::fromString("s"), "s.png", &error);
    auto sharedFile = root->cacheItemFileURL(*shared)->path();
    // A second file in the same folder, as a replaced entry leaves it.
    auto sibling =
        parse("local:///" + shared->pathComponents()[1] + "/t.png?referrerOwnsParentFolder=1");
    auto siblingFile = root->cacheItemFileURL(sibling)->path();
    // writeFile takes a path relative to the scratch folder, and this places t.png beside s.png in
    // the same UUID folder.
    folder.writeFile("Asset/" + shared->pathComponents()[1] + "/t.png", "t");
    auto alone = root->saveData(Data::fromString("a"), "a.png", &error);
    auto aloneFolder = std::filesystem::path(root->cacheItemFileURL(*alone)->path()).parent_path();

    std::vector<DiskCache::Deletion> deferred;
    // Collects deletions instead of running them, so the test can see that nothing happens until
    // they run.
    auto defer = [&](DiskCache::Deletion deletion) { deferred.push_back(std::move(deletion)); };
    // The released entry is also in the kept list, so its file is still used.
    root->releaseFilesOfTADs(dataInFile(*shared), dataInFile(*shared), defer);
    EXPECT_TRUE(deferred.empty()) << "a file a kept entry uses is never deleted";

    PasteboardContentsItemTypeAndData foreign;
    foreign.setFileURL(
        parse(URL::fileURL(folder / "victim").absoluteString() + "?referrerOwnsParentFolder=1"));
    // Releasing a file URL outside the cache gives no deletion, even with the ownership query.
    root->releaseFilesOfTADs({foreign}, {}, defer);
    EXPECT_TRUE(deferred.empty()) << "a file URL never releases anything";

    TADs both = dataInFile(sibling);
    both.push_back(dataInFile(*alone).front());
    // The sibling shares its folder with the kept file, so only the sibling file goes. The alone
    // item's folder has no kept user and goes whole. That makes two deletions.
    root->releaseFilesOfTADs(both, dataInFile(*shared), defer);
    ASSERT_EQ(deferred.size(), 2u);
    EXPECT_TRUE(exists(siblingFile)) << "nothing happens before the deferral runs";
    for (auto& deletion : deferred)
        deletion();
    EXPECT_TRUE(waitUntilRemoved(siblingFile));
    EXPECT_TRUE(waitUntilRemoved(aloneFolder.string()));
    // The kept file in the shared folder survives both deletions.
    EXPECT_TRUE(exists(sharedFile));
}

TEST_F(DiskCacheTest, ReferrerQueryItemsAreReadAndRemoved) {
    struct Case {
        const char* url;
        bool owns;
        const char* without;
    } cases[] = {
        {"local:///A/b?referrerOwnsParentFolder=1", true, "local:///A/b"},
        {"local:///A/b?x=2&referrerOwnsParentFolder=1", true, "local:///A/b?x=2"},
        {"local:///A/b?referrerOwnsParentFolder=0", false, "local:///A/b"},
        {"local:///A/b?x=2", false, "local:///A/b?x=2"},
        {"local:///A/b", false, "local:///A/b"},
    };
    // Only the value 1 counts as owning. Removing the item drops it whatever its value and keeps
    // any other query items.
    for (const auto& c : cases) {
        EXPECT_EQ(referrerOwnsParentFolder(parse(c.url)), c.owns) << c.url;
        EXPECT_EQ(URLWithoutReferrerOwningParentFolder(parse(c.url)).absoluteString(), c.without);
    }
}

class PODiskCacheTest : public ModelTest {};

TEST_F(PODiskCacheTest, DeletedItemsLoseTheirFilesAfterTheSaveAndNotAfterAReset) {
    auto opened = openStore();
    auto& context = *opened.context;
    platform::ErrorInfo error;
    auto kept = opened.cache->saveData(Data::fromString("k"), "k.png", &error);
    auto dropped = opened.cache->saveData(Data::fromString("d"), "d.png", &error);
    auto keptFolder =
        std::filesystem::path(opened.cache->cacheItemFileURL(*kept)->path()).parent_path();
    auto droppedFolder =
        std::filesystem::path(opened.cache->cacheItemFileURL(*dropped)->path()).parent_path();
    auto first = insertClipping(context, dataInFile(*kept));
    auto second = insertClipping(context, dataInFile(*dropped));
    ASSERT_FALSE(saveOrError(context, "test"));

    context.deleteObject(first);
    // The reset undoes the pending deletion of first, so the save that follows removes no files.
    resetAll(context);
    ASSERT_FALSE(saveOrError(context, "test"));
    EXPECT_TRUE(exists(keptFolder)) << "a reset drops the deletion";

    // After the reset the second clipping is fetched again by its local ID before it is deleted.
    auto clipping = std::dynamic_pointer_cast<PasteboardContents>(
        objectWithLocalID(context, second->localID()));
    ASSERT_TRUE(clipping);
    context.deleteObject(clipping);
    // Deleting schedules one action to run after the next save. The folder stays until that save.
    EXPECT_EQ(eventer(context)->oneTimeDidSaveActionCount(), 1u);
    EXPECT_TRUE(exists(droppedFolder));
    ASSERT_FALSE(saveOrError(context, "test"));
    EXPECT_TRUE(waitUntilRemoved(droppedFolder));
    EXPECT_TRUE(exists(keptFolder));
}

TEST_F(PODiskCacheTest, DeletedClippingsLoseTheirOwnFolderAfterTheSave) {
    auto opened = openStore();
    auto clipping = insertClipping(*opened.context);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    // folderURL gives the clipping's own folder. The test creates it with a file inside so the
    // save has something to remove.
    auto own = folderURL(*clipping);
    ASSERT_TRUE(own);
    std::filesystem::create_directories(own->path());
    // writeFile takes a path relative to the scratch folder, so the scratch prefix and its slash
    // are cut off.
    folder.writeFile(own->path().substr(folder.path().size() + 1) + "/preview", "p");

    opened.context->deleteObject(clipping);
    EXPECT_TRUE(exists(own->path()));
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    EXPECT_TRUE(waitUntilRemoved(own->path()));
}

TEST_F(PODiskCacheTest, ACacheActsOnlyOnObjectsOfItsOwnStore) {
    auto a = openStore("A");
    auto b = openStore("B");
    platform::ErrorInfo error;
    auto inA = a.cache->saveData(Data::fromString("a"), "x.png", &error);
    // The same cache URL names a folder in each cache.
    auto folderA = std::filesystem::path(a.cache->cacheItemFileURL(*inA)->path()).parent_path();
    auto folderB = std::filesystem::path(b.cache->cacheItemFileURL(*inA)->path()).parent_path();
    std::filesystem::create_directories(folderB);
    // B's cache root is B-Asset in the scratch folder, so this puts x.png into folderB.
    folder.writeFile("B-Asset/" + folderB.filename().string() + "/x.png", "b");

    // The clipping in B refers to A's URL, which B's cache resolves to folderB. Deleting it
    // therefore removes folderB and leaves folderA alone.
    auto clipping = insertClipping(*b.context, dataInFile(*inA));
    ASSERT_FALSE(saveOrError(*b.context, "test"));
    b.context->deleteObject(clipping);
    EXPECT_EQ(eventer(*b.context)->oneTimeDidSaveActionCount(), 1u) << "B's cache alone acts";
    ASSERT_FALSE(saveOrError(*b.context, "test"));
    EXPECT_TRUE(waitUntilRemoved(folderB));
    EXPECT_TRUE(exists(folderA));

    DiskCache::DataLocations locations;
    // A lists nothing for a clipping of B's store, while B lists its one file.
    a.cache->getDataLocations(locations, *insertClipping(*b.context, dataInFile(*inA)));
    EXPECT_TRUE(locations.empty()) << "A lists no files of B's clippings";
    b.cache->getDataLocations(locations, *insertClipping(*b.context, dataInFile(*inA)));
    ASSERT_EQ(locations.size(), 1u);
    // The second member of a location is the clipping's cache URL as text.
    EXPECT_EQ(locations[0].second, inA->absoluteString());
}

TEST_F(PODiskCacheTest, DataLocationsAreCopiedIntoTheOtherCacheAfterItsNextSave) {
    auto a = openStore("A");
    auto b = openStore("B");
    platform::ErrorInfo error;
    auto url = a.cache->saveData(Data::fromString("payload"), "x.png", &error);
    auto clipping = insertClipping(*a.context, dataInFile(*url));
    DiskCache::DataLocations locations;
    a.cache->getDataLocations(locations, *clipping);
    // This added location's destination climbs out of the cache. It gets no copy action, so only
    // one action is counted in all.
    locations.emplace_back(locations[0].first, "local:///../escape/x.png");
    b.cache->writeDataLocations(locations, *b.context);
    EXPECT_EQ(eventer(*b.context)->oneTimeDidSaveActionCount(), 1u) << "no copy out of the cache";
    // The copy lands at the same cache URL under B's root.
    auto target = b.cache->cacheItemFileURL(*url)->path();
    EXPECT_FALSE(exists(target));
    // Inserting a clipping gives the context a change to save, and the copy runs after that save.
    insertClipping(*b.context);
    ASSERT_FALSE(saveOrError(*b.context, "test"));
    EXPECT_EQ(ScratchFolder::readFile(target), "payload");
}

TEST_F(PODiskCacheTest, FolderLocationsAreUnzippedIntoPlaceAfterTheNextSave) {
    auto b = openStore("B");
    ASSERT_TRUE(ZipMaker().file("a.txt", "a").file("sub/b.txt", "b").write(folder / "Folder.zip"));
    folder.writeFile("Broken.zip", "not an archive");
    const std::string otherUUID = "1B2C3D4E-5F60-4718-293A-4B5C6D7E8F90";
    // Both destinations are made beforehand with a file each, so the test shows whether the unzip
    // replaces them or leaves them alone.
    const auto unzipped = b.cache->cacheItemFileURL(parse("local:///" + uuid + "/Folder"))->path();
    const auto kept = b.cache->cacheItemFileURL(parse("local:///" + otherUUID + "/Broken"))->path();
    std::filesystem::create_directories(unzipped);
    folder.writeFile(unzipped.substr(folder.path().size() + 1) + "/stale.txt", "stale");
    std::filesystem::create_directories(kept);
    folder.writeFile(kept.substr(folder.path().size() + 1) + "/keep.txt", "keep");

    const auto brokenSource = URL::fileURL(folder / "Broken.zip").absoluteString();
    // ?isFolder=1 marks the destination as a folder to unzip into.
    const std::string brokenDestination = "local:///" + otherUUID + "/Broken?isFolder=1";
    b.cache->writeDataLocations({{URL::fileURL(folder / "Folder.zip").absoluteString(),
                                  "local:///" + uuid + "/Folder?isFolder=1"},
                                 {brokenSource, brokenDestination}},
                                *b.context);
    EXPECT_TRUE(exists(unzipped + "/stale.txt")) << "nothing happens before the save";

    LogCapture log;
    insertClipping(*b.context);
    ASSERT_FALSE(saveOrError(*b.context, "test"));
    EXPECT_EQ(ScratchFolder::readFile(unzipped + "/a.txt"), "a");
    EXPECT_EQ(ScratchFolder::readFile(unzipped + "/sub/b.txt"), "b");
    EXPECT_FALSE(exists(unzipped + "/stale.txt")) << "the old folder is replaced";
    // The broken archive leaves its destination folder as it was.
    EXPECT_EQ(ScratchFolder::readFile(kept + "/keep.txt"), "keep");
    // The logged error names the source and the destination as a file URL with its query. The
    // cause text after the colon is not matched.
    const std::string expected = "Error unzipping '" + brokenSource + "' to '" +
                                 URL::fileURL(kept).absoluteString() + "?isFolder=1': ";
    auto lines = log.lines();
    EXPECT_TRUE(std::ranges::any_of(
        lines, [&](const std::string& line) { return line.find(expected) != std::string::npos; }))
        << expected << "\n"
        << testing::PrintToString(lines);
}

} // namespace
