#pragma once

// One machine of the sync tests: a clipping store, a change log and an engine in a folder
// of their own, syncing through one InMemoryRemoteSite. Local edits are saved on the store's
// main context and logged by the program's own change logger, at the time of the site's
// clock (a step clock the test sets with each edit).
//
//     SyncSite site("A", server, folder.path());
//     site.edit([](auto& context) { ...insert, change, delete... });
//     auto error = site.syncRound();
//     EXPECT_EQ(site.contents(), other.contents());
//
// An application goes with its last clipping, as in the program (a site whose clipping
// still names it keeps it and sends it again). Lists are trashed, never deleted here: a
// clipping that arrives linked to a list this site has deleted meets a placeholder (or, once
// the deletion wins, no link), while sites that got it before the deletion lose the link with
// it; links to deleted lists need a rule of the clipping model's own before such edits can
// converge.
//
// A user's save while a download is merged is played by `editDuringNextMerge`: at the
// chosen point of the next integration the edit is saved on the main context from another
// thread, as the user's would be, and the change logger notes it to the integrator and
// queues its logging behind the integration.
//
// A crash is played by `killAtCommitPoint(n)`: at the n-th commit point of the next rounds
// (the store saved and the log not yet committed; a batch finished at the client; a clock
// merged after an upload) the files and the client's durable state are copied aside, and
// `restartFromCrash` later reopens the site from that copy, as a process killed there
// would find it.

#include "platform/base/UserDefaults.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalChangeLogger.h"
#include "sync/SyncEngine.h"
#include "tests/sync/MemorySiteInfo.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OV::Async {
class RunQueue;
}

namespace OV::Sync {
class LocalPasteboardObjects;
}

namespace platform::store {
class Context;
class Store;
} // namespace platform::store

class SyncSite {
public:
    // `siteID` fixes the site ID (which decides conflicts of equal times); a new one when
    // empty.
    SyncSite(std::string name, OV::Sync::InMemoryRemoteSite& server, std::string folder,
             std::string siteID = {});
    ~SyncSite();

    const std::string& name() const { return name_; }
    OV::Sync::SyncEngine& engine() { return *engine_; }
    OV::Sync::InMemoryRemoteSiteClient& client() { return client_; }
    platform::store::Store& store() { return *store_; }
    OV::Async::RunQueue& queue() { return *queue_; }

    // Runs `edit` on the main context and saves at `physicalTime` on the site's clock (0:
    // the clock stays), then waits for its logging.
    void edit(const std::function<void(platform::store::Context&)>& edit,
              std::int64_t physicalTime = 0);
    // Where in an integration a user's save falls: just after a remote change is decided,
    // inside its write before the object is looked up, or before the part's commit.
    enum class MergePoint { decided, inWrite, beforeCommit };
    // Arms `edit` for the first time the next integrations reach `point`, saved at
    // `physicalTime` (not 0). Whether it has been saved since: see `hasArmedEdit`.
    void editDuringNextMerge(MergePoint point, std::function<void(platform::store::Context&)> edit,
                             std::int64_t physicalTime);
    bool hasArmedEdit() const { return armedEdit_.has_value(); }
    void disarmEdit() { armedEdit_.reset(); }
    // Whether a kill is armed and has not happened yet.
    bool killArmed() const { return killAt_ != 0 && !crash_; }

    // One sync round; the site's error, null on success.
    std::unique_ptr<OV::Error> syncRound();
    // Runs `work` on the engine's run queue and waits.
    void onQueue(const std::function<void()>& work);

    // Every live clipping, list and application by its global data ID, with its record;
    // an ID held by two objects is listed under "DUPLICATE " + the ID.
    std::map<std::string, std::string> contents();

    void killAtCommitPoint(int point);
    bool crashed() const { return crash_.has_value(); }
    void restartFromCrash();
    // Closes everything and opens the same files again.
    void reopen();

private:
    struct Crash {
        std::string folder;
        OV::Sync::InMemoryRemoteSiteClient::State clientState;
        bool integrating = false;
    };

    struct ArmedEdit {
        MergePoint point;
        std::function<void(platform::store::Context&)> edit;
        std::int64_t physicalTime;
    };

    void open();
    void close();
    void fireArmedEdit(MergePoint point);
    // Saves the edit on the main context from another thread, as the user would while an
    // integration runs on the engine's queue.
    void saveDuringMerge(const std::function<void(platform::store::Context&)>& edit,
                         std::int64_t physicalTime);
    void saveOnMainContext(const std::function<void(platform::store::Context&)>& edit);
    void commitPoint(const OV::Sync::InMemoryRemoteSiteClient::State& clientState);

    std::string name_;
    std::string folder_;
    MemorySiteInfo siteInfo_;
    std::shared_ptr<platform::UserDefaults> keyStore_ = platform::UserDefaults::inMemory();
    OV::Sync::InMemoryRemoteSiteClient client_;
    std::unique_ptr<OV::Async::RunQueue> queue_;
    std::shared_ptr<platform::store::Store> store_;
    std::unique_ptr<OV::Sync::LocalAppDataSet> localData_;
    std::shared_ptr<platform::store::Context> main_;
    std::vector<std::unique_ptr<OV::Sync::LocalChangeLogger>> loggers_;
    std::atomic<std::int64_t> now_ = 1'700'000'000;
    OV::Sync::LocalPasteboardObjects* pasteboardData_ = nullptr;
    std::optional<ArmedEdit> armedEdit_;
    std::unique_ptr<OV::Sync::SyncEngine> engine_;
    platform::ObserverToken commitToken_;
    int killAt_ = 0;
    int commitPoints_ = 0;
    std::optional<Crash> crash_;
};
