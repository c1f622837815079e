#pragma once

// Puts one working sync engine together: the serial run queue "SyncQueue", the engine over
// a set of local data sources, the status reporter on the engine's progress, and the change
// loggers that the owner's set-up adds. Loggers left without callbacks report their errors
// to `handleError` and ask for a sync after each logged change.
//
//     OV::Sync::SyncManager manager(std::move(siteInfo), folder, std::move(reporter),
//                                   [&](auto& dataSources, auto& loggers, auto& engine) {
//                                       dataSources.addLocalAppData(..., ownsGlobalID);
//                                       loggers.push_back(std::make_unique<...>(&engine));
//                                   });
//     manager.setSyncAll([&] { owner.syncAll(); });
//     manager.logAllUnregisteredDataAndSyncAll(userAgreed);
//
// Data never logged (or all of it, when the change log came back from a backup) is
// registered by the loggers on "SyncQueue" before the first sync is asked for.
//
// The constructor and logAllUnregisteredDataAndSyncAll run on the owner's thread; their
// work on data runs on "SyncQueue". The flags may be read from any thread.

#include "foundation/runtime/Error.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalChangeLogger.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OV::Async {
class RunQueue;
}

namespace OV::Sync {

class SiteInfo;
class SyncEngine;
class SyncStatusReporter;

class SyncManager {
public:
    using Loggers = std::vector<std::unique_ptr<LocalChangeLogger>>;
    using SetUp =
        std::function<void(LocalAppDataSet& dataSources, Loggers& loggers, SyncEngine& engine)>;

    // Builds everything in order: the run queue, the engine in `syncFolder`, the
    // reporter's progress callback on the engine, then `setUp`, then the loggers' default
    // callbacks. Throws OV::Error; what was built is released.
    SyncManager(std::unique_ptr<SiteInfo> siteInfo, const std::string& syncFolder,
                std::unique_ptr<SyncStatusReporter> statusReporter, const SetUp& setUp);
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;
    // Lets the work already on "SyncQueue" finish, then releases the reporter, the loggers,
    // the data sources and the engine.
    virtual ~SyncManager();

    // Writes "Sync error: <message>" to the log.
    virtual void handleError(Error& error);

    // The owner's request to sync all sites; empty until set. Any thread.
    void setSyncAll(std::function<void()> syncAll);

    // With `accepted`, as three tasks on "SyncQueue", in this order: erases the change log
    // when it came back from a backup; calls every logger's logNotYetLogged (on the queue,
    // so a logger's registration runs there at once or is queued behind it); then records
    // that all data was logged and asks for a sync. Each step runs, in its order, also when
    // an earlier one failed; the sync is asked for only after the registrations ran.
    // Without `accepted`, only records that the user declined.
    void logAllUnregisteredDataAndSyncAll(bool accepted);

    // Runs `work` later on "SyncQueue"; an OV::Error it throws reaches handleError as
    // "<name>: <message>".
    void inSyncQueueDo(const std::string& name, const std::function<void()>& work);

    SyncEngine& syncEngine();
    Async::RunQueue& runQueue();
    SyncStatusReporter& statusReporter();
    bool loggedAllUnregisteredData() const;
    bool declinedUnregisteredData() const;

private:
    struct Private;

    void requestSync();
    void runRegistrations();

    std::mutex syncAllMutex_;
    std::function<void()> syncAll_;
    std::unique_ptr<Private> private_;
};

} // namespace OV::Sync
