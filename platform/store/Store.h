#pragma once

// The object store: the program's stand-in for Core Data. Every clipping, list and source
// application lives in it, the interface shows it through the main-queue context, and the
// sync engine reads and writes it from private-queue contexts of its own.
//
// A short tour (each header says more):
//
//   Model, Entity, Attribute, Relationship
//       The schema, declared in C++ at start-up: entities with typed, optional or required
//       attributes (unsigned 64-bit values kept bit for bit, transformable ones as blobs
//       through a BlobTransformer), to-one and to-many relationships with inverses and
//       delete rules, ordered to-manys, and a version number.
//   Store (this header)
//       One open store: an SQLite file in write-ahead-log mode, or a private in-memory
//       database, with a UUID recorded in it. Several stores of one model may be open at
//       once. The file records the model version: an older file is brought up to date by
//       adding tables and columns; a newer one is refused untouched.
//   Context
//       Where objects live and change, bound to one queue (the main queue, or a private
//       serial queue) or confined to its owner's thread: perform/performAndWait, an
//       identity map, faults, change tracking, fetches that include unsaved changes, saves
//       in one transaction with will-save and did-save signals, and merging another
//       context's did-save.
//   ManagedObject
//       One stored object; entity classes derive from it. Values by key, relationships kept
//       consistent on both sides, key-value observing per property, the prepareForDeletion
//       / didTurnIntoFault hooks, and the ObjectID whose text form is the system's localID.
//   FetchRequest, Predicate / Expression / key(), SortDescriptor
//       What to fetch, built in C++:
//           auto request = FetchRequest::forEntity("PasteboardContents")
//                              .where(key("itemsWrapper.crc64") == crc64 &&
//                                     key("trashDate").isNil())
//                              .sortedBy("creationDate", Order::descending)
//                              .limit(2);
//           for (auto& clipping : context->fetch<PasteboardContents>(request, &error)) ...
//       compiled to SQL with bound values, and evaluated in memory for unsaved objects.
//   FetchedResultsController
//       A fetch that stays current: it reports inserts, deletes, moves and updates of its
//       objects to a delegate as the context changes.
//
// Setting up:
//
//     auto model = buildModel();                       // finalized Model
//     auto store = Store::openSQLite(model, dataFolder + "/Pasteboard.storedata", &error);
//     auto main = Context::create(store, ConcurrencyType::mainQueue);
//     auto background = Context::create(store, ConcurrencyType::privateQueue, "sync");
//     auto token = store->addDidSaveObserver([main](const ObjectChanges& saved) {
//         if (saved.context != main.get())
//             main->perform([main, saved] { main->mergeChanges(saved); });
//     });
//
// Inside, the store keeps one SQLite connection guarded by a mutex, which every context
// of the store uses in turn (contexts do their own work concurrently; only their reads and
// writes of the file take turns). Tables are named after entities and columns after
// properties; row ids come from a counter in the file, so a deleted object's id is never
// given to another object. All SQL is built from model names, which the model has checked
// to be plain identifiers, and every value is a bound parameter.

#include "platform/base/ObserverToken.h"
#include "platform/store/CallbackList.h"
#include "platform/store/Model.h"
#include "platform/store/ObjectChanges.h"
#include "platform/store/ObjectID.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
struct ErrorInfo;
class Value;
} // namespace platform

namespace platform::store {

class FetchPlan;
class LogSync;
class SQLiteConnection;
class SQLiteStatement;
class ValueBlock;

// The store's failures come in two error domains:
//   "Store"  (storeErrorDomain): the codes of StoreError;
//   "SQLite" (sqliteErrorDomain): SQLite's extended result code, as sqlite3.h numbers it;
//            SQLiteError names those that callers act on.
inline constexpr const char* storeErrorDomain = "Store";
inline constexpr const char* sqliteErrorDomain = "SQLite";

enum class StoreError : std::int64_t {
    invalidModel = 1,         // Model::finalize() refused the model
    invalidFetch = 2,         // unknown entity or key, a mismatched comparison, a bad sort key
    cannotOpen = 3,           // the model is not finalized, or the file name is not one
    requiredValueMissing = 4, // a save found a required attribute without a value
    noSuchObject = 5,         // Context::existingObject() found no such object
    removed = 6,              // the store was removed (Store::remove())
    deletedReference = 7,     // a save gave an object an owner that another save has deleted
    damaged = 8,              // the file fails SQLite's quick check, or no file is in its place
    newerVersion = 134100,    // the file was written for a newer model (left as it is)
};

// What Store::openSQLiteRecovering did with a damaged file.
struct StoreRecovery {
    // Where the damaged file now lies (its -wal and -shm beside it, with the same name).
    std::string damagedPath;
    // Why it counted as damaged.
    std::string reason;
    // The rows that could still be read and are in the new file.
    std::size_t recoveredRows = 0;
    // Per entity, the rows the damaged files show were saved but that could not be read
    // back: the ids given out after the last save SQLite alone could still read, less those
    // recovered. (A row saved and deleted again within that span counts too.)
    std::map<std::string, std::size_t> lostRows;
    // Whether part of the files could not be read at all (a write-ahead log cut short or
    // unreadable at its end), so rows saved last may be lost beyond those counted.
    bool mayHaveLostMore = false;
    // Whether the write-ahead log was damaged; then, per entity, the highest row id the
    // store file knows of without its log (rows of higher ids were saved into the log), and
    // the rows of higher ids that are in the new file.
    bool logDamaged = false;
    std::map<std::string, std::int64_t> highestRowInFile;
    std::map<std::string, std::size_t> recoveredFromLog;
};

// When a file store is checked for damage (SQLite's quick check, which reads the whole
// file: about a second per gigabyte).
enum class StoreCheck {
    // Before the opening answers: a damaged file is refused (openSQLite) or recovered
    // (openSQLiteRecovering) there and then.
    atOpening,
    // A file that can be opened without writing to it (it keeps its log and its schema is
    // the model's) is opened unchecked; checkInBackground() checks it on a connection of
    // its own, and a save or remove() that comes first checks it then, before anything is
    // written. Until it has passed, nothing is written to the file or folded into it, so a
    // damaged one is kept as it was found. Damage found this way is handled as damage found
    // in use (see addRecoveryObserver()). A file that needs writing to open (a new one, one
    // of an older model) is checked at opening, as with atOpening.
    beforeWriting,
};

enum class SQLiteError : std::int64_t {
    busy = 5,  // another connection holds the file
    full = 13, // the disk (or the database) is full
};

class Store : public std::enable_shared_from_this<Store> {
public:
    // Opens the store file at `path`, creating it (and nothing else: the folder must
    // exist) when missing, and brings its schema up to `model`. Null with *error filled
    // when the file cannot be opened, is not a store, or was written for a newer model
    // (code newerVersionErrorCode; the file is left as it was).
    static std::shared_ptr<Store> openSQLite(std::shared_ptr<const Model> model,
                                             const std::string& path, ErrorInfo* error = nullptr,
                                             StoreCheck check = StoreCheck::atOpening);
    // openSQLite(), except that a damaged file (SQLite says it is corrupt or no database, it
    // fails the quick check, it is empty with no log beside it, a folder or other non-file
    // is in its place, or its write-ahead log would lose saves: see WriteAheadLog.h) doesn't
    // end there: it is moved aside with its -wal and -shm as "<path>.damaged-<date>" (never
    // deleted; nothing has written to them), a new file is made, and every row that can
    // still be read from the damaged one and every trusted frame of its log is copied into
    // it, keeping the store's UUID and the objects' ids. A to-one whose row was lost is
    // emptied, except that a row owned by a lost one (the owner's to-many deletes in
    // cascade: items of a lost wrapper) gets a bare owner row under the lost id, so the
    // group stays together. *recovery then says what happened. A file of a newer model, or one that
    // can't be opened for another reason (rights, a full disk, another holder), is refused
    // untouched as openSQLite does.
    static std::shared_ptr<Store> openSQLiteRecovering(std::shared_ptr<const Model> model,
                                                       const std::string& path,
                                                       StoreRecovery* recovery,
                                                       ErrorInfo* error = nullptr,
                                                       StoreCheck check = StoreCheck::atOpening);
    // Whether a failure of opening or using a store means the file is damaged.
    static bool isDamage(const ErrorInfo& error);
    // A store that lives in memory only, as long as the Store object.
    static std::shared_ptr<Store> openInMemory(std::shared_ptr<const Model> model,
                                               ErrorInfo* error = nullptr);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    static constexpr std::int64_t newerVersionErrorCode = std::int64_t(StoreError::newerVersion);

    // Takes the store out of use (the coordinator's removal of a store): the file is
    // checkpointed and closed, and from then on every read and save of its contexts fails
    // with StoreError::removed, while objects keep the values they hold. False, with
    // *error, when it was removed already.
    bool remove(ErrorInfo* error = nullptr);
    bool isRemoved() const;

    const Model& model() const { return *model_; }
    const std::string& uuid() const { return identity_->uuid; }
    // The file's path; ":memory:" for an in-memory store.
    const std::string& path() const { return path_; }
    // The model version recorded in the file when it was opened, before any migration.
    int fileVersion() const { return fileVersion_; }
    const std::shared_ptr<const StoreIdentity>& identity() const { return identity_; }

    // Called when a damaged file was replaced while the store was in use (a read or save
    // found the damage): on the thread of that read or save, with the store locked, so the
    // observer only hands the news on (posts it to its queue).
    [[nodiscard]] ObserverToken
    addRecoveryObserver(std::function<void(const StoreRecovery&)> observer);

    // Whether the file has passed the check for damage (or was made by this store); an
    // in-memory store always has. Only a file opened with StoreCheck::beforeWriting can be
    // unchecked.
    bool isChecked() const;
    // Hands `run` the check of an unchecked file, to run off the main thread: on a
    // connection of its own it reads the file without holding the store, then, when the
    // file is damaged, the file is replaced as when damage is found in use (on `run`'s
    // thread, with the recovery observers told there). Nothing when the file has been
    // checked or the check was handed out already. A check still to run when the store
    // goes does nothing; one under way stops early.
    void checkInBackground(const std::function<void(std::function<void()>)>& run);

    // Reads a localID back; the null id when the text is not one of this store's.
    ObjectID objectIDForURIRepresentation(std::string_view text) const;

    // Did-save of every context of this store, called on the saving context's queue.
    [[nodiscard]] ObserverToken
    addDidSaveObserver(std::function<void(const ObjectChanges&)> observer);

    // Durability of a file store. A save is in the write-ahead log once written (it outlives
    // the program being killed) but not synced to the disk then. logSyncDelay seconds after
    // a save (on the main run loop's clock; the saves of a burst share one), a worker thread
    // folds the log into the file with a checkpoint on a connection of its own, which syncs
    // the log first: a power cut takes at most about the last second of saves. No caller
    // waits for it. A checkpoint that finds the file busy, or can't fold in the whole log,
    // is tried again after the next save.
    static constexpr double logSyncDelay = 1.0;
    struct LogSyncCounts {
        std::size_t requested = 0;    // checkpoints handed to the worker
        std::size_t completed = 0;    // of them, those that synced and folded in the whole log
        std::size_t incomplete = 0;   // busy, or part of the log still held by a reader
        std::size_t failed = 0;       // the file could not be opened or checkpointed (logged)
        std::size_t logFrames = 0;    // the log's frames at the last checkpoint
        std::size_t foldedFrames = 0; // and those of them in the file after it
        std::thread::id lastThread;   // where the last checkpoint ran
    };
    LogSyncCounts logSyncCounts() const;
    // Returns once a checkpoint already handed to the worker has finished.
    void waitForLogSync();

private:
    friend class Context;

    // What one save writes, prepared by the context. Rows below zero are temporary ids of
    // objects inserted in the same save; write() gives them their permanent rows.
    struct SaveBatch {
        struct Insert {
            const Entity* entity;
            std::int64_t temporaryRow;
            const ValueBlock* values;
        };
        struct Update {
            const Entity* entity;
            std::int64_t row;
            std::vector<int> changedSlots;
            const ValueBlock* values;
        };
        struct Order {
            const Relationship* toMany;
            const std::vector<std::int64_t>* members;
        };
        struct Delete {
            const Entity* entity;
            std::int64_t row;
        };
        std::vector<Insert> inserts;
        std::vector<Update> updates;
        std::vector<Order> orders;
        std::vector<Delete> deletes;
    };
    // A to-one a save wrote empty because the row it named was deleted by another save
    // meanwhile: of batch.inserts[index] (or batch.updates[index]), at `slot`.
    struct Dangling {
        bool inserted;
        std::size_t index;
        int slot;
    };
    enum class RowResult { found, missing, failed };
    // The permanent rows a save gave its inserted objects: one per SaveBatch::Insert, in
    // order, and a look-up by temporary row. The inserts usually come in the order their
    // objects were made, by falling temporary row, and are searched as they are; only
    // when they don't is an index made, at the first look-up (entities without
    // relationships never look up).
    struct PermanentRows {
        std::vector<std::int64_t> inOrder;
        const std::vector<SaveBatch::Insert>* inserts = nullptr;
        // The permanent row of a temporary one; 0 when the save made none for it.
        std::int64_t find(std::int64_t temporaryRow) const;

    private:
        enum class Order : std::uint8_t { unknown, falling, indexed };
        mutable Order order_ = Order::unknown;
        // (temporary, permanent) by falling temporary row, when the inserts are not.
        mutable std::vector<std::pair<std::int64_t, std::int64_t>> byTemporary_;
    };

    // The check handed out by checkInBackground(): it reaches the store through `store`,
    // under `mutex`, which the store empties as it goes.
    struct LaterCheck {
        std::mutex mutex;
        Store* store = nullptr;
        std::atomic<bool> cancelled{false};
    };

    Store(std::shared_ptr<const Model> model, std::string path);
    bool setUp(bool isFile, StoreCheck check, ErrorInfo* error);
    // Opens connection_ on the file with the store's SQL functions.
    bool openConnection(ErrorInfo* error);
    // SQLite's quick check of the open file; false with *error (StoreError::damaged when it
    // found damage, SQLite's code when it could not read).
    bool quickCheck(ErrorInfo* error);
    // Copies what can still be read from the damaged file at `damagedPath` into this fresh
    // store, row by row (a row that can't be read is passed over); answers how many rows.
    std::size_t copyReadableRows(const std::string& damagedPath);
    // copyReadableRows() with mutex_ held; `keepIdentity`: the file takes this store's UUID
    // rather than the damaged file's (the store is in use, its ids handed out). Fills the
    // counts of *recovery.
    std::size_t copyRowsLocked(const std::string& damagedPath, bool keepIdentity,
                               StoreRecovery* recovery = nullptr);
    // After a read or write of the open file failed (mutex_ held): when the failure may be
    // damage (I/O error, corruption) and the quick check confirms it, the file is moved
    // aside and replaced by what can be read of it, as at opening, under the same identity,
    // and the recovery observers are told. True when the store now works on a new file.
    bool recoverAfterFailure(const ErrorInfo& failure);
    // Moves the file found damaged (by `check`) aside and replaces it by what can be read of
    // it under the same identity, telling the recovery observers (mutex_ held); `how` says
    // for the log how the damage was found. True when the store now works on a new,
    // checked file.
    bool replaceDamagedFile(const ErrorInfo& check, const std::string& how);
    // Before the first write to an unchecked file (mutex_ held): checks it, and replaces it
    // when damaged. False with *error when it can't be checked or replaced.
    bool checkBeforeWriting(ErrorInfo* error);
    // The file passed the check: from now on closing folds the log into it.
    void markChecked();
    // The verdict of the check run by checkInBackground(): null when the file is sound.
    void takeCheckVerdict(const ErrorInfo* damage);
    // Brings the schema up to the model. With `needed`, writes nothing and says whether
    // anything would be written.
    bool migrate(ErrorInfo* error, bool* needed = nullptr);

    RowResult readRow(const Entity& entity, std::int64_t row, std::vector<Value>& values,
                      ErrorInfo* error);
    bool readMembers(const Relationship& toMany, std::int64_t ownerRow,
                     std::vector<std::int64_t>& rows, ErrorInfo* error);
    // The members of the to-many of each owner among `ownerRows` (at most `capacity` of
    // them: one statement serves every read of that many): `member(ownerRow, memberRow)` for
    // each, an owner's members together and in the order readMembers gives them.
    bool readMembersOfOwners(const Relationship& toMany, const std::vector<std::int64_t>& ownerRows,
                             std::size_t capacity,
                             const std::function<void(std::int64_t, std::int64_t)>& member,
                             ErrorInfo* error);
    // Runs the plan's SELECT and calls `row` with the row id and the statement, whose
    // columns from 1 on are the entity's value slots (only `fetchedSlots`, in that order, when
    // given). limit 0 = none.
    bool fetchRows(const FetchPlan& plan, std::size_t limit, std::size_t offset,
                   const std::vector<int>* fetchedSlots,
                   const std::function<void(std::int64_t, SQLiteStatement&)>& row,
                   ErrorInfo* error);
    // Reads the entity's rows among `rows` (at most `capacity` of them: one statement
    // serves every read of that many) in any order, calling `row` as fetchRows does.
    bool readRows(const Entity& entity, const std::vector<std::int64_t>& rows, std::size_t capacity,
                  const std::function<void(std::int64_t, SQLiteStatement&)>& row, ErrorInfo* error);
    std::optional<std::size_t> countRows(const FetchPlan& plan, ErrorInfo* error);
    // Writes the batch in one transaction; fills `permanentRows` and `vanished` (the
    // indexes in batch.updates of rows that another save had deleted, so nothing was
    // written for them) on success.
    bool write(const SaveBatch& batch, PermanentRows& permanentRows,
               std::vector<std::size_t>& vanished, std::vector<Dangling>& dangling,
               ErrorInfo* error);
    // write()'s steps (Store.cpp).
    class BatchWriter;

    // Within write()'s transaction: empties (or refuses) the written to-ones that name rows
    // deleted meanwhile.
    bool checkReferences(SQLiteConnection& db, const SaveBatch& batch,
                         const PermanentRows& permanentRows, std::vector<Dangling>& dangling,
                         ErrorInfo* error);

    // Reads value slots from `column` on into `values`, converting each to its kind's
    // in-memory form.
    void readValues(const Entity& entity, SQLiteStatement& statement, int column,
                    std::vector<Value>& values) const;
    // The same straight into an object's values.
    static void readValues(SQLiteStatement& statement, int column, ValueBlock& values);
    // The value slots `fetchedSlots` from `column` on, in their order, into their slots of
    // `values` (the others left as they are).
    static void readSlots(SQLiteStatement& statement, int column,
                          const std::vector<int>& fetchedSlots, ValueBlock& values);

    std::shared_ptr<const Model> model_;
    std::string path_;
    std::shared_ptr<const StoreIdentity> identity_;
    int fileVersion_ = 0;
    // The open connection, under mutex_; *error filled when the store was removed.
    SQLiteConnection* connection(ErrorInfo* error);

    mutable std::mutex mutex_;
    std::unique_ptr<SQLiteConnection> connection_;      // null once removed
    std::vector<std::string> selectColumns_;            // per entity: "t0.\"a\", t0.\"b\", ..."
    std::vector<std::vector<AttributeType>> slotTypes_; // per entity; to-ones as integers
    CallbackList<void(const ObjectChanges&)> didSave_;
    CallbackList<void(const StoreRecovery&)> recovered_;
    std::shared_ptr<LogSync> logSync_; // file stores only
    // Under mutex_: whether the file has passed the check, and whether checkInBackground()
    // has handed it out.
    bool checked_ = false;
    bool checkHandedOut_ = false;
    std::shared_ptr<LaterCheck> laterCheck_;
};

} // namespace platform::store
