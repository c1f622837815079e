// A store file cut short is damage, however little is gone: SQLite counts a part of a page
// as a page and reads the rest of it as zeros, so without a look at the file's size a cut
// of a few bytes opens, passes the quick check, and hands out a text that ends in zeros.
// The pages a store reads from its log are not missing from its file.
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Whether another process finds a read lock of this one on the bytes [start, start + length)
// of the file at `path`: asked from a child, as a lock of one's own never stands in one's way.
bool readLockedByThisProcess(const std::string& path, off_t start, off_t length) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        query.l_start = start;
        query.l_len = length;
        const bool held = file >= 0 && ::fcntl(file, F_GETLK, &query) == 0 &&
                          query.l_type == F_RDLCK && query.l_pid == parent;
        ::_exit(held ? 0 : 1);
    }
    int status = 1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// The look at the file's size while the store is open (its check after opening, and before
// its first write) leaves the locks SQLite holds on the file and its index: a process drops
// every lock it holds on a file when it closes any descriptor of it. Without them, another
// program that opens the store and closes it again takes the file for unused and deletes the
// log, and every later save goes into a log nobody else sees.
TEST_F(StoreCutShortTest, TheCheckOfAnOpenStoreLeavesItsLocks) {
    // SQLite's read lock on the file while it is open in WAL mode, and on its index.
    constexpr off_t sharedLockBytes = 0x40000000 + 2, sharedLockLength = 510;
    constexpr off_t indexInUseByte = 128;
    const std::function<void(Store&, Context&)> checks[] = {
        [](Store& store, Context&) {
            store.checkInBackground([](const std::function<void()>& check) { check(); });
        },
        [this](Store&, Context& context) {
            insertNote(context, "the first write checks the file", longNoteCount);
            EXPECT_TRUE(context.save());
        },
    };
    for (const auto& check : checks) {
        const std::string path = makeClosedStore("locked");
        // A save of another connection keeps the log in use, so that the check reads it and
        // its index too.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "PRAGMA user_version = 7", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ErrorInfo error;
        auto store = Store::openSQLite(model, path, &error, StoreCheck::beforeWriting);
        ASSERT_TRUE(store) << error.logText();
        auto context = Context::create(store, ConcurrencyType::confined);
        EXPECT_EQ(wholeNotesIn(store), longNoteCount);
        ASSERT_TRUE(readLockedByThisProcess(path, sharedLockBytes, sharedLockLength));
        ASSERT_TRUE(readLockedByThisProcess(path + "-shm", indexInUseByte, 1));

        check(*store, *context);
        EXPECT_TRUE(store->isChecked());
        EXPECT_TRUE(readLockedByThisProcess(path, sharedLockBytes, sharedLockLength))
            << "the store file";
        EXPECT_TRUE(readLockedByThisProcess(path + "-shm", indexInUseByte, 1)) << "its index";
        context.reset();
        store.reset();
        sqlite3_close(other);
    }
}

} // namespace
} // namespace platform::store::test
