#pragma once

// Local data kept in the clipping store: remote data is written in a private sync context
// that is saved at every commit of an integration (and thrown away when the integration
// fails), and local data is read from it for upload. A subclass supplies the conversion
// between objects and serialized records.
//
// The store gives an object its permanent ID only when it is saved, so an object made
// during an integration first answers a local ID of its own ("sync-new:<n>"); the save at
// the commit point gives each such object its store localID and moves the change log's
// entry over to it, inside the same change-log savepoint.
//
// All operations run on the engine's run queue; they use the sync context through
// performAndWait.

#include "platform/base/ObserverToken.h"
#include "platform/store/ObjectChanges.h"
#include "sync/LocalAppData.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::store {
class Context;
class ManagedObject;
class Store;
} // namespace platform::store

namespace OV {
class Error;
}

namespace OV::Sync {

class RemoteSiteClient;
class SyncEngine;

// Formerly LocalCoreData.
class LocalStoreData : public LocalAppData {
public:
    using MO = std::shared_ptr<platform::store::ManagedObject>;
    using DidSave = std::function<void(const platform::store::ObjectChanges&)>;

    // `engine` is not owned and must outlive the adapter.
    LocalStoreData(SyncEngine& engine, std::shared_ptr<platform::store::Store> store);
    ~LocalStoreData() override;

    std::string writeRemoteData(const std::shared_ptr<Bytes>& data,
                                const Change::DataLocations& locations,
                                const std::string& globalDataID, const std::string& localDataID,
                                bool replacesLiveData) override;
    bool deleteLocalData(const std::string& localDataID, const std::string& globalDataID) override;
    bool holdsData(const std::string& localDataID, const std::string& globalDataID,
                   const Bytes& data) override;
    bool keepsReferencedData(const std::string& localDataID,
                             const std::string& globalDataID) override;
    std::shared_ptr<Bytes> readLocalData(const std::string& localDataID,
                                         const std::string& globalDataID,
                                         Change::DataLocations& locations) override;
    // Reads the stored objects of the pieces, and what keyPathsReadWithMO() names of them,
    // in reads of many rows; they stay in the sync context until doneReadingAhead().
    void readAhead(const std::vector<DataIDs>& pieces) override;
    void doneReadingAhead() override;
    NoData whyNoLocalData(const std::string& localDataID, const std::string& globalDataID) override;
    std::uint64_t localDataSize(const std::string& localDataID,
                                const std::string& globalDataID) override;

    SyncEngine& syncEngine() { return engine_; }
    platform::store::Context& syncMOC() { return *context_; }

    // The object of the global data ID in the sync context; when there is none, the one
    // `factory` gives (new, or a stored placeholder it takes again), logged as a
    // placeholder. For references to data not yet arrived. Runs inside onSyncContext.
    MO objectForGlobalDataID(const std::string& globalDataID, const std::function<MO()>& factory);

    // Called, on the engine's run queue, with what each save of the sync context wrote.
    // Set before the first integration.
    void setContextDidSave(DidSave didSave) { contextDidSave_ = std::move(didSave); }

    void setRecoversInterruptedIntegration(bool recovers) override { recovers_ = recovers; }

    // Runs at the start of each writeRemoteData, before the object is looked up (for tests
    // that race a local save with it).
    std::function<void(const std::string& globalDataID)> willWriteRemoteData;

protected:
    // The object the record describes, written into `existing` when given, else new; null
    // when the record can't be taken now. Runs inside onSyncContext.
    virtual MO moFromBytes(const std::string& globalDataID, const std::shared_ptr<Bytes>& data,
                           platform::store::Context& context, const MO& existing) = 0;
    virtual void beforeDeletingMO(const MO& object) {}
    // At a commit point of an integration, before the sync context saves: what the part's
    // changes call for once they are all written. Runs inside onSyncContext.
    virtual void finishIntegrationPart() {}
    // After a part committed or rolled back: what it noted for finishIntegrationPart() goes.
    virtual void forgetIntegrationPart() {}
    // Whether live objects still refer to the object, which a remote deletion then leaves
    // (see keepsReferencedData); none by default.
    virtual bool isReferencedMO(const MO& object) { return false; }
    virtual std::shared_ptr<Bytes> bytesFromMO(const MO& object) = 0;
    virtual std::uint64_t estimatedSizeOfMO(const MO& object) = 0;
    // The relationships bytesFromMO() follows, as key paths from the object ("a.b"), which
    // readAhead() reads along for many objects at once; none by default.
    virtual std::vector<std::string> keyPathsReadWithMO() const { return {}; }
    // The stored object whose own data derives the global data ID, found without the
    // change log; null by default. While an interrupted integration is recovered, remote
    // data for an ID the log does not know, or knows with no object left (a deletion), is
    // written into it rather than into a new object: after a crash between the store's
    // save and the log's commit, the download that comes again finds what it wrote before.
    virtual MO moWithGlobalDataID(const std::string& globalDataID,
                                  platform::store::Context& context) {
        return nullptr;
    }

    // An object already stored that stands for `made`, an object this integration made
    // (one data item the local user saved meanwhile under the same global data ID, such as
    // an application of the same program); null by default. An override that answers one
    // moves what refers to `made` over to it and deletes `made`, before the commit's save;
    // only a twin `mayTake` accepts is taken.
    virtual MO storedTwinOfNewMO(const MO& made, platform::store::Context& context,
                                 const std::function<bool(const MO& stored)>& mayTake) {
        return nullptr;
    }

    // The local data ID the change log names the object by: "sync-new:<n>" for one this
    // integration made, else its localID; empty for a new object not noted. Runs inside
    // onSyncContext.
    std::string localDataIDOfMO(const MO& object) const;

private:
    struct NewObject {
        std::string globalDataID;
        MO object;
    };

    // Runs `work` with the sync context, one caller at a time (the engine's run queue, and
    // tests that call from their own thread); its exception goes to the caller.
    void onSyncContext(const std::function<void()>& work);
    // The object of a local ID: one made during this integration, or a stored one.
    MO objectWithLocalDataID(const std::string& localDataID);
    std::string noteNewObject(const std::string& globalDataID, const MO& object);
    void onIntegration(RemoteSiteClient* site, Error* error);
    // Before a save: objects made here that a local save stored meanwhile give way to the
    // stored ones, which their log entries then name.
    void takeStoredTwins();
    // After a save: the log's entries of objects made in it take their store localIDs.
    void moveNewObjectsToStoreIDs();

    SyncEngine& engine_;
    std::shared_ptr<platform::store::Context> context_;
    std::recursive_mutex contextMutex_;
    DidSave contextDidSave_;
    std::map<std::string, NewObject> newObjects_;
    std::uint64_t newObjectCount_ = 0;
    bool recovers_ = false;
    // Between readAhead() and doneReadingAhead(): reads keep the context's objects.
    bool readingAhead_ = false;
    // The objects read ahead: the context keeps them while they are held.
    std::vector<MO> readAhead_;
    platform::ObserverToken didSaveToken_;
    platform::ObserverToken integrationToken_;
};

} // namespace OV::Sync
