#include "tests/sync/SyncSite.h"

#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "sync/GlobalDataID.h"
#include "sync/LocalPasteboardObjectChangeLogger.h"
#include "sync/LocalPasteboardObjects.h"
#include "tests/sync/PasteboardRecords.h"

#include <filesystem>
#include <future>
#include <thread>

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
    // A private-queue context, so that no main loop has to run.
    main_ = Context::create(store_, platform::store::ConcurrencyType::privateQueue, "main");
    localData_ = std::make_unique<OV::Sync::LocalAppDataSet>();
    engine_ = std::make_unique<OV::Sync::SyncEngine>(
        *localData_, std::make_unique<MemorySiteInfo>(siteInfo_), folder_, *queue_);
    engine_->integrator().setKeyStore(keyStore_);
    const auto added = OV::Sync::addNewLocalPOAndLogger(*localData_, loggers_, *engine_, main_);
    pasteboardData_ = added.localData;
    added.logger->companion().setClock([this] { return now_.load(); });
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
    main_->performAndWait([] {});
    queue_->sync([] {});
    commitToken_.reset();
    pasteboardData_ = nullptr;
    loggers_.clear();
    localData_.reset();
    engine_.reset();
    main_.reset();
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
    if (physicalTime != 0) now_ = physicalTime;
    saveOnMainContext(edit);
    // A merge of what the save wrote posts from one to the other and back.
    for (int round = 0; round < 3; ++round) {
        queue_->sync([] {});
        main_->performAndWait([] {});
    }
}

void SyncSite::saveOnMainContext(const std::function<void(Context&)>& edit) {
    OV::logSyncTrace("=== Save on site %s at %lld", name_.c_str(),
                     static_cast<long long>(now_.load()));
    main_->performAndWait([&] {
        edit(*main_);
        platform::ErrorInfo error;
        if (!main_->save(&error)) throw OV::Error("Can't save edit: " + error.description, 0);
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

// Runs on the engine's queue, inside the integration: the save runs on another thread, as
// the user's would, and its logging waits on the queue behind the integration.
void SyncSite::saveDuringMerge(const std::function<void(Context&)>& edit,
                               std::int64_t physicalTime) {
    now_ = physicalTime;
    std::exception_ptr failure;
    std::thread user([&] {
        try {
            saveOnMainContext(edit);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    user.join();
    if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<OV::Error> SyncSite::syncRound() {
    OV::logSyncTrace("=== Round of site %s", name_.c_str());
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
    // As the program starts (SyncManager::runRegistrations), what the log doesn't know (what
    // the killed merge stored before its log committed) is registered before any new save.
    // The log is not erased as one restored from a backup would be: the site's counter ran
    // ahead of it only because the killed round went on here, and the engine takes a new
    // site ID for that.
    queue_->sync([this] {
        for (auto& logger : loggers_)
            logger->logNotYetLogged();
    });
    queue_->sync([] {});
}
