// A damaged store file never stops the program for good: it is moved aside with its -wal and
// -shm, kept whole, and what SQLite can still read of it comes back in a new file with the
// store's identity and the objects' ids. A file that is fine, of a newer model, or busy is
// never moved.
#include "StoreTestModel.h"
#include "platform/store/FetchRequest.h"

#include <fstream>
#include <iterator>
#include <sqlite3.h>

namespace platform::store::test {
namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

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

class StoreRecoveryTest : public StoreTest, public testing::WithParamInterface<Damage> {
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
    ASSERT_EQ(damagedFilesBeside(path), std::vector<std::string>{recoveries[0].damagedPath});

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

} // namespace
} // namespace platform::store::test
