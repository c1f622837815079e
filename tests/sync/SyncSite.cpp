#include "tests/sync/SyncSite.h"

#include "foundation/runtime/DispatchRunQueue.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "sync/GlobalDataID.h"
#include "sync/LocalPasteboardObjects.h"
#include "tests/sync/PasteboardRecords.h"

#include <filesystem>
#include <future>

using platform::store::Context;
using platform::store::ManagedObject;

namespace {

const char* const files[] = {"Pasteboard.storedata", "Pasteboard.storedata-wal", "ChangeLog.db",
                             "ChangeLog.db-wal"};

} // namespace

SyncSite::SyncSite(std::string name, OV::Sync::InMemoryRemoteSite& server, std::string folder,
                   std::string siteID)
    : name_(std::move(name)), folder_(std::move(folder)), siteInfo_(std::move(siteID)),
      client_(server, "Server") {
    std::filesystem::create_directories(folder_);
    open();
}

SyncSite::~SyncSite() {
    close();
}

void SyncSite::open() {
    queue_ = OV::Async::DispatchRunQueue::create("SyncQueue." + name_);
    platform::ErrorInfo error;
    store_ = platform::store::Store::openSQLite(pasteboardModel(),
                                                folder_ + "/Pasteboard.storedata", &error);
    if (!store_) throw OV::Error("Can't open store: " + error.description, 0);
    localData_ = std::make_unique<OV::Sync::LocalAppDataSet>();
    engine_ = std::make_unique<OV::Sync::SyncEngine>(
        *localData_, std::make_unique<MemorySiteInfo>(siteInfo_), folder_, *queue_);
    engine_->integrator().setKeyStore(keyStore_);
    auto pasteboard = std::make_unique<OV::Sync::LocalPasteboardObjects>(*engine_, store_);
    pasteboardData_ = pasteboard.get();
    localData_->addLocalAppData(std::move(pasteboard), OV::Sync::isPasteboardObjectGlobalID);
    auto& integrator = engine_->integrator();
    integrator.didDecideChange = [this](const auto&) { fireArmedEdit(MergePoint::decided); };
    pasteboardData_->willWriteRemoteData = [this](const auto&) {
        fireArmedEdit(MergePoint::inWrite);
    };
    integrator.willCommitIntegration = [this] { fireArmedEdit(MergePoint::beforeCommit); };
    // After the local data's own slot: the store has saved, the log not yet committed.
    commitToken_ = engine_->integrationSignal().add([this](auto*, OV::Error* error) {
        if (!error) commitPoint(client_.state());
    });
    client_.setOnDurableChange([this](const auto& state) { commitPoint(state); });
    engine_->addRemoteSite(client_);
}

void SyncSite::close() {
    if (!engine_) return;
    client_.setOnDurableChange({});
    queue_->sync([] {});
    commitToken_.reset();
    pasteboardData_ = nullptr;
    localData_.reset();
    engine_.reset();
    store_.reset();
    queue_.reset();
}

void SyncSite::reopen() {
    close();
    open();
}

void SyncSite::onQueue(const std::function<void()>& work) {
    queue_->sync(work);
}

void SyncSite::edit(const std::function<void(Context&)>& edit, std::int64_t physicalTime) {
    auto context = createPrivate(store_);
    struct Logged {
        std::string localID;
        std::string globalID;
        bool deleted;
    };
    std::vector<Logged> logged;
    context->performAndWait([&] {
        edit(*context);
        const auto collect = [&](const auto& objects, bool deleted) {
            for (const auto& object : objects) {
                if (pasteboardRecords::isSynced(*object)) {
                    logged.push_back(
                        {"", deleted ? "" : deriveGlobalIDFromPasteboardObject(*object), deleted});
                    logged.back().localID = object->localID();
                }
            }
        };
        std::vector<std::shared_ptr<ManagedObject>> changed = context->insertedObjects();
        for (auto& object : context->updatedObjects())
            changed.push_back(object);
        // Global IDs come from the saved values; local IDs from the saved object IDs.
        std::vector<std::shared_ptr<ManagedObject>> deleted = context->deletedObjects();
        platform::ErrorInfo error;
        if (!context->save(&error)) throw OV::Error("Can't save edit: " + error.description, 0);
        collect(changed, false);
        collect(deleted, true);
    });
    onQueue([&] {
        for (const Logged& change : logged) {
            if (change.deleted) {
                engine_->logDataDeletion(change.localID, physicalTime);
            } else {
                engine_->logDataWrite(change.localID, change.globalID, physicalTime);
            }
        }
    });
}

void SyncSite::editDuringNextMerge(MergePoint point, std::function<void(Context&)> edit,
                                   std::int64_t physicalTime) {
    armedEdit_ = ArmedEdit{point, std::move(edit), physicalTime};
}

void SyncSite::fireArmedEdit(MergePoint point) {
    if (!armedEdit_ || armedEdit_->point != point) return;
    const ArmedEdit armed = std::move(*armedEdit_);
    armedEdit_.reset();
    saveDuringMerge(armed.edit, armed.physicalTime);
}

// Runs on the engine's queue, inside the integration.
void SyncSite::saveDuringMerge(const std::function<void(Context&)>& edit,
                               std::int64_t physicalTime) {
    using Noted = std::vector<std::pair<std::string, bool>>;
    const auto views = [](const Noted& noted) {
        OV::Sync::RemoteChangeIntegrator::LocalIDViews views;
        for (const auto& [localID, deleted] : noted)
            views.emplace_back(localID, deleted);
        return views;
    };
    auto& integrator = engine_->integrator();
    auto context = createPrivate(store_);
    auto ahead = std::make_shared<Noted>();
    auto logged = std::make_shared<Noted>();
    std::vector<std::string> globalIDs;
    std::optional<std::uint64_t> aheadNote;
    context->performAndWait([&] {
        edit(*context);
        // Before the store write: the stored objects the save changes or deletes.
        for (const auto& object : context->deletedObjects())
            if (pasteboardRecords::isSynced(*object) && !object->objectID().isTemporary())
                ahead->emplace_back(object->localID(), true);
        for (const auto& object : context->updatedObjects())
            if (pasteboardRecords::isSynced(*object) && !object->objectID().isTemporary())
                ahead->emplace_back(object->localID(), false);
        if (!ahead->empty())
            aheadNote = integrator.noteUnloggedLocalChanges(views(*ahead), physicalTime, ahead);
        std::vector<std::shared_ptr<ManagedObject>> changed = context->insertedObjects();
        for (auto& object : context->updatedObjects())
            changed.push_back(object);
        std::vector<std::shared_ptr<ManagedObject>> deleted = context->deletedObjects();
        platform::ErrorInfo error;
        if (!context->save(&error)) throw OV::Error("Can't save edit: " + error.description, 0);
        for (const auto& object : changed)
            if (pasteboardRecords::isSynced(*object)) {
                logged->emplace_back(object->localID(), false);
                globalIDs.push_back(deriveGlobalIDFromPasteboardObject(*object));
            }
        for (const auto& object : deleted)
            if (pasteboardRecords::isSynced(*object)) {
                logged->emplace_back(object->localID(), true);
                globalIDs.emplace_back();
            }
    });
    // After the store write: the save's own note, then the one taken before it goes.
    const std::uint64_t note =
        integrator.noteUnloggedLocalChanges(views(*logged), physicalTime, logged);
    if (aheadNote) integrator.forgetUnloggedLocalChanges(*aheadNote);
    queue_->async([this, logged, globalIDs, note, physicalTime] {
        for (std::size_t index = 0; index < logged->size(); ++index) {
            const auto& [localID, deleted] = (*logged)[index];
            if (deleted) {
                engine_->logDataDeletion(localID, physicalTime);
            } else {
                engine_->logDataWrite(localID, globalIDs[index], physicalTime);
            }
        }
        engine_->integrator().forgetUnloggedLocalChanges(note);
    });
}

std::unique_ptr<OV::Error> SyncSite::syncRound() {
    std::promise<void> finished;
    std::unique_ptr<OV::Error> siteError;
    engine_->sync(
        {}, [&](std::unique_ptr<OV::Error> error, auto&) { siteError = std::move(error); },
        [&] { finished.set_value(); });
    finished.get_future().wait();
    return siteError;
}

std::map<std::string, std::string> SyncSite::contents() {
    std::map<std::string, std::string> contents;
    pasteboardRecords::forEachObject(store_, [&](ManagedObject& object) {
        const std::string id = deriveGlobalIDFromPasteboardObject(object);
        const std::string record = pasteboardRecords::recordText(object);
        if (!contents.emplace(id, record).second) contents["DUPLICATE " + id] = record;
    });
    return contents;
}

void SyncSite::killAtCommitPoint(int point) {
    killAt_ = point;
    commitPoints_ = 0;
    crash_.reset();
}

// The files as a process killed now leaves them: committed transactions only (SQLite
// replays the committed frames of a copied write-ahead log and ignores the rest).
void SyncSite::commitPoint(const OV::Sync::InMemoryRemoteSiteClient::State& clientState) {
    if (killAt_ == 0 || ++commitPoints_ != killAt_) return;
    Crash crash{folder_ + ".crash", clientState,
                keyStore_->object("IntegratingServerChanges").has_value()};
    std::filesystem::create_directories(crash.folder);
    for (const char* file : files) {
        const std::string from = folder_ + "/" + file;
        if (std::filesystem::exists(from)) {
            std::filesystem::copy_file(from, crash.folder + "/" + file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    crash_ = std::move(crash);
}

void SyncSite::restartFromCrash() {
    close();
    const Crash crash = std::move(*crash_);
    crash_.reset();
    killAt_ = 0;
    for (const char* file : files) {
        std::filesystem::remove(folder_ + "/" + file);
        const std::string saved = crash.folder + "/" + file;
        if (std::filesystem::exists(saved)) {
            std::filesystem::copy_file(saved, folder_ + "/" + file);
        }
    }
    for (const char* shm : {"/Pasteboard.storedata-shm", "/ChangeLog.db-shm"})
        std::filesystem::remove(folder_ + shm);
    std::filesystem::remove_all(crash.folder);
    client_.setState(crash.clientState);
    if (crash.integrating) {
        keyStore_->set("IntegratingServerChanges", platform::Value(true));
    } else {
        keyStore_->removeObject("IntegratingServerChanges");
    }
    open();
}
