// A store file cut short is damage, however little is gone: SQLite counts a part of a page
// as a page and reads the rest of it as zeros, so without a look at the file's size a cut
// of a few bytes opens, passes the quick check, and hands out a text that ends in zeros.
// The pages a store reads from its log are not missing from its file.
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"

#include <filesystem>
#include <fstream>

namespace platform::store::test {
namespace {

constexpr int longNoteCount = 40;

// Long enough to fill pages of its own beyond the row.
std::string longTitleOf(int index) {
    return "long note " + std::to_string(index) + " " + std::string(6000, char('a' + index % 26));
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class StoreCutShortTest : public StoreTest {
protected:
    // The store `name`, made anew, with longNoteCount long notes saved in one save and
    // folded into the file; answers its path.
    std::string makeClosedStore(const std::string& name) {
        removeStoreFiles(name);
        auto store = openFile(name);
        auto context = Context::create(store, ConcurrencyType::confined);
        for (int index = 0; index < longNoteCount; ++index)
            insertNote(*context, longTitleOf(index), index);
        EXPECT_TRUE(context->save());
        return storePath(name);
    }

    // The notes `store` holds, each checked whole; answers how many.
    static int wholeNotesIn(const std::shared_ptr<Store>& store) {
        auto context = Context::create(store, ConcurrencyType::confined);
        int count = 0;
        for (const auto& note : context->fetch(FetchRequest::forEntity("Note"))) {
            const auto index = int(note->value("count").asInteger());
            const std::string title = note->value("title").asString();
            EXPECT_TRUE(title == (index < longNoteCount ? longTitleOf(index)
                                                        : "logged " + std::to_string(index)))
                << "note " << index << " ends in " << int(title.empty() ? -1 : title.back());
            ++count;
        }
        return count;
    }
};

TEST_F(StoreCutShortTest, AFileCutShortIsDamageAndWhatIsWholeComesBack) {
    struct Cut {
        const char* name;
        std::uintmax_t bytes;
    };
    const Cut cuts[] = {
        {"by-1000-bytes", 1000}, {"by-a-page", 4096}, {"by-2-pages-and-a-bit", 8500}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::string path = makeClosedStore(std::string("cut-") + cut.name);
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - cut.bytes);
        const std::string cutBytes = fileBytes(path);

        for (StoreCheck check : {StoreCheck::atOpening, StoreCheck::beforeWriting}) {
            ErrorInfo error;
            EXPECT_FALSE(Store::openSQLite(model, path, &error, check)) << "nothing is read";
            EXPECT_TRUE(Store::isDamage(error)) << error.logText();
        }
        EXPECT_TRUE(fileBytes(path) == cutBytes) << "a refused file is left as it was";

        StoreRecovery recovery;
        ErrorInfo error;
        auto store = Store::openSQLiteRecovering(model, path, &recovery, &error);
        ASSERT_TRUE(store) << error.logText();
        EXPECT_TRUE(fileBytes(recovery.damagedPath) == cutBytes) << "kept as found";
        const int back = wholeNotesIn(store);
        EXPECT_GE(back, longNoteCount - 4);
        EXPECT_LT(back, longNoteCount) << "the note on the cut page is lost, not cut";
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(recovery.damagedPath + suffix);
    }
}

// While saves are in the log and not yet folded into the file, the file lacks the pages they
// added: that is no damage. A page that neither holds is.
TEST_F(StoreCutShortTest, PagesTheLogHoldsAreNotMissing) {
    const std::string name = "cut-logged";
    const std::string path = makeClosedStore(name);
    std::string store, log, index;
    {
        auto open = openFile(name);
        auto context = Context::create(open, ConcurrencyType::confined);
        for (int count = longNoteCount; count < longNoteCount + 30; ++count) {
            insertNote(*context, "logged " + std::to_string(count), count);
            ASSERT_TRUE(context->save());
        }
        for (int count = 0; count < 3; ++count) {
            insertNote(*context, longTitleOf(count), count);
            ASSERT_TRUE(context->save());
        }
        store = fileBytes(path);
        log = fileBytes(path + "-wal");
        index = fileBytes(path + "-shm");
    }
    ASSERT_FALSE(log.empty());

    EXPECT_GT(fileBytes(path).size(), store.size()) << "the log held pages the file lacked";
    // As the program left them when it was killed.
    auto putBack = [&](const std::string& storeBytes) {
        writeFileBytes(path, storeBytes);
        writeFileBytes(path + "-wal", log);
        writeFileBytes(path + "-shm", index);
    };
    putBack(store);
    {
        ErrorInfo error;
        auto reopened = Store::openSQLite(model, path, &error);
        ASSERT_TRUE(reopened) << error.logText();
        EXPECT_EQ(wholeNotesIn(reopened), longNoteCount + 33);
    }

    putBack(store.substr(0, store.size() - 1000));
    ErrorInfo error;
    EXPECT_FALSE(Store::openSQLite(model, path, &error));
    EXPECT_TRUE(Store::isDamage(error)) << error.logText();
}

} // namespace
} // namespace platform::store::test
