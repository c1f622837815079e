/*
 * Tests TADsReplacer and the helpers that rewrite a clipping's type-and-data entries, chiefly
 * moving data larger than maxBytesOfDataInStore into files of the store's disk cache. replaceTADs
 * takes a function that maps an item's entries to an optional replacement, the clipping, and a
 * completion that says whether anything was replaced. The fixture's run starts that work and
 * drives the main loop until the completion arrives. The tests cover a move that keeps the
 * checksum and leaves nothing unsaved, a failed save on a full disk, empty and no-op replacements,
 * a clipping deleted halfway, the list-mapping helpers, and data sources handing out a file URL.
 */
#include "model/TADsReplacer.h"

#include "DiskFullVFS.h"
#include "ModelTestSupport.h"
#include "model/PODataSource.h"
#include "tests/foundation/WaitUntilRemoved.h"

#include <future>

using platform::Data;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

class TADsReplacerTest : public OpenStoreTest {
protected:
    // A saved clipping whose one item holds the entries as they are (large data inline).
    std::shared_ptr<PasteboardContents> storedClipping(TADs entries) {
        auto clipping = insertClipping(*opened.context, std::move(entries));
        EXPECT_FALSE(saveOrError(*opened.context, "test"));
        return clipping;
    }

    // Runs the replacement and the main-queue work it posts until it completes. The
    // completion may come on a background queue (when nothing was replaced): the answer
    // hops to the main loop, where the test reads it.
    std::optional<bool> run(const std::function<void(std::function<void(bool)>)>& start) {
        // Shared ownership keeps the slot alive for a completion that arrives after run has
        // stopped waiting.
        auto result = std::make_shared<std::optional<bool>>();
        // The loop is captured by value for the same reason, and posting keeps the write on the
        // main loop, where runUntil's predicate reads it.
        start([mainLoop = loop, result](bool replaced) {
            mainLoop->post([result, replaced] { *result = replaced; });
        });
        EXPECT_TRUE(loop->runUntil([&] { return result->has_value(); })) << "never completed";
        return *result;
    }

    // What is in the cache folder besides the folder of `kept` (an entry's file, if any),
    // once background deletions are over. The kept folder is never waited for: it stays.
    std::vector<std::string> strayCacheFolders(const std::optional<TAD>& kept = std::nullopt) {
        // An empty keptFolder matches no directory entry, so with no kept entry, or one without a
        // cache file, every folder is checked.
        std::string keptFolder;
        if (kept)
            if (auto url = kept->anyFileURL())
                if (auto file = opened.cache->cacheItemFileURL(*url))
                    keptFolder = std::filesystem::path(file->path()).parent_path();
        std::vector<std::string> left;
        // Only folders still present after waitUntilRemoved gives up are reported.
        for (const auto& entry : std::filesystem::directory_iterator(folder / "Pasteboard-Asset"))
            if (entry.path() != keptFolder && !waitUntilRemoved(entry.path()))
                left.push_back(entry.path().filename());
        return left;
    }

    // One byte over the limit, so this data is due to move into a file.
    const std::string large = std::string(maxBytesOfDataInStore + 1, 'L');
};

TEST_F(TADsReplacerTest, LargeDataMovesIntoACacheFile) {
    auto clipping =
        storedClipping({entryOf("public.utf8-plain-text", large), entryOf("public.html", "<p>")});
    // The checksum taken now must be the same after the move, since only where the data is kept
    // changes.
    auto crc = clipping->itemsWrapper()->computeCRC64();
    EXPECT_EQ(run([&](auto done) { replaceLargeDataOfContents(clipping, done); }), true);
    auto entries = clipping->itemsWrapper()->items().front()->typesAndData();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].isDataInFileURL());
    EXPECT_EQ(entries[0].resolveData(opened.cache.get()), Data::fromString(large));
    EXPECT_FALSE(entries[1].isDataInFileURL());
    EXPECT_EQ(clipping->itemsWrapper()->crc64(), crc);
    // The replacement is saved as well, so the context has no pending changes afterwards.
    EXPECT_FALSE(opened.context->hasChanges());
    // The only cache folder left is the one holding the moved entry's file.
    EXPECT_EQ(strayCacheFolders(entries[0]), std::vector<std::string>{});

    EXPECT_EQ(run([&](auto done) { replaceLargeDataOfContents(clipping, done); }), false)
        << "nothing large is left";
}

TEST_F(TADsReplacerTest, AFailedSaveLeavesNoFileAndNoEntryOfAMissingFile) {
    DiskFullVFS vfs;
    auto reopened = openStore("Full");
    auto clipping = insertClipping(*reopened.context, {entryOf("public.utf8-plain-text", large)});
    ASSERT_FALSE(saveOrError(*reopened.context, "test"));
    // The disk fills only after the clipping has been saved, so it is the replacement's own save
    // that fails.
    vfs.full = true;
    EXPECT_EQ(run([&](auto done) { replaceLargeDataOfContents(clipping, done); }), false);
    auto entries = clipping->itemsWrapper()->items().front()->typesAndData();
    EXPECT_FALSE(entries[0].isDataInFileURL()) << "the old entry is back";
    // Any file the failed attempt wrote must be deleted, possibly in the background, so each one
    // is waited for.
    for (const auto& item : std::filesystem::directory_iterator(folder / "Full-Asset"))
        EXPECT_TRUE(waitUntilRemoved(item.path())) << item.path();
    // Once there is space again, the clipping saves and still reads back the large text held
    // inline.
    vfs.full = false;
    ASSERT_FALSE(saveOrError(*reopened.context, "test"));
    EXPECT_EQ(clipping->itemsWrapper()->items().front()->readString(), large);
}

TEST_F(TADsReplacerTest, NothingToDo) {
    auto clipping = storedClipping({entryOf("public.utf8-plain-text", "small")});
    TADsReplacer none;
    // With every item refused, the mapping function is never called and the answer is false.
    none.shouldReplaceTADsInItem = [](PasteboardContentsItem&) { return false; };
    bool ran = false;
    EXPECT_EQ(run([&](auto done) {
                  none.replaceTADs(
                      [&](const TADs&) {
                          ran = true;
                          return std::optional<TADs>();
                      },
                      clipping, done);
              }),
              false);
    EXPECT_FALSE(ran);
    // A default replacer does visit the item, but a mapping that answers nullopt means no change:
    // again false, with nothing unsaved.
    TADsReplacer unchanged;
    EXPECT_EQ(run([&](auto done) {
                  unchanged.replaceTADs([](const TADs&) { return std::optional<TADs>(); }, clipping,
                                        done);
              }),
              false);
    EXPECT_FALSE(opened.context->hasChanges());
}

TEST_F(TADsReplacerTest, AnEmptyReplacementClearsTheItem) {
    auto clipping = storedClipping({entryOf("public.utf8-plain-text", "gone")});
    TADsReplacer replacer;
    EXPECT_EQ(run([&](auto done) {
                  // An empty list, unlike nullopt, is a replacement: the item keeps no entries and
                  // the answer is true.
                  replacer.replaceTADs([](const TADs&) { return std::optional<TADs>(TADs{}); },
                                       clipping, done);
              }),
              true);
    EXPECT_TRUE(clipping->itemsWrapper()->items().front()->typesAndData().empty());
    // With no entries left, the clipping has no string.
    EXPECT_EQ(clipping->itemsWrapper()->string(), std::nullopt);
}

TEST_F(TADsReplacerTest, AClippingDeletedMeanwhileLeavesNoNewFiles) {
    auto clipping = storedClipping({entryOf("public.utf8-plain-text", large)});
    std::promise<void> deleted;
    auto waitForDeletion = deleted.get_future().share();
    TADsReplacer replacer;
    auto result = std::make_shared<std::optional<bool>>();
    // The mapping writes the files and then blocks until the test has deleted and saved the
    // clipping, so the replacer finds its clipping gone when it comes to apply the result.
    replacer.replaceTADs(
        [&, waitForDeletion](const TADs& entries) {
            auto saved = saveLargeDataInTADsToFiles(entries, *opened.cache);
            waitForDeletion.wait();
            return saved;
        },
        clipping, [result](bool replaced) { *result = replaced; });
    opened.context->deleteObject(clipping);
    ASSERT_FALSE(saveOrError(*opened.context, "test"));
    deleted.set_value();
    ASSERT_TRUE(loop->runUntil([&] { return result->has_value(); })) << "never completed";
    // A clipping deleted meanwhile counts as nothing replaced, and the files the mapping wrote
    // must not stay.
    EXPECT_EQ(*result, false);
    EXPECT_EQ(strayCacheFolders(), std::vector<std::string>{});
}

TEST_F(TADsReplacerTest, ListsOfEntriesMapped) {
    TADs entries = {entryOf("a", "1"), entryOf("b", "2"), entryOf("c", "3")};
    // When the function replaces no entry, mapTADs answers nullopt rather than an unchanged copy.
    EXPECT_FALSE(mapTADs(entries, [](const TAD&) { return std::optional<TADs>(); }));
    // Entry "b" expands in place into two entries, giving a, x, y, c.
    auto mapped = mapTADs(entries, [](const TAD& e) -> std::optional<TADs> {
        if (e.type() != "b") return std::nullopt;
        return TADs{entryOf("x", "9"), entryOf("y", "8")};
    });
    ASSERT_TRUE(mapped);
    std::vector<std::string> types;
    for (const auto& e : *mapped)
        types.push_back(e.type());
    EXPECT_EQ(types, (std::vector<std::string>{"a", "x", "y", "c"}));

    std::vector<TADs> arrays = {
        {entryOf("keep", "")}, {entryOf("drop", "")}, {entryOf("swap", "")}};
    // A list mapped to an empty one is dropped, one given a replacement is swapped, and one
    // answered with nullopt is kept: the three lists become "keep" and "new".
    replaceTADArrays(arrays, [](const TADs& list) -> std::optional<TADs> {
        if (list[0].type() == "drop") return TADs{};
        if (list[0].type() == "swap") return TADs{entryOf("new", "")};
        return std::nullopt;
    });
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays[1][0].type(), "new");
}

TEST_F(TADsReplacerTest, DataSourcesGiveAFileOfTheirData) {
    auto clipping = storedClipping({entryOf("public.png", "png bytes"),
                                    entryOf("public.file-url", "file:///tmp/picture.png")});
    auto wrapper = clipping->itemsWrapper();
    auto item = wrapper->items().front();
    auto png = PODataSource::wrapper(*wrapper, *item, item->typesAndData()[0]);
    auto file = PODataSource::wrapper(*wrapper, *item, item->typesAndData()[1]);
    ASSERT_TRUE(png && file);
    // A file-URL entry gives the file it names, without writing anything.
    EXPECT_EQ(fileURLOfDataSource(*file, *clipping, nullptr)->path(), "/tmp/picture.png");
    // A data entry moves into a cache file when asked: the item's entry becomes a file entry,
    // still reads the same bytes, and the context has nothing unsaved.
    auto url = fileURLOfDataSource(*png, *clipping, nullptr);
    ASSERT_TRUE(url);
    EXPECT_TRUE(item->typesAndData()[0].isDataInFileURL());
    EXPECT_EQ(item->readDataOfType("public.png"), Data::fromString("png bytes"));
    EXPECT_FALSE(opened.context->hasChanges());
    // An item that does not hold the entry gives no data source for it.
    auto stranger = PasteboardContentsItem::createInMOC(*opened.context);
    EXPECT_FALSE(PODataSource::wrapper(*wrapper, *stranger, item->typesAndData()[0]));
}

} // namespace
