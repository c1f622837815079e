#include "platform/store/Store.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/PrivateFiles.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/UUID.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/TextFolding.h"
#include "platform/store/ValueBlock.h"
#include "platform/store/ValueLayout.h"
#include "platform/store/WriteAheadLog.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace platform::store {

namespace {

// Whether the file at `path` holds every page the store reads from it; false with *error
// (StoreError::damaged) when it doesn't.
bool checkFileSize(const std::string& path, ErrorInfo* error) {
    const std::string shortfall = storeFileShortfall(path);
    if (shortfall.empty()) return true;
    ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::damaged),
                   "The store file \"" + path + "\" is damaged: " + shortfall);
    return false;
}

// Table and column names go into SQL in double quotes, so that a model's name that is an
// SQL keyword ("Order", "Group") still works.
std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The declared type of an attribute's column; data and transformed values are kept as BLOB.
const char* columnType(AttributeType type) {
    switch (type) {
    case AttributeType::integer:
    case AttributeType::unsignedInteger:
    case AttributeType::boolean:
        return "INTEGER";
    case AttributeType::real:
    case AttributeType::date:
        return "REAL";
    case AttributeType::string:
        return "TEXT";
    default:
        return "BLOB";
    }
}

// Every column of an entity's table other than Z_PK, with its declared type: the value
// slots in order, then the position columns of ordered to-manys that end here.
std::vector<std::pair<std::string, std::string>> columnsOf(const Entity& entity) {
    std::vector<std::pair<std::string, std::string>> columns;
    for (int slot = 0; slot < entity.valueSlotCount(); ++slot) {
        const Attribute* attribute = entity.attributeAtSlot(slot);
        columns.emplace_back(entity.slotName(slot),
                             attribute ? columnType(attribute->type) : "INTEGER");
    }
    for (const Relationship& relationship : entity.relationships())
        if (!relationship.toMany && relationship.inverse && relationship.inverse->isOrdered())
            columns.emplace_back(Relationship::orderColumn(*relationship.inverse), "INTEGER");
    return columns;
}

// tovrelle_fold(text, flags): the folding of TextFolding.h for contains(); NULL for
// anything that is not text, as the in-memory evaluator treats non-strings.
void foldFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    int flags = sqlite3_value_int(arguments[1]);
    std::string folded =
        foldText(std::string_view(text, std::size_t(sqlite3_value_bytes(arguments[0]))), flags & 1,
                 flags & 2);
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A text argument of the SQL functions with its length, so that a NUL inside does not end it;
// NULL reads as empty.
std::string_view textBytes(sqlite3_value* value) {
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, std::size_t(sqlite3_value_bytes(value))) : "";
}

// tovrelle_contains(text, needle): whether the text holds the needle, byte for byte as the
// in-memory evaluator searches; NULL for a NULL text. LIKE would end both at a NUL (so a
// needle holding one matched every string) and read invalid UTF-8 its own way.
void containsFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context,
                       textBytes(arguments[0]).find(textBytes(arguments[1])) != std::string::npos);
}

// Runs `work` inside BEGIN IMMEDIATE ... COMMIT, rolling back when it fails.
bool inTransaction(SQLiteConnection& connection, ErrorInfo* error,
                   const std::function<bool()>& work) {
    if (!connection.execute("BEGIN IMMEDIATE", error)) return false;
    if (work() && connection.execute("COMMIT", error)) return true;
    connection.execute("ROLLBACK", nullptr);
    return false;
}

// Runs a write statement once and resets it for its next row; a failure fills *error with
// the connection's message.
bool stepDone(SQLiteConnection& connection, SQLiteStatement& statement, ErrorInfo* error) {
    int rc = statement.step();
    statement.reset();
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    connection.reportError(error, "The store could not be written");
    return false;
}

// Steps through the rows of a SELECT whose first column is Z_PK.
bool eachRow(SQLiteConnection& connection, SQLiteStatement& select,
             const std::function<void(std::int64_t, SQLiteStatement&)>& row, ErrorInfo* error) {
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        row(select.integerColumn(0), select);
    select.reset();
    if (rc == SQLITE_DONE) return true;
    connection.reportError(error, "The store could not be read");
    return false;
}

// Whether a store of `model` may open at `path`: the model is finalized, and a file store's
// path is a file's (or nothing yet) whose size is sound.
bool mayOpen(const Model* model, const std::string& path, bool isFile, ErrorInfo* error) {
    if (!model || !model->isFinalized()) {
        ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::cannotOpen),
                       "The store's model has not been finalized.");
        return false;
    }
    if (!isFile) return true;
    if (path == ":memory:") {
        ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::cannotOpen),
                       "\":memory:\" is no file name.");
        return false;
    }
    // A folder or a pipe where the file should be is no store (SQLite would fail on the one
    // and wait forever on the other).
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::damaged),
                       "\"" + path + "\" is not a file.");
        return false;
    }
    // Checked before anything is read: SQLite would read the missing end of a file cut short
    // as zeros, and its quick check doesn't see that.
    return checkFileSize(path, error);
}

// The model version and the identity the file records (left as they are when it records
// none: a new file).
bool readRecordedVersion(SQLiteConnection& db, int& version, std::string& uuid, ErrorInfo* error) {
    SQLiteStatement* exists =
        db.statement("SELECT count(*) FROM sqlite_master WHERE name = 'Z_METADATA'", error);
    if (!exists) return false;
    if (exists->step() != SQLITE_ROW) {
        db.reportError(error, "The store file could not be read");
        return false;
    }
    const bool hasMetadata = exists->integerColumn(0) > 0;
    exists->reset();
    if (!hasMetadata) return true;
    SQLiteStatement* read = db.statement(
        "SELECT Z_KEY, Z_VALUE FROM Z_METADATA WHERE Z_KEY IN ('version', 'uuid')", error);
    if (!read) return false;
    while (read->step() == SQLITE_ROW) {
        if (read->textColumn(0).asString() == "version")
            version = int(read->integerColumn(1));
        else
            uuid = read->textColumn(1).asString();
    }
    read->reset();
    return true;
}

void refuseNewerVersion(const std::string& path, int fileVersion, int modelVersion,
                        ErrorInfo* error) {
    ErrorInfo::set(error, storeErrorDomain, Store::newerVersionErrorCode,
                   "The store \"" + path + "\" was written by a newer version of Tovrelle " +
                       "(store version " + std::to_string(fileVersion) +
                       "; this version reads up to " + std::to_string(modelVersion) +
                       ") and was left as it is.",
                   "Use the newer version of Tovrelle.");
}

// Whether the file is in write-ahead log mode, in `inLog`.
bool isInWriteAheadLog(SQLiteConnection& db, bool& inLog, ErrorInfo* error) {
    SQLiteStatement* mode = db.statement("PRAGMA journal_mode", error);
    if (!mode) return false;
    if (mode->step() != SQLITE_ROW) {
        db.reportError(error, "The store file could not be read");
        mode->reset();
        return false;
    }
    inLog = mode->textColumn(0).asString() == "wal";
    mode->reset();
    return true;
}

// For each entity, the columns a fetch of its objects selects, and the types of its value
// slots.
void noteSelectColumns(const Model& model, std::vector<std::string>& selectColumns,
                       std::vector<std::vector<AttributeType>>& slotTypes) {
    for (const Entity& entity : model.entities()) {
        std::string columns;
        std::vector<AttributeType> types;
        for (int slot = 0; slot < entity.valueSlotCount(); ++slot) {
            columns += ", t0." + quoted(entity.slotName(slot));
            const Attribute* attribute = entity.attributeAtSlot(slot);
            types.push_back(attribute ? attribute->type : AttributeType::integer);
        }
        selectColumns.push_back("t0.Z_PK" + columns);
        slotTypes.push_back(std::move(types));
    }
}

// One pass of Store::migrate over the file's schema: with `needed`, it only looks, and
// stops at the first table, column or index missing (setting *needed); without, it adds each
// one missing.
struct SchemaPass {
    // What a step leaves the pass to do: go on, stop with success (something is found
    // missing, when looking), or stop with a failure (*error set).
    enum Outcome { carryOn, done, failed };

    SQLiteConnection& db;
    ErrorInfo* error;
    bool* needed;
    // The tables and indexes the file has, when only looking.
    std::set<std::string> present;

    bool readPresent() {
        *needed = false;
        SQLiteStatement* names = db.statement("SELECT name FROM sqlite_master", error);
        if (!names) return false;
        int rc;
        while ((rc = names->step()) == SQLITE_ROW)
            present.insert(names->textColumn(0).asString());
        names->reset();
        if (rc != SQLITE_DONE) {
            db.reportError(error, "The store file could not be read");
            return false;
        }
        return true;
    }

    // When looking: carries on when the file has the table or index `name`, else notes that
    // it is needed and is done.
    Outcome lookFor(const std::string& name) {
        if (present.count(name)) return carryOn;
        *needed = true;
        return done;
    }

    Outcome run(const std::string& sql) { return db.execute(sql, error) ? carryOn : failed; }

    Outcome metadataTables() {
        if (needed) {
            const Outcome metadata = lookFor("Z_METADATA");
            return metadata == carryOn ? lookFor("Z_PRIMARYKEY") : metadata;
        }
        return run("CREATE TABLE IF NOT EXISTS Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE);"
                   "CREATE TABLE IF NOT EXISTS Z_PRIMARYKEY (Z_ENTITY TEXT PRIMARY KEY, "
                   "Z_MAX INTEGER NOT NULL)");
    }

    Outcome table(const Entity& entity, const std::string& table,
                  const std::vector<std::pair<std::string, std::string>>& columns) {
        if (needed) return lookFor(entity.name());
        std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (Z_PK INTEGER PRIMARY KEY";
        for (const auto& [name, type] : columns)
            create += ", " + quoted(name) + " " + type;
        return run(create + ")");
    }

    // The columns the model has and the table lacks, added with their initial values.
    Outcome missingColumns(const Entity& entity, const std::string& table,
                           const std::vector<std::pair<std::string, std::string>>& columns) {
        std::set<std::string> existing;
        SQLiteStatement* info = db.statement("SELECT name FROM pragma_table_info(?)", error);
        if (!info) return failed;
        info->bind(1, Value(entity.name()));
        while (info->step() == SQLITE_ROW)
            existing.insert(info->textColumn(0).asString());
        info->reset();
        for (const auto& [name, type] : columns) {
            if (existing.count(name)) continue;
            if (needed) {
                *needed = true;
                return done;
            }
            if (run("ALTER TABLE " + table + " ADD COLUMN " + quoted(name) + " " + type) != carryOn)
                return failed;
            const Attribute* attribute = entity.attributeNamed(name);
            if (attribute && !attribute->options.initialValue.isNull()) {
                SQLiteStatement* fill =
                    db.statement("UPDATE " + table + " SET " + quoted(name) + " = ?", error);
                if (!fill) return failed;
                fill->bind(1, attribute->options.initialValue);
                if (!stepDone(db, *fill, error)) return failed;
            }
        }
        return carryOn;
    }

    // An index on each indexed attribute and on each to-one (always indexed).
    Outcome slotIndexes(const Entity& entity, const std::string& table) {
        for (int slot = 0; slot < entity.valueSlotCount(); ++slot) {
            const Attribute* attribute = entity.attributeAtSlot(slot);
            if (attribute && !attribute->options.isIndexed) continue;
            const std::string& name = entity.slotName(slot);
            const std::string indexName = "Z_" + entity.name() + "_" + name;
            const Outcome outcome = needed ? lookFor(indexName)
                                           : run("CREATE INDEX IF NOT EXISTS " + quoted(indexName) +
                                                 " ON " + table + " (" + quoted(name) + ")");
            if (outcome != carryOn) return outcome;
        }
        return carryOn;
    }

    // The entity's indexes on several columns together.
    Outcome compoundIndexes(const Entity& entity, const std::string& table) {
        for (const auto& columns : entity.indexes()) {
            std::string indexName = "Z_" + entity.name(), columnList;
            for (const IndexColumn& column : columns) {
                const bool descending = column.order == Order::descending;
                indexName += (columnList.empty() ? "_" : "_and_") + column.name +
                             (descending ? "_descending" : "");
                columnList += (columnList.empty() ? "" : ", ") + quoted(column.name) +
                              (descending ? " DESC" : "");
            }
            const Outcome outcome =
                needed ? lookFor(indexName)
                       : run("CREATE INDEX IF NOT EXISTS " + quoted(std::as_const(indexName)) +
                             " ON " + table + " (" + columnList + ")");
            if (outcome != carryOn) return outcome;
        }
        return carryOn;
    }
};

} // namespace

// Makes the saves in the write-ahead log durable shortly after they were written, on a
// worker thread (see Store::logSyncDelay). A checkpoint syncs the log before it copies the
// log's pages into the file, and syncs the file once the whole log is in it. The worker
// opens a connection for each checkpoint, so it always checkpoints the file now at the
// store's path (the store may have replaced a damaged one).
class LogSync {
public:
    explicit LogSync(std::string path) : path_(std::move(path)) {}
    ~LogSync() { stop(); }
    LogSync(const LogSync&) = delete;
    LogSync& operator=(const LogSync&) = delete;

    // After a save: asks for a checkpoint logSyncDelay from now, unless one is asked for.
    static void saved(const std::shared_ptr<LogSync>& sync) {
        if (sync->scheduled_.exchange(true)) return;
        std::weak_ptr<LogSync> weak = sync;
        RunLoop::main().postAfter(Store::logSyncDelay, [weak] {
            if (auto alive = weak.lock()) alive->submit();
        });
    }

    // No more checkpoints; waits for one under way (the store closes or goes).
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wait();
    }

    // Waits for a checkpoint under way.
    void wait() {
        std::shared_ptr<DispatchQueue> worker;
        {
            std::lock_guard lock(mutex_);
            worker = worker_;
        }
        if (worker && !worker->isCurrent()) worker->sync([] {});
    }

    Store::LogSyncCounts counts() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }

private:
    void submit() {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        if (!worker_) worker_ = DispatchQueue::serial("store log sync");
        ++counts_.requested;
        // stop() waits for this work before the LogSync goes.
        worker_->async([this] { checkpoint(); });
    }

    void checkpoint() {
        // A save from here on asks for the next checkpoint.
        scheduled_ = false;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
        }
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        int logFrames = -1;
        int foldedFrames = -1;
        // The first read opens the log; a checkpoint before it would find none.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                           &foldedFrames);
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        const bool busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        if (rc != SQLITE_OK && !busy)
            systemLogFormat("The store's log at \"%s\" could not be synced to the disk (%s); "
                            "trying again after the next save",
                            path_.c_str(), message.c_str());
        std::lock_guard lock(mutex_);
        counts_.lastThread = std::this_thread::get_id();
        if (rc == SQLITE_OK) {
            counts_.logFrames = std::size_t(std::max(logFrames, 0));
            counts_.foldedFrames = std::size_t(std::max(foldedFrames, 0));
            ++(foldedFrames >= logFrames ? counts_.completed : counts_.incomplete);
        } else {
            ++(busy ? counts_.incomplete : counts_.failed);
        }
    }

    const std::string path_;
    std::atomic<bool> scheduled_{false};
    mutable std::mutex mutex_;
    bool stopped_ = false;
    std::shared_ptr<DispatchQueue> worker_;
    Store::LogSyncCounts counts_;
};

Store::Store(std::shared_ptr<const Model> model, std::string path)
    : model_(std::move(model)), path_(std::move(path)),
      laterCheck_(std::make_shared<LaterCheck>()) {
    laterCheck_->store = this;
}

Store::~Store() {
    // A check handed out and not yet run, or under way, no longer reaches the store.
    laterCheck_->cancelled = true;
    {
        std::lock_guard lock(laterCheck_->mutex);
        laterCheck_->store = nullptr;
    }
    // The worker's connection closes before the store's, so that the store's, the last,
    // folds the log into the file as it closes.
    if (logSync_) logSync_->stop();
}

Store::LogSyncCounts Store::logSyncCounts() const {
    return logSync_ ? logSync_->counts() : LogSyncCounts{};
}

void Store::waitForLogSync() {
    if (logSync_) logSync_->wait();
}

std::shared_ptr<Store> Store::openSQLite(std::shared_ptr<const Model> model,
                                         const std::string& path, ErrorInfo* error,
                                         StoreCheck check) {
    namespace fs = std::filesystem;
    std::error_code status;
    const bool hadLog = fs::exists(path + "-wal", status);
    const bool hadIndex = fs::exists(path + "-shm", status);
    std::shared_ptr<Store> store(new Store(std::move(model), path));
    if (store->setUp(true, check, error)) return store;
    // A refused file is left as it was found: without the empty log and index this
    // opening made beside it.
    store->connection_.reset();
    if (!hadLog && fs::is_regular_file(path + "-wal", status) &&
        fs::file_size(path + "-wal", status) == 0 && !status) {
        fs::remove(path + "-wal", status);
        if (!hadIndex) fs::remove(path + "-shm", status);
    }
    return nullptr;
}

std::shared_ptr<Store> Store::openInMemory(std::shared_ptr<const Model> model, ErrorInfo* error) {
    std::shared_ptr<Store> store(new Store(std::move(model), ":memory:"));
    return store->setUp(false, StoreCheck::atOpening, error) ? store : nullptr;
}

bool Store::openConnection(ErrorInfo* error) {
    connection_ = SQLiteConnection::open(path_, true, error);
    if (!connection_) return false;
    // The store keeps its log (WAL). A save is in the log once written, so it outlives the
    // program being killed; the log is synced to the disk when it is folded into the file,
    // not at every save (a sync per save cost a copy more than anything else it does). The
    // LogSync folds it in on a worker about a second after saves, so a power cut takes at
    // most that last second; the file stays sound either way.
    if (!connection_->execute("PRAGMA synchronous = NORMAL", error)) {
        connection_.reset();
        return false;
    }
    // Until the file is known sound, closing must not fold the log into it: a damaged file
    // is kept as it was found.
    if (path_ != ":memory:")
        sqlite3_db_config(connection_->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checked_ ? 0 : 1,
                          nullptr);
    sqlite3_create_function_v2(connection_->handle(), "tovrelle_fold", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(connection_->handle(), "tovrelle_contains", 2,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFunction,
                               nullptr, nullptr, nullptr);
    return true;
}

bool Store::setUp(bool isFile, StoreCheck check, ErrorInfo* error) {
    if (!mayOpen(model_.get(), path_, isFile, error)) return false;
    // A new store is private from its first byte; SQLite gives its -wal and -shm files the
    // mode of the store.
    if (isFile) createPrivateFile(path_);
    if (!isFile) checked_ = true;
    if (!openConnection(error)) return false;

    // Read the recorded version before anything writes to the file.
    std::string uuid;
    if (!readRecordedVersion(*connection_, fileVersion_, uuid, error)) return false;
    if (fileVersion_ > model_->version()) {
        refuseNewerVersion(path_, fileVersion_, model_->version(), error);
        connection_.reset();
        return false;
    }

    // Whether opening writes to the file: to switch it to a log, or to bring its schema or
    // its record of version and identity up to date. Nothing is written when nothing is.
    bool inLog = !isFile;
    if (isFile && !isInWriteAheadLog(*connection_, inLog, error)) return false;
    bool writes = !inLog || uuid.empty() || fileVersion_ != model_->version();
    if (!writes && !migrate(error, &writes)) return false;

    // A file opened for writing is checked first; one opened only to be read may be
    // checked later, before anything is written to it.
    if (isFile && (writes || check == StoreCheck::atOpening)) {
        if (!quickCheck(error)) {
            connection_.reset();
            return false;
        }
        markChecked();
    }
    if (uuid.empty()) uuid = newUUIDString();
    identity_ = std::make_shared<const StoreIdentity>(StoreIdentity{uuid, model_});

    if (!inLog && !connection_->execute("PRAGMA journal_mode = WAL", error)) return false;
    if (isFile) logSync_ = std::make_shared<LogSync>(path_);
    noteSelectColumns(*model_, selectColumns_, slotTypes_);
    if (!writes) return true;
    return inTransaction(*connection_, error, [&] { return migrate(error); });
}

bool Store::isChecked() const {
    std::lock_guard lock(mutex_);
    return checked_;
}

void Store::markChecked() {
    checked_ = true;
    if (connection_ && path_ != ":memory:")
        sqlite3_db_config(connection_->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

namespace {

// SQLite's quick check of the file at `path` on a connection of its own that writes
// nothing, not even the log into the file as it closes. True when sound; false with *error
// (StoreError::damaged, or SQLite's code when it could not read, or SQLITE_INTERRUPT when
// `cancelled` was raised meanwhile).
bool quickCheckFile(const std::string& path, const std::atomic<bool>& cancelled, ErrorInfo* error) {
    if (!checkFileSize(path, error)) return false;
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_progress_handler(
            db, 1000,
            [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool>*>(&cancelled));
    }
    std::string verdict;
    sqlite3_stmt* check = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(check, 0);
            verdict = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        }
    }
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) rc = rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db);
    sqlite3_finalize(check);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        ErrorInfo::set(error, sqliteErrorDomain, rc,
                       "The store file could not be checked: " + message);
        return false;
    }
    if (verdict == "ok") return true;
    ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::damaged),
                   "The store file \"" + path + "\" is damaged: " + verdict);
    return false;
}

} // namespace

void Store::checkInBackground(const std::function<void(std::function<void()>)>& run) {
    {
        std::lock_guard lock(mutex_);
        if (checked_ || checkHandedOut_ || !connection_) return;
        checkHandedOut_ = true;
    }
    run([later = laterCheck_, path = path_] {
        if (later->cancelled) return;
        ErrorInfo verdict;
        const bool sound = quickCheckFile(path, later->cancelled, &verdict);
        std::lock_guard lock(later->mutex);
        if (!later->store) return;
        if (sound) {
            later->store->takeCheckVerdict(nullptr);
        } else if (isDamage(verdict)) {
            later->store->takeCheckVerdict(&verdict);
        } else {
            // The first write checks it again, and won't write to a file it can't check.
            systemLog("Store: \"" + path + "\" could not be checked after opening (" +
                      verdict.description + "); it will be checked before it is written to");
        }
    });
}

void Store::takeCheckVerdict(const ErrorInfo* damage) {
    std::lock_guard lock(mutex_);
    // A write or a failed read may have checked or replaced the file meanwhile.
    if (checked_ || !connection_) return;
    if (!damage) {
        markChecked();
        return;
    }
    replaceDamagedFile(*damage, "by its check after opening");
}

bool Store::checkBeforeWriting(ErrorInfo* error) {
    ErrorInfo check;
    if (quickCheck(&check)) {
        markChecked();
        return true;
    }
    if (isDamage(check) && replaceDamagedFile(check, "before its first write")) return true;
    if (error) *error = check;
    return false;
}

bool Store::quickCheck(ErrorInfo* error) {
    if (path_ != ":memory:" && !checkFileSize(path_, error)) return false;
    SQLiteStatement* check = connection_->statement("PRAGMA quick_check(1)", error);
    if (!check) return false;
    const int rc = check->step();
    const std::string verdict = rc == SQLITE_ROW ? check->textColumn(0).asString() : "";
    if (rc != SQLITE_ROW) connection_->reportError(error, "The store file could not be checked");
    check->reset();
    if (rc != SQLITE_ROW) return false;
    if (verdict == "ok") return true;
    ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::damaged),
                   "The store file \"" + path_ + "\" is damaged: " + verdict);
    return false;
}

// Brings the file's schema up to the model by adding what is missing, then records the
// model's version and the store's UUID.
bool Store::migrate(ErrorInfo* error, bool* needed) {
    SchemaPass pass{*connection_, error, needed, {}};
    if (needed && !pass.readPresent()) return false;
    SchemaPass::Outcome outcome = pass.metadataTables();
    for (const Entity& entity : model_->entities()) {
        if (outcome != SchemaPass::carryOn) break;
        const std::string table = quoted(entity.name());
        const auto columns = columnsOf(entity);
        outcome = pass.table(entity, table, columns);
        if (outcome == SchemaPass::carryOn) outcome = pass.missingColumns(entity, table, columns);
        if (outcome == SchemaPass::carryOn) outcome = pass.slotIndexes(entity, table);
        if (outcome == SchemaPass::carryOn) outcome = pass.compoundIndexes(entity, table);
    }
    if (outcome != SchemaPass::carryOn) return outcome == SchemaPass::done;
    // The version and identity recorded are setUp()'s to compare.
    if (needed) return true;
    SQLiteStatement* record = connection_->statement(
        "INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES ('version', ?), ('uuid', ?)",
        error);
    if (!record) return false;
    record->bindInteger(1, model_->version());
    record->bind(2, Value(identity_->uuid));
    return stepDone(*connection_, *record, error);
}

ObjectID Store::objectIDForURIRepresentation(std::string_view text) const {
    std::string prefix = "tovrelle-store://" + identity_->uuid + "/";
    if (text.substr(0, prefix.size()) != prefix) return {};
    text.remove_prefix(prefix.size());
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash + 2 >= text.size() || text[slash + 1] != 'p')
        return {};
    const Entity* entity = model_->entityNamed(std::string(text.substr(0, slash)));
    std::string_view digits = text.substr(slash + 2);
    if (!entity || digits.size() > 18 || digits[0] == '0') return {};
    std::int64_t row = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {};
        row = row * 10 + (c - '0');
    }
    return ObjectID(identity_, entity, row);
}

std::int64_t Store::PermanentRows::find(std::int64_t temporaryRow) const {
    if (!inserts || inOrder.size() != inserts->size()) return 0;
    if (order_ == Order::unknown) {
        order_ = std::is_sorted(
                     inserts->begin(), inserts->end(),
                     [](const auto& a, const auto& b) { return a.temporaryRow > b.temporaryRow; })
                     ? Order::falling
                     : Order::indexed;
        if (order_ == Order::indexed) {
            byTemporary_.reserve(inserts->size());
            for (std::size_t index = 0; index < inserts->size(); ++index)
                byTemporary_.emplace_back((*inserts)[index].temporaryRow, inOrder[index]);
            std::sort(byTemporary_.begin(), byTemporary_.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
        }
    }
    if (order_ == Order::falling) {
        auto found = std::lower_bound(
            inserts->begin(), inserts->end(), temporaryRow,
            [](const auto& insert, std::int64_t row) { return insert.temporaryRow > row; });
        return found != inserts->end() && found->temporaryRow == temporaryRow
                   ? inOrder[std::size_t(found - inserts->begin())]
                   : 0;
    }
    auto found =
        std::lower_bound(byTemporary_.begin(), byTemporary_.end(), temporaryRow,
                         [](const auto& entry, std::int64_t row) { return entry.first > row; });
    return found != byTemporary_.end() && found->first == temporaryRow ? found->second : 0;
}

SQLiteConnection* Store::connection(ErrorInfo* error) {
    if (!connection_)
        ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::removed),
                       "The store \"" + path_ + "\" has been removed.");
    return connection_.get();
}

bool Store::remove(ErrorInfo* error) {
    std::lock_guard lock(mutex_);
    if (!connection(error)) return false;
    // Folds the write-ahead log into the file, so that it stands alone once closed.
    if (logSync_) logSync_->stop();
    // A file not checked yet has nothing of this store's in its log: both stay as found.
    if (path_ != ":memory:" && checked_)
        connection_->execute("PRAGMA wal_checkpoint(TRUNCATE)", nullptr);
    connection_.reset();
    return true;
}

bool Store::isRemoved() const {
    std::lock_guard lock(mutex_);
    return !connection_;
}

ObserverToken Store::addDidSaveObserver(std::function<void(const ObjectChanges&)> observer) {
    return didSave_.add(std::move(observer));
}

namespace {

// A column in the in-memory form of its slot's kind.
Value columnValue(AttributeType type, SQLiteStatement& statement, int column) {
    switch (type) {
    case AttributeType::integer:
    case AttributeType::unsignedInteger:
        return statement.integerValueColumn(column);
    case AttributeType::boolean:
        return statement.booleanColumn(column);
    case AttributeType::real:
        return statement.realColumn(column);
    case AttributeType::date:
        return statement.dateColumn(column);
    case AttributeType::string:
        return statement.textColumn(column);
    default:
        return statement.blobColumn(column);
    }
}

} // namespace

void Store::readValues(const Entity& entity, SQLiteStatement& statement, int column,
                       std::vector<Value>& values) const {
    const std::vector<AttributeType>& types = slotTypes_[std::size_t(entity.index())];
    values.clear();
    values.reserve(types.size());
    for (AttributeType type : types)
        values.push_back(columnValue(type, statement, column++));
}

void Store::readValues(SQLiteStatement& statement, int column, ValueBlock& values) {
    const int slots = values.isAttached() ? values.layout()->slotCount() : 0;
    for (int slot = 0; slot < slots; ++slot)
        values.readColumn(slot, statement, column++);
}

void Store::readSlots(SQLiteStatement& statement, int column, const std::vector<int>& fetchedSlots,
                      ValueBlock& values) {
    for (int slot : fetchedSlots)
        values.readColumn(slot, statement, column++);
}

Store::RowResult Store::readRow(const Entity& entity, std::int64_t row, std::vector<Value>& values,
                                ErrorInfo* error) {
    std::lock_guard lock(mutex_);
    SQLiteConnection* db = connection(error);
    if (!db) return RowResult::failed;
    SQLiteStatement* select =
        db->statement("SELECT " + selectColumns_[std::size_t(entity.index())] + " FROM " +
                          quoted(entity.name()) + " t0 WHERE t0.Z_PK = ?",
                      error);
    if (!select) return RowResult::failed;
    select->bindInteger(1, row);
    int rc = select->step();
    if (rc == SQLITE_ROW)
        readValues(entity, *select, 1, values);
    else if (rc != SQLITE_DONE)
        db->reportError(error, "The store could not be read");
    select->reset();
    return rc == SQLITE_ROW    ? RowResult::found
           : rc == SQLITE_DONE ? RowResult::missing
                               : RowResult::failed;
}

bool Store::readMembers(const Relationship& toMany, std::int64_t ownerRow,
                        std::vector<std::int64_t>& rows, ErrorInfo* error) {
    std::lock_guard lock(mutex_);
    SQLiteConnection* db = connection(error);
    if (!db) return false;
    std::string order = toMany.isOrdered() ? quoted(Relationship::orderColumn(toMany)) + ", " : "";
    SQLiteStatement* select =
        db->statement("SELECT Z_PK FROM " + quoted(toMany.destination->name()) + " WHERE " +
                          quoted(toMany.inverseName) + " = ? ORDER BY " + order + "Z_PK",
                      error);
    if (!select) return false;
    select->bindInteger(1, ownerRow);
    int rc;
    while ((rc = select->step()) == SQLITE_ROW)
        rows.push_back(select->integerColumn(0));
    select->reset();
    if (rc == SQLITE_DONE) return true;
    db->reportError(error, "The store could not be read");
    return false;
}

bool Store::readMembersOfOwners(const Relationship& toMany,
                                const std::vector<std::int64_t>& ownerRows, std::size_t capacity,
                                const std::function<void(std::int64_t, std::int64_t)>& member,
                                ErrorInfo* error) {
    // Parameters left unbound are NULL and match no row.
    std::string marks = "?";
    for (std::size_t index = 1; index < capacity; ++index)
        marks += ", ?";
    const std::string owner = quoted(toMany.inverseName);
    std::string order = toMany.isOrdered() ? quoted(Relationship::orderColumn(toMany)) + ", " : "";
    std::lock_guard lock(mutex_);
    SQLiteConnection* db = connection(error);
    if (!db) return false;
    SQLiteStatement* select = db->statement(
        "SELECT " + owner + ", Z_PK FROM " + quoted(toMany.destination->name()) + " WHERE " +
            owner + " IN (" + marks + ") ORDER BY " + owner + ", " + order + "Z_PK",
        error);
    if (!select) return false;
    for (std::size_t index = 0; index < ownerRows.size() && index < capacity; ++index)
        select->bindInteger(int(index) + 1, ownerRows[index]);
    int rc;
    while ((rc = select->step()) == SQLITE_ROW)
        member(select->integerColumn(0), select->integerColumn(1));
    select->reset();
    if (rc == SQLITE_DONE) return true;
    db->reportError(error, "The store could not be read");
    return false;
}

bool Store::fetchRows(const FetchPlan& plan, std::size_t limit, std::size_t offset,
                      const std::vector<int>* fetchedSlots,
                      const std::function<void(std::int64_t, SQLiteStatement&)>& row,
                      ErrorInfo* error) {
    const Entity& entity = plan.entity();
    // No LIMIT clause without a window: with one, SQLite sorts through a slower path
    // (three times slower on 100,000 rows) even when the bound limit is -1.
    bool window = limit || offset;
    std::string columns = "t0.Z_PK";
    if (fetchedSlots)
        for (int slot : *fetchedSlots)
            columns += ", t0." + quoted(entity.slotName(slot));
    std::string sql = "SELECT " +
                      (fetchedSlots ? columns : selectColumns_[std::size_t(entity.index())]) +
                      " FROM " + quoted(entity.name()) + " t0" + plan.joins() +
                      (plan.hasPredicate() ? " WHERE " + plan.where() : "") + " ORDER BY " +
                      plan.orderBy() + (window ? " LIMIT ? OFFSET ?" : "");
    std::lock_guard lock(mutex_);
    SQLiteConnection* db = connection(error);
    if (!db) return false;
    SQLiteStatement* select = db->statement(sql, error);
    if (!select) return false;
    int index = 1;
    for (const Value& parameter : plan.parameters())
        select->bind(index++, parameter);
    if (window) {
        select->bindInteger(index++, limit ? std::int64_t(limit) : -1);
        select->bindInteger(index, std::int64_t(offset));
    }
    ErrorInfo failure;
    if (eachRow(*db, *select, row, &failure)) return true;
    // This fetch fails; the next ones read the recovered file.
    recoverAfterFailure(failure);
    if (error) *error = failure;
    return false;
}

bool Store::readRows(const Entity& entity, const std::vector<std::int64_t>& rows,
                     std::size_t capacity,
                     const std::function<void(std::int64_t, SQLiteStatement&)>& row,
                     ErrorInfo* error) {
    // Parameters left unbound are NULL and match no row.
    std::string marks = "?";
    for (std::size_t index = 1; index < capacity; ++index)
        marks += ", ?";
    const std::string sql = "SELECT " + selectColumns_[std::size_t(entity.index())] + " FROM " +
                            quoted(entity.name()) + " t0 WHERE t0.Z_PK IN (" + marks + ")";
    std::lock_guard lock(mutex_);
    SQLiteConnection* db = connection(error);
    if (!db) return false;
    SQLiteStatement* select = db->statement(sql, error);
    if (!select) return false;
    for (std::size_t index = 0; index < rows.size() && index < capacity; ++index)
        select->bindInteger(int(index) + 1, rows[index]);
    return eachRow(*db, *select, row, error);
}

std::optional<std::size_t> Store::countRows(const FetchPlan& plan, ErrorInfo* error) {
    std::string sql = "SELECT count(*) FROM " + quoted(plan.entity().name()) + " t0" +
                      plan.joins() + (plan.hasPredicate() ? " WHERE " + plan.where() : "");
    std::lock_guard lock(mutex_);
    SQLiteConnection* db = connection(error);
    if (!db) return std::nullopt;
    SQLiteStatement* select = db->statement(sql, error);
    if (!select) return std::nullopt;
    int index = 1;
    for (const Value& parameter : plan.parameters())
        select->bind(index++, parameter);
    std::optional<std::size_t> count;
    if (select->step() == SQLITE_ROW)
        count = std::size_t(select->integerColumn(0));
    else
        db->reportError(error, "The store could not be read");
    select->reset();
    return count;
}

// Another context may have deleted a row that this save's to-ones name, after this one read
// it and before its merge arrived. Such a to-one is written empty when the deleted side's
// rule nullifies it; when that rule cascades, the object cannot outlive it and the save is
// refused (the merge of the deletion, which deletes it, comes first).
bool Store::checkReferences(SQLiteConnection& db, const SaveBatch& batch,
                            const PermanentRows& permanentRows, std::vector<Dangling>& dangling,
                            ErrorInfo* error) {
    std::set<std::pair<const Entity*, std::int64_t>> present;
    auto check = [&](const Entity& entity, std::int64_t row, bool inserted, std::size_t index,
                     const ValueBlock& values, int slot) {
        const Value value = values.get(slot);
        // A temporary id is a row this save inserted.
        if (!value.isInteger() || value.asInteger() < 0) return true;
        const Relationship& toOne = *entity.toOneAtSlot(slot);
        const std::int64_t target = value.asInteger();
        if (present.contains({toOne.destination, target})) return true;
        SQLiteStatement* exists = db.statement(
            "SELECT 1 FROM " + quoted(toOne.destination->name()) + " WHERE Z_PK = ?", error);
        if (!exists) return false;
        exists->bindInteger(1, target);
        const int rc = exists->step();
        exists->reset();
        if (rc == SQLITE_ROW) {
            present.insert({toOne.destination, target});
            return true;
        }
        if (rc != SQLITE_DONE) {
            db.reportError(error, "The store could not be read");
            return false;
        }
        if (toOne.inverse && toOne.inverse->options.deleteRule == DeleteRule::cascade) {
            ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::deletedReference),
                           entity.name() + "." + toOne.name + " names a " +
                               toOne.destination->name() + " that was deleted.");
            return false;
        }
        SQLiteStatement* clear = db.statement("UPDATE " + quoted(entity.name()) + " SET " +
                                                  quoted(toOne.name) + " = NULL WHERE Z_PK = ?",
                                              error);
        if (!clear) return false;
        clear->bindInteger(1, row);
        if (!stepDone(db, *clear, error)) return false;
        dangling.push_back({inserted, index, slot});
        return true;
    };
    for (std::size_t index = 0; index < batch.inserts.size(); ++index) {
        const auto& insert = batch.inserts[index];
        for (int slot = int(insert.entity->attributes().size());
             slot < insert.entity->valueSlotCount(); ++slot)
            if (!check(*insert.entity, permanentRows.inOrder[index], true, index, *insert.values,
                       slot))
                return false;
    }
    for (std::size_t index = 0; index < batch.updates.size(); ++index) {
        const auto& update = batch.updates[index];
        for (int slot : update.changedSlots)
            if (!update.entity->attributeAtSlot(slot) &&
                !check(*update.entity, update.row, false, index, *update.values, slot))
                return false;
    }
    return true;
}

// The steps of write() inside its transaction; they share the batch, the connection and
// what they fill, and each stops the save with *error filled when a statement fails.
class Store::BatchWriter {
public:
    BatchWriter(const Model& model, SQLiteConnection& db, const SaveBatch& batch,
                PermanentRows& permanentRows, std::vector<std::size_t>& vanished, ErrorInfo* error)
        : model_(model), db_(db), batch_(batch), permanentRows_(permanentRows), vanished_(vanished),
          error_(error), counters_(model.entities().size(), -1) {}

    // In this order: permanent rows first, so that inserted rows can refer to one another.
    bool givePermanentRows();
    bool writeInserts();
    bool writeUpdates();
    bool writeOrders();
    bool writeDeletes();
    bool writeCounters();

private:
    // A to-one's value as written: a temporary row becomes the permanent one the save gave
    // it, or NULL when it gave none.
    Value mapped(const Value& value) const {
        if (!value.isInteger() || value.asInteger() >= 0) return value;
        std::int64_t row = permanentRows_.find(value.asInteger());
        return row ? Value(row) : Value();
    }
    // A member's row as written: its own once saved, else the permanent row this save gave it.
    std::int64_t rowOf(std::int64_t row) const { return row >= 0 ? row : permanentRows_.find(row); }
    // Binds `value` of `slot` at `parameter`: attributes without copying (the objects'
    // values outlive the step), to-ones mapped to permanent rows.
    void bindSlot(SQLiteStatement& statement, int parameter, const Entity& entity, int slot,
                  const ValueBlock& values) const {
        if (entity.attributeAtSlot(slot))
            values.bindBorrowed(slot, statement, parameter);
        else
            statement.bind(parameter, mapped(values.get(slot)));
    }

    const Model& model_;
    SQLiteConnection& db_;
    const SaveBatch& batch_;
    PermanentRows& permanentRows_;
    std::vector<std::size_t>& vanished_;
    ErrorInfo* error_;
    // By entity index: the highest row given out, -1 while the save gave none.
    std::vector<std::int64_t> counters_;
};

// Each insert takes the next row of its entity's counter, read once per save.
bool Store::BatchWriter::givePermanentRows() {
    SQLiteStatement* readCounter =
        db_.statement("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_ENTITY = ?", error_);
    if (!readCounter) return false;
    for (const auto& insert : batch_.inserts) {
        std::int64_t& counter = counters_[std::size_t(insert.entity->index())];
        if (counter < 0) {
            readCounter->bind(1, Value(insert.entity->name()));
            counter = readCounter->step() == SQLITE_ROW ? readCounter->integerColumn(0) : 0;
            readCounter->reset();
        }
        permanentRows_.inOrder.push_back(++counter);
    }
    permanentRows_.inserts = &batch_.inserts;
    return true;
}

// One prepared statement per entity for the whole batch.
bool Store::BatchWriter::writeInserts() {
    std::vector<SQLiteStatement*> insertStatements(model_.entities().size());
    for (std::size_t index = 0; index < batch_.inserts.size(); ++index) {
        const auto& insert = batch_.inserts[index];
        const Entity& entity = *insert.entity;
        SQLiteStatement*& statement = insertStatements[std::size_t(entity.index())];
        if (!statement) {
            std::string names = "Z_PK", marks = "?";
            for (int slot = 0; slot < entity.valueSlotCount(); ++slot) {
                names += ", " + quoted(entity.slotName(slot));
                marks += ", ?";
            }
            statement = db_.statement("INSERT INTO " + quoted(entity.name()) + " (" + names +
                                          ") VALUES (" + marks + ")",
                                      error_);
            if (!statement) return false;
        }
        statement->bindInteger(1, permanentRows_.inOrder[index]);
        for (int slot = 0; slot < entity.valueSlotCount(); ++slot)
            bindSlot(*statement, slot + 2, entity, slot, *insert.values);
        if (!stepDone(db_, *statement, error_)) return false;
    }
    return true;
}

// Updates of one entity and the same keys, as a save of many usually has, share the
// statement found for the first of them. A row another save deleted meanwhile changes
// nothing and is listed in vanished_.
bool Store::BatchWriter::writeUpdates() {
    SQLiteStatement* statement = nullptr;
    const SaveBatch::Update* shape = nullptr;
    for (std::size_t index = 0; index < batch_.updates.size(); ++index) {
        const auto& update = batch_.updates[index];
        const Entity& entity = *update.entity;
        if (!shape || shape->entity != update.entity ||
            shape->changedSlots != update.changedSlots) {
            std::string assignments;
            for (int slot : update.changedSlots)
                assignments +=
                    (assignments.empty() ? "" : ", ") + quoted(entity.slotName(slot)) + " = ?";
            statement = db_.statement("UPDATE " + quoted(entity.name()) + " SET " + assignments +
                                          " WHERE Z_PK = ?",
                                      error_);
            if (!statement) return false;
            shape = &update;
        }
        int parameter = 1;
        for (int slot : update.changedSlots)
            bindSlot(*statement, parameter++, entity, slot, *update.values);
        statement->bindInteger(parameter, update.row);
        if (!stepDone(db_, *statement, error_)) return false;
        if (db_.changes() == 0) vanished_.push_back(index);
    }
    return true;
}

// The positions of the members of ordered to-manys whose order changed.
bool Store::BatchWriter::writeOrders() {
    for (const auto& order : batch_.orders) {
        SQLiteStatement* statement = db_.statement(
            "UPDATE " + quoted(order.toMany->destination->name()) + " SET " +
                quoted(Relationship::orderColumn(*order.toMany)) + " = ? WHERE Z_PK = ?",
            error_);
        if (!statement) return false;
        for (std::size_t position = 0; position < order.members->size(); ++position) {
            statement->bindInteger(1, std::int64_t(position));
            statement->bindInteger(2, rowOf((*order.members)[position]));
            if (!stepDone(db_, *statement, error_)) return false;
        }
    }
    return true;
}

// One prepared statement per entity, as for the inserts.
bool Store::BatchWriter::writeDeletes() {
    std::vector<SQLiteStatement*> deleteStatements(model_.entities().size());
    for (const auto& removal : batch_.deletes) {
        SQLiteStatement*& statement = deleteStatements[std::size_t(removal.entity->index())];
        if (!statement)
            statement = db_.statement(
                "DELETE FROM " + quoted(removal.entity->name()) + " WHERE Z_PK = ?", error_);
        if (!statement) return false;
        statement->bindInteger(1, removal.row);
        if (!stepDone(db_, *statement, error_)) return false;
    }
    return true;
}

// The counters of the entities the save gave rows, so that no row id is given out twice.
bool Store::BatchWriter::writeCounters() {
    SQLiteStatement* writeCounter = db_.statement(
        "INSERT OR REPLACE INTO Z_PRIMARYKEY (Z_ENTITY, Z_MAX) VALUES (?, ?)", error_);
    if (!writeCounter) return false;
    for (const Entity& entity : model_.entities()) {
        std::int64_t counter = counters_[std::size_t(entity.index())];
        if (counter < 0) continue;
        writeCounter->bind(1, Value(entity.name()));
        writeCounter->bindInteger(2, counter);
        if (!stepDone(db_, *writeCounter, error_)) return false;
    }
    return true;
}

bool Store::write(const SaveBatch& batch, PermanentRows& permanentRows,
                  std::vector<std::size_t>& vanished, std::vector<Dangling>& dangling,
                  ErrorInfo* error) {
    std::lock_guard lock(mutex_);
    if (!connection(error)) return false;
    // Every failure of the writing lands here first, to be judged before it is reported.
    ErrorInfo failure;
    // Nothing is written to a file before it is known sound.
    if (!checked_ && !checkBeforeWriting(&failure)) {
        if (error) *error = failure;
        return false;
    }
    auto attempt = [&] {
        return inTransaction(*connection_, &failure, [&] {
            permanentRows = {};
            permanentRows.inOrder.reserve(batch.inserts.size());
            vanished.clear();
            dangling.clear();
            BatchWriter writer(*model_, *connection_, batch, permanentRows, vanished, &failure);
            return writer.givePermanentRows() && writer.writeInserts() && writer.writeUpdates() &&
                   writer.writeOrders() && writer.writeDeletes() &&
                   checkReferences(*connection_, batch, permanentRows, dangling, &failure) &&
                   writer.writeCounters();
        });
    };
    // A file found damaged is replaced by what can be read of it, and the save goes there.
    if (attempt() || (recoverAfterFailure(failure) && attempt())) {
        if (logSync_) LogSync::saved(logSync_);
        return true;
    }
    if (error) *error = failure;
    return false;
}

} // namespace platform::store
