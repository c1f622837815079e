// A damaged store file never stops the program for good: it is moved aside with its -wal and
// -shm, kept whole, and what SQLite can still read of it comes back in a new file with the
// store's identity and the objects' ids. A file that is fine, of a newer model, or busy is
// never moved.
#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/WriteAheadLog.h"

#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <thread>

namespace platform::store::test {
namespace {

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The files beside `path` whose names start with its name and ".damaged-".
std::vector<std::string> damagedFilesBeside(const std::string& path) {
    std::vector<std::string> found;
    const std::filesystem::path file(path);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) == 0)
            found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

constexpr int noteCount = 3000;

std::string titleOf(int index) {
    return "note " + std::to_string(index) + std::string(150, 'x');
}

struct Damage {
    const char* name;
    std::function<void(const std::string& path)> apply;
    // How many of the notes must come back, at least and at most.
    int atLeast;
    int atMost;
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class NoteStoreTest : public StoreTest {
protected:
    // A closed store of noteCount notes in one folder; answers its UUID.
    std::string makeStore(const std::string& path) {
        auto store = Store::openSQLite(model, path);
        auto context = Context::create(store, ConcurrencyType::confined);
        auto folder = context->insertObject("Folder");
        folder->setValue("name", Value("inbox"));
        for (int index = 0; index < noteCount; ++index)
            insertNote(*context, titleOf(index), index)->setObject("folder", folder);
        EXPECT_TRUE(context->save());
        return store->uuid();
    }
};

class StoreRecoveryTest : public NoteStoreTest, public testing::WithParamInterface<Damage> {};

std::int64_t fileSize(const std::string& path) {
    return std::int64_t(std::filesystem::file_size(path));
}

// Garbage over a stretch of the file that lies in its middle pages.
void scribbleOverTheMiddle(const std::string& path) {
    std::string bytes = fileBytes(path);
    const std::size_t page = 4096;
    const std::size_t middle = (bytes.size() / page / 2) * page;
    for (std::size_t at = middle; at < middle + 3 * page && at < bytes.size(); ++at)
        bytes[at] = char(0xA5 ^ (at * 7));
    writeBytes(path, bytes);
}

const Damage damages[] = {
    {"CutInHalf",
     [](const std::string& path) { std::filesystem::resize_file(path, fileSize(path) / 2); },
     noteCount / 4, noteCount - 1},
    {"GarbageHeader",
     [](const std::string& path) {
         std::string bytes = fileBytes(path);
         for (int at = 0; at < 100; ++at)
             bytes[std::size_t(at)] = char(0x5A + at * 13);
         writeBytes(path, bytes);
     },
     noteCount, noteCount},
    {"NotSQLite",
     [](const std::string& path) { writeBytes(path, std::string(40000, 'z') + "not a store"); }, 0,
     0},
    {"AFolderInItsPlace",
     [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directories(path + "/inside");
     },
     0, 0},
    {"DamagedInTheMiddle", scribbleOverTheMiddle, noteCount / 4, noteCount - 1},
};

TEST_P(StoreRecoveryTest, IsMovedAsideKeptWholeAndWhatIsReadableComesBack) {
    const Damage& damage = GetParam();
    const std::string path = storePath(std::string("recover-") + damage.name);
    const std::string uuid = makeStore(path);
    damage.apply(path);
    const bool wasFolder = std::filesystem::is_directory(path);
    const std::string damagedBytes = wasFolder ? "" : fileBytes(path);

    // A plain opening refuses it and leaves it where it is.
    ErrorInfo error;
    EXPECT_FALSE(Store::openSQLite(model, path, &error));
    EXPECT_TRUE(Store::isDamage(error)) << error.logText();
    EXPECT_TRUE(damagedFilesBeside(path).empty());

    StoreRecovery recovery;
    auto store = Store::openSQLiteRecovering(model, path, &recovery, &error);
    ASSERT_TRUE(store) << error.logText();
    ASSERT_EQ(damagedFilesBeside(path), std::vector<std::string>{recovery.damagedPath});
    EXPECT_EQ(std::filesystem::is_directory(recovery.damagedPath), wasFolder);
    if (!wasFolder) {
        EXPECT_EQ(fileBytes(recovery.damagedPath), damagedBytes) << "kept whole";
    }
    EXPECT_FALSE(recovery.reason.empty());

    auto context = Context::create(store, ConcurrencyType::confined);
    auto notes = context->fetch(FetchRequest::forEntity("Note"));
    EXPECT_GE(int(notes.size()), damage.atLeast);
    EXPECT_LE(int(notes.size()), damage.atMost);
    for (const auto& note : notes) {
        const auto count = note->value("count").asInteger();
        ASSERT_EQ(note->value("title").asString(), titleOf(int(count)))
            << "row " << note->objectID().row();
        // Ids are kept: a note made as the count-th after the folder has row count + 1.
        EXPECT_EQ(note->objectID().row(), count + 1);
    }
    if (!notes.empty()) {
        EXPECT_EQ(store->uuid(), uuid) << "the store keeps its identity";
    }

    // The new store takes new objects, with ids never given before.
    auto added = insertNote(*context, "after", noteCount);
    ASSERT_TRUE(context->save());
    if (!notes.empty()) {
        EXPECT_GT(added->objectID().row(), std::int64_t(noteCount)) << "no id is given twice";
    }
    store.reset();
    context.reset();
    EXPECT_TRUE(Store::openSQLite(model, path, &error)) << error.logText();
}

INSTANTIATE_TEST_SUITE_P(Damages, StoreRecoveryTest, testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

class StoreOpeningTest : public StoreTest {};

TEST_F(StoreOpeningTest, ASoundStoreOrANewerOneIsNeverMovedAside) {
    const std::string path = storePath("sound");
    {
        auto store = openFile("sound");
        auto context = Context::create(store, ConcurrencyType::confined);
        insertNote(*context, "kept");
        ASSERT_TRUE(context->save());
    }
    StoreRecovery recovery;
    ErrorInfo error;
    auto store = Store::openSQLiteRecovering(model, path, &recovery, &error);
    ASSERT_TRUE(store) << error.logText();
    EXPECT_TRUE(recovery.damagedPath.empty());
    EXPECT_EQ(
        Context::create(store, ConcurrencyType::confined)->count(FetchRequest::forEntity("Note")),
        1u);
    store.reset();

    const std::string before = fileBytes(path);
    auto newer = makeModel(2);
    ASSERT_TRUE(Store::openSQLite(newer, path));
    const std::string newerBytes = fileBytes(path);
    EXPECT_FALSE(Store::openSQLiteRecovering(model, path, &recovery, &error));
    EXPECT_EQ(error.code, Store::newerVersionErrorCode);
    EXPECT_EQ(fileBytes(path), newerBytes) << "left untouched";
    EXPECT_TRUE(damagedFilesBeside(path).empty());
    EXPECT_NE(before, "");
}

// Damage that comes while the store is open is found by the first read that meets it: the
// file is checked, moved aside and replaced, and the store goes on with what was readable.
TEST_F(StoreOpeningTest, DamageFoundInUseIsRecoveredUnderTheSameIdentity) {
    const std::string path = storePath("in-use");
    auto store = openFile("in-use");
    auto context = Context::create(store, ConcurrencyType::confined);
    for (int index = 0; index < noteCount; ++index)
        insertNote(*context, titleOf(index), index);
    ASSERT_TRUE(context->save());
    std::vector<StoreRecovery> recoveries;
    auto token = store->addRecoveryObserver(
        [&](const StoreRecovery& recovery) { recoveries.push_back(recovery); });

    // Another connection folds the log into the file; the damage lands there, and a write of
    // that connection makes the store's own read the file again.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    scribbleOverTheMiddle(path);
    ASSERT_EQ(
        sqlite3_exec(other, "INSERT INTO Z_METADATA VALUES ('poke', 1)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);

    ErrorInfo error;
    context->reset();
    auto first = context->fetch(FetchRequest::forEntity("Note"), &error);
    EXPECT_TRUE(first.empty()) << "the read that met the damage fails";
    ASSERT_EQ(recoveries.size(), 1u) << error.logText();
    // The other connection's write lies in the log, which is kept with the file unfolded.
    const std::string aside = recoveries[0].damagedPath;
    ASSERT_EQ(damagedFilesBeside(path),
              (std::vector<std::string>{aside, aside + "-shm", aside + "-wal"}));
    sqlite3* kept = nullptr;
    ASSERT_EQ(sqlite3_open_v2(aside.c_str(), &kept, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(kept, "SELECT 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(kept);
    EXPECT_GT(std::filesystem::file_size(aside + "-wal"), 0u);

    auto notes = context->fetch(FetchRequest::forEntity("Note"), &error);
    EXPECT_GT(int(notes.size()), noteCount / 4) << error.logText();
    EXPECT_LT(int(notes.size()), noteCount);
    for (const auto& note : notes)
        ASSERT_EQ(note->value("title").asString(), titleOf(int(note->value("count").asInteger())));
    insertNote(*context, "after", noteCount);
    ASSERT_TRUE(context->save(&error)) << error.logText();
    const std::string uuid = store->uuid();
    store.reset();
    context.reset();
    notes.clear();
    first.clear();
    auto reopened = Store::openSQLite(model, path, &error);
    ASSERT_TRUE(reopened) << error.logText();
    EXPECT_EQ(reopened->uuid(), uuid);
}

// A store file with a zero length is no store the program ever left: it is damaged like
// any other, not quietly taken as an empty queue.
TEST_F(StoreOpeningTest, AnEmptyFileWithoutALogCountsAsDamaged) {
    const std::string path = storePath("empty");
    writeBytes(path, "");
    StoreRecovery recovery;
    ErrorInfo error;
    auto store = Store::openSQLiteRecovering(model, path, &recovery, &error);
    ASSERT_TRUE(store) << error.logText();
    ASSERT_EQ(damagedFilesBeside(path), std::vector<std::string>{recovery.damagedPath});
    EXPECT_EQ(fileBytes(recovery.damagedPath), "");
    EXPECT_NE(recovery.reason.find("empty"), std::string::npos) << recovery.reason;
    EXPECT_EQ(recovery.recoveredRows, 0u);
    auto context = Context::create(store, ConcurrencyType::confined);
    insertNote(*context, "first");
    EXPECT_TRUE(context->save(&error)) << error.logText();
}

// The files of a store as they lie after the program ended without closing it: saves since
// the last checkpoint live only in the write-ahead log.
struct FilesOnDisk {
    std::string store, log, index;
};

constexpr int loggedCount = 10;

// Each logged note is large enough that a save touches pages of its own as well as the
// ones every save rewrites.
std::string loggedTitle(int index) {
    return "logged " + std::to_string(index) + std::string(1200, 'l');
}

class StoreLogTest : public NoteStoreTest {
protected:
    // A store of noteCount notes, folded into the file, then loggedCount notes saved one
    // by one into its log; answers the three files as they were while the store was open.
    FilesOnDisk makeLoggedStore(const std::string& path) {
        makeStore(path);
        auto store = Store::openSQLite(model, path);
        auto context = Context::create(store, ConcurrencyType::confined);
        for (int index = 0; index < loggedCount; ++index) {
            insertNote(*context, loggedTitle(index), noteCount + index);
            EXPECT_TRUE(context->save());
        }
        return {fileBytes(path), fileBytes(path + "-wal"), fileBytes(path + "-shm")};
    }

    static void putBack(const std::string& path, const FilesOnDisk& files) {
        writeBytes(path, files.store);
        writeBytes(path + "-wal", files.log);
        writeBytes(path + "-shm", files.index);
    }

    // The logged notes a store holds, each checked whole.
    static int loggedNotesIn(const std::shared_ptr<Store>& store) {
        auto context = Context::create(store, ConcurrencyType::confined);
        int found = 0;
        for (const auto& note : context->fetch(FetchRequest::forEntity("Note"))) {
            const auto count = note->value("count").asInteger();
            if (count < noteCount) continue;
            EXPECT_EQ(note->value("title").asString(), loggedTitle(int(count - noteCount)));
            ++found;
        }
        return found;
    }
};

struct LogDamage {
    const char* name;
    // Applied to the bytes of the store file and of its log.
    std::function<void(FilesOnDisk&)> apply;
    // Whether the logged notes must all be accounted for: each either back or counted lost.
    bool everyOneCounted;
    // The fewest logged notes that must come back; whether more may be lost uncounted.
    int atLeast;
    bool mayHaveLostMore;
};

void PrintTo(const LogDamage& damage, std::ostream* out) {
    *out << damage.name;
}

constexpr std::size_t pageSize = 4096;
constexpr std::size_t frameSize = 24 + pageSize;

std::size_t framesIn(const std::string& log) {
    return (log.size() - 32) / frameSize;
}

void scribble(std::string& bytes, std::size_t from, std::size_t length) {
    for (std::size_t at = from; at < from + length && at < bytes.size(); ++at)
        bytes[at] = char(0x3C ^ (at * 11));
}

const LogDamage logDamages[] = {
    {"GarbageHeader", [](FilesOnDisk& files) { scribble(files.log, 0, 32); }, true, loggedCount,
     false},
    {"AllGarbage", [](FilesOnDisk& files) { scribble(files.log, 0, files.log.size()); }, false, 0,
     true},
    {"DamagedInTheMiddle",
     [](FilesOnDisk& files) {
         scribble(files.log, 32 + framesIn(files.log) / 2 * frameSize + 24 + 200, 300);
     },
     true, loggedCount / 2, false},
    {"CutInTheMiddle", [](FilesOnDisk& files) { files.log.resize(files.log.size() / 2); }, false, 1,
     true},
    // Its index knows of the frames that are missing.
    {"CutAtAFrame",
     [](FilesOnDisk& files) { files.log.resize(32 + framesIn(files.log) / 2 * frameSize); }, false,
     1, true},
    {"StoreDamagedBeneathASoundLog",
     [](FilesOnDisk& files) {
         scribble(files.store, files.store.size() / pageSize / 2 * pageSize, 3 * pageSize);
     },
     false, 0, false},
};

class StoreLogRecoveryTest : public StoreLogTest, public testing::WithParamInterface<LogDamage> {};

// SQLite would read a damaged log only up to the damage, or not at all, and say nothing; the
// store finds the damage first, keeps the store file, the log and its index aside exactly as
// they were found, brings back what every trusted frame holds, and says how many saved rows
// could not be brought back.
TEST_P(StoreLogRecoveryTest, KeepsTheFilesAsFoundAndAccountsForEveryLoggedSave) {
    const LogDamage& damage = GetParam();
    const std::string path = storePath(std::string("log-") + damage.name);
    FilesOnDisk files = makeLoggedStore(path);
    ASSERT_GT(framesIn(files.log), std::size_t(loggedCount));
    damage.apply(files);
    putBack(path, files);

    StoreRecovery recovery;
    ErrorInfo error;
    auto store = Store::openSQLiteRecovering(model, path, &recovery, &error);
    ASSERT_TRUE(store) << error.logText();
    ASSERT_EQ(damagedFilesBeside(path).size(), 3u) << "the store, its log and its index";
    EXPECT_EQ(fileBytes(recovery.damagedPath), files.store);
    EXPECT_EQ(fileBytes(recovery.damagedPath + "-wal"), files.log);
    EXPECT_EQ(fileBytes(recovery.damagedPath + "-shm"), files.index);
    EXPECT_FALSE(recovery.reason.empty());

    const int back = loggedNotesIn(store);
    const auto lost = recovery.lostRows.count("Note") ? int(recovery.lostRows.at("Note")) : 0;
    EXPECT_GE(back, damage.atLeast) << recovery.reason;
    EXPECT_EQ(recovery.mayHaveLostMore, damage.mayHaveLostMore) << recovery.reason;
    if (damage.everyOneCounted) {
        EXPECT_EQ(back + lost, loggedCount) << "back " << back << ", lost " << lost;
    }
    if (!recovery.mayHaveLostMore) {
        EXPECT_EQ(back + lost, loggedCount) << "nothing lost uncounted";
    }

    auto context = Context::create(store, ConcurrencyType::confined);
    auto added = insertNote(*context, "after", noteCount + loggedCount);
    ASSERT_TRUE(context->save(&error)) << error.logText();
    EXPECT_GT(added->objectID().row(), std::int64_t(noteCount + back)) << "no id is given twice";
    store.reset();
    context.reset();
    EXPECT_TRUE(Store::openSQLite(model, path, &error)) << error.logText();
}

INSTANTIATE_TEST_SUITE_P(LogDamages, StoreLogRecoveryTest, testing::ValuesIn(logDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A store that was never folded holds even its tables' definitions in its log, in the first
// frame only while the store doesn't grow: with the log's header lost, that frame is still
// known by its checksum, and everything comes back.
TEST_F(StoreLogTest, AStoreLivingInItsLogComesBackWhenTheLogsHeaderIsLost) {
    const std::string path = storePath("log-only");
    FilesOnDisk files;
    {
        auto store = Store::openSQLite(model, path);
        auto context = Context::create(store, ConcurrencyType::confined);
        for (int index = 0; index < loggedCount; ++index) {
            insertNote(*context, "small " + std::to_string(index), index);
            ASSERT_TRUE(context->save());
        }
        files = {fileBytes(path), fileBytes(path + "-wal"), fileBytes(path + "-shm")};
    }
    ASSERT_LE(files.store.size(), pageSize) << "the tables live in the log";
    scribble(files.log, 0, 32);
    putBack(path, files);

    StoreRecovery recovery;
    ErrorInfo error;
    auto store = Store::openSQLiteRecovering(model, path, &recovery, &error);
    ASSERT_TRUE(store) << error.logText();
    EXPECT_FALSE(recovery.damagedPath.empty());
    EXPECT_FALSE(recovery.mayHaveLostMore);
    auto context = Context::create(store, ConcurrencyType::confined);
    auto notes = context->fetch(FetchRequest::forEntity("Note"));
    ASSERT_EQ(notes.size(), std::size_t(loggedCount));
    for (const auto& note : notes)
        EXPECT_EQ(note->value("title").asString(),
                  "small " + std::to_string(note->value("count").asInteger()));
}

// What an unclosed store normally leaves is no damage: a sound log, also one that started
// over after a checkpoint and still holds the older frames behind the new ones.
TEST_F(StoreLogTest, ASoundLogIsReadAsItIs) {
    const std::string path = storePath("log-sound");
    const FilesOnDisk files = makeLoggedStore(path);
    const std::string overPath = storePath("log-started-over");
    FilesOnDisk over;
    {
        makeStore(overPath);
        auto store = Store::openSQLite(model, overPath);
        auto context = Context::create(store, ConcurrencyType::confined);
        for (int index = 0; index < loggedCount; ++index) {
            insertNote(*context, loggedTitle(index), noteCount + index);
            ASSERT_TRUE(context->save());
            if (index == loggedCount - 3) {
                sqlite3* other = nullptr;
                ASSERT_EQ(sqlite3_open(overPath.c_str(), &other), SQLITE_OK);
                ASSERT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr,
                                       nullptr),
                          SQLITE_OK);
                sqlite3_close(other);
            }
        }
        over = {fileBytes(overPath), fileBytes(overPath + "-wal"), fileBytes(overPath + "-shm")};
    }
    // A crash while a frame was written leaves part of it: it was never committed.
    const std::string tornPath = storePath("log-torn");
    FilesOnDisk torn = files;
    torn.log += files.log.substr(32, 24) + std::string(100, '\0');
    for (const auto& [where, found] :
         {std::pair{path, files}, std::pair{overPath, over}, std::pair{tornPath, torn}}) {
        SCOPED_TRACE(where);
        putBack(where, found);
        const WriteAheadLog log = WriteAheadLog::read(where, pageSize);
        EXPECT_FALSE(log.isDamaged()) << log.damage();
        if (where == overPath) {
            EXPECT_LT(log.framesSQLiteKeeps(), framesIn(found.log)) << "older frames behind";
        }
        StoreRecovery recovery;
        ErrorInfo error;
        auto store = Store::openSQLiteRecovering(model, where, &recovery, &error);
        ASSERT_TRUE(store) << error.logText();
        EXPECT_TRUE(recovery.damagedPath.empty()) << recovery.reason;
        EXPECT_TRUE(damagedFilesBeside(where).empty());
        EXPECT_EQ(loggedNotesIn(store), loggedCount);
    }
}

TEST_F(StoreOpeningTest, ANewStoreAndItsLogAreTheUsersOnly) {
    const mode_t previous = ::umask(022);
    const std::string path = storePath("private");
    {
        auto store = openFile("private");
        auto context = Context::create(store, ConcurrencyType::confined);
        insertNote(*context, "secret");
        ASSERT_TRUE(context->save());
        for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << file;
        }
    }
    ::umask(previous);
}

// A store opened to be checked before writing: a file that opens without a write is not
// checked until its check is run (off the main thread) or something is to be written to it.
class StoreCheckLaterTest : public NoteStoreTest {
protected:
    using Work = std::function<void()>;

    // Opens `path` to be checked later, telling of recoveries in `recoveries`.
    std::shared_ptr<Store> openUnchecked(const std::string& path,
                                         StoreRecovery* atOpening = nullptr) {
        StoreRecovery recovery;
        ErrorInfo error;
        auto store =
            Store::openSQLiteRecovering(model, path, &recovery, &error, StoreCheck::beforeWriting);
        EXPECT_TRUE(store) << error.logText();
        if (atOpening) *atOpening = recovery;
        if (store)
            tokens.push_back(store->addRecoveryObserver([this](const StoreRecovery& recovery) {
                recoveries.push_back(recovery);
                recoveryThreads.push_back(std::this_thread::get_id());
            }));
        return store;
    }

    // The check the store hands out, or null when it hands out none.
    static Work handedOutCheck(Store& store) {
        std::vector<Work> handed;
        store.checkInBackground([&](Work work) { handed.push_back(std::move(work)); });
        EXPECT_LE(handed.size(), 1u);
        return handed.empty() ? Work() : handed[0];
    }

    // Runs `work` on a thread of its own; answers that thread's id.
    static std::thread::id runOnAnotherThread(const Work& work) {
        std::thread::id ranOn;
        std::thread worker([&] {
            ranOn = std::this_thread::get_id();
            work();
        });
        worker.join();
        return ranOn;
    }

    // The bytes of the store file and of its log.
    static std::pair<std::string, std::string> filesOf(const std::string& path) {
        return {fileBytes(path), fileBytes(path + "-wal")};
    }

    std::vector<StoreRecovery> recoveries;
    std::vector<std::thread::id> recoveryThreads;
    std::vector<ObserverToken> tokens;
};

TEST_F(StoreCheckLaterTest, ASoundStoreOpensUnwrittenAndIsCheckedWhereItsCheckIsSent) {
    const std::string path = storePath("later-sound");
    removeStoreFiles("later-sound");
    makeStore(path);
    const auto before = filesOf(path);

    auto store = openUnchecked(path);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->isChecked());
    auto context = Context::create(store, ConcurrencyType::confined);
    EXPECT_EQ(context->count(FetchRequest::forEntity("Note")), std::size_t(noteCount));
    EXPECT_EQ(filesOf(path), before) << "opening and reading write nothing";

    const Work check = handedOutCheck(*store);
    ASSERT_TRUE(check);
    EXPECT_FALSE(handedOutCheck(*store)) << "handed out once";
    EXPECT_FALSE(store->isChecked()) << "nothing is checked until the check runs";
    runOnAnotherThread(check);
    EXPECT_TRUE(store->isChecked());
    EXPECT_TRUE(recoveries.empty());
    EXPECT_TRUE(damagedFilesBeside(path).empty());
    EXPECT_FALSE(handedOutCheck(*store)) << "a checked store hands out nothing";

    // Saves go on as ever.
    insertNote(*context, "after", noteCount);
    ErrorInfo error;
    EXPECT_TRUE(context->save(&error)) << error.logText();
}

TEST_F(StoreCheckLaterTest, DamageFoundByTheLaterCheckIsHandledAsDamageFoundInUse) {
    const std::string path = storePath("later-damaged");
    removeStoreFiles("later-damaged");
    const std::string uuid = makeStore(path);
    scribbleOverTheMiddle(path);
    const std::string damagedBytes = fileBytes(path);

    StoreRecovery atOpening;
    auto store = openUnchecked(path, &atOpening);
    ASSERT_TRUE(store);
    EXPECT_TRUE(atOpening.damagedPath.empty()) << "the damage lies where opening doesn't read";
    EXPECT_FALSE(store->isChecked());
    EXPECT_EQ(fileBytes(path), damagedBytes);

    const Work check = handedOutCheck(*store);
    ASSERT_TRUE(check);
    const std::thread::id worker = runOnAnotherThread(check);
    ASSERT_EQ(recoveries.size(), 1u);
    EXPECT_EQ(recoveryThreads[0], worker) << "replaced where the check ran";
    const std::string aside = recoveries[0].damagedPath;
    ASSERT_EQ(damagedFilesBeside(path).front(), aside);
    EXPECT_EQ(fileBytes(aside), damagedBytes) << "kept as it was found";
    EXPECT_NE(recoveries[0].reason.find("damaged"), std::string::npos) << recoveries[0].reason;
    EXPECT_TRUE(store->isChecked());
    EXPECT_EQ(store->uuid(), uuid);

    auto context = Context::create(store, ConcurrencyType::confined);
    ErrorInfo error;
    auto notes = context->fetch(FetchRequest::forEntity("Note"), &error);
    EXPECT_GT(int(notes.size()), noteCount / 4) << error.logText();
    EXPECT_LT(int(notes.size()), noteCount);
    for (const auto& note : notes)
        ASSERT_EQ(note->value("title").asString(), titleOf(int(note->value("count").asInteger())));
    insertNote(*context, "after", noteCount);
    EXPECT_TRUE(context->save(&error)) << error.logText();
}

// A save that comes before the check runs the check first, on the saving thread: a damaged
// file is moved aside untouched and the save goes to the new one; the check handed out
// earlier then finds nothing left to do.
TEST_F(StoreCheckLaterTest, ASaveBeforeTheCheckChecksFirst) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        recoveries.clear();
        const std::string name = damaged ? "later-save-damaged" : "later-save-sound";
        const std::string path = storePath(name);
        removeStoreFiles(name);
        makeStore(path);
        if (damaged) scribbleOverTheMiddle(path);
        const std::string found = fileBytes(path);

        auto store = openUnchecked(path);
        ASSERT_TRUE(store);
        const Work check = handedOutCheck(*store);
        ASSERT_TRUE(check);
        auto context = Context::create(store, ConcurrencyType::confined);
        insertNote(*context, "first copy", noteCount);
        ErrorInfo error;
        ASSERT_TRUE(context->save(&error)) << error.logText();
        EXPECT_TRUE(store->isChecked());
        ASSERT_EQ(recoveries.size(), damaged ? 1u : 0u);
        if (damaged) {
            EXPECT_EQ(fileBytes(recoveries[0].damagedPath), found) << "nothing written to it";
        }

        runOnAnotherThread(check);
        EXPECT_EQ(recoveries.size(), damaged ? 1u : 0u) << "the later check finds it checked";
        context->reset();
        EXPECT_EQ(context->count(
                      FetchRequest::forEntity("Note").where(key("title") == Value("first copy"))),
                  1u);
    }
}

// Until the file passes, neither closing nor removing the store folds the log into it.
TEST_F(StoreCheckLaterTest, AnUncheckedFileAndItsLogAreLeftAsFound) {
    const std::string path = storePath("later-log");
    removeStoreFiles("later-log");
    const std::string copy = storePath("later-log-copy");
    removeStoreFiles("later-log-copy");
    {
        auto store = openFile("later-log");
        auto context = Context::create(store, ConcurrencyType::confined);
        insertNote(*context, "in the log");
        ASSERT_TRUE(context->save());
        // As after a crash: the files as they lie while the store is open.
        for (const char* suffix : {"", "-wal"})
            std::filesystem::copy_file(path + suffix, copy + suffix);
    }
    const auto found = filesOf(copy);
    ASSERT_FALSE(found.second.empty());
    for (const bool removing : {false, true}) {
        auto store = openUnchecked(copy);
        ASSERT_TRUE(store);
        if (removing) {
            ASSERT_TRUE(store->remove());
        }
        store.reset();
        EXPECT_EQ(filesOf(copy), found) << (removing ? "removed" : "closed");
    }
    // Once checked, closing folds it in as ever.
    auto store = openUnchecked(copy);
    runOnAnotherThread(handedOutCheck(*store));
    store.reset();
    EXPECT_EQ(fileBytes(copy + "-wal"), "");
}

// Opening that has to write (a new file, an older model's, a schema short of a column)
// checks the file first, as an opening checked at once does.
TEST_F(StoreCheckLaterTest, AFileThatOpeningWritesToIsCheckedFirst) {
    struct Case {
        const char* name;
        std::shared_ptr<Model> opening;
    };
    const Case cases[] = {
        {"later-older", makeModel(2)},
        {"later-short", makeModel(1, true)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string path = storePath(each.name);
        removeStoreFiles(each.name);
        makeStore(path);
        scribbleOverTheMiddle(path);
        const std::string damagedBytes = fileBytes(path);
        StoreRecovery recovery;
        ErrorInfo error;
        auto store = Store::openSQLiteRecovering(each.opening, path, &recovery, &error,
                                                 StoreCheck::beforeWriting);
        ASSERT_TRUE(store) << error.logText();
        EXPECT_TRUE(store->isChecked());
        ASSERT_FALSE(recovery.damagedPath.empty()) << "found at opening";
        EXPECT_EQ(fileBytes(recovery.damagedPath), damagedBytes);
        EXPECT_FALSE(handedOutCheck(*store));
    }
    removeStoreFiles("later-new");
    auto fresh = openUnchecked(storePath("later-new"));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isChecked());
}

TEST_F(StoreCheckLaterTest, ACheckThatRunsAfterTheStoreWentDoesNothing) {
    const std::string path = storePath("later-gone");
    removeStoreFiles("later-gone");
    makeStore(path);
    scribbleOverTheMiddle(path);
    auto store = openUnchecked(path);
    ASSERT_TRUE(store);
    const Work check = handedOutCheck(*store);
    store.reset();
    runOnAnotherThread(check);
    EXPECT_TRUE(recoveries.empty());
    EXPECT_TRUE(damagedFilesBeside(path).empty());
}

} // namespace
} // namespace platform::store::test
