#pragma once

// Where the sync engine reads and writes application data: it never touches application
// objects itself. A source answers for the pieces of data it owns, named by their global
// data IDs; the local data ID is the object's localID in this machine's store.
//
//     std::string localID = data.writeRemoteData(bytes, locations, globalID, "");
//     if (localID.empty()) ...          // can't be taken now: the change stays pending
//     auto bytes = data.readLocalData(localID, globalID, locations);   // null: gone

#include "foundation/data/Bytes.h"
#include "sync/Change.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OV::Sync {

class LocalAppData {
public:
    using IgnoreFilter = std::function<bool(const std::string& globalDataID)>;

    LocalAppData() = default;
    LocalAppData(const LocalAppData&) = delete;
    LocalAppData& operator=(const LocalAppData&) = delete;
    virtual ~LocalAppData() = default;

    // Stores the data (null when there is none) under the current local data ID (empty
    // for new data); answers the local data ID now holding it, empty when it can't be
    // taken now. With `replacesLiveData` the local data ID names data the change log holds
    // as live: when it is gone (a local deletion not logged yet), nothing is written and
    // the answer is empty; without it, gone data is made again.
    virtual std::string writeRemoteData(const std::shared_ptr<Bytes>& data,
                                        const Change::DataLocations& locations,
                                        const std::string& globalDataID,
                                        const std::string& localDataID, bool replacesLiveData) = 0;
    virtual bool deleteLocalData(const std::string& localDataID,
                                 const std::string& globalDataID) = 0;
    // Data that other live data still refers to and that goes only with the last of it (an
    // application with its last clipping): a remote deletion of it is refused while the
    // references last, and the engine sends the data again so that every site keeps it.
    virtual bool keepsReferencedData(const std::string& localDataID,
                                     const std::string& globalDataID) {
        return false;
    }
    // Data of this kind whose last record the change log keeps past its deletion: a
    // reference to it arriving after every site here deleted it makes it again from that
    // record, and it is sent again, rather than a placeholder no site could ever fill.
    virtual bool keepsRecordOfDeletedData(const std::string& globalDataID) { return false; }
    // Whether the local data is these bytes, as readLocalData() would give them (without
    // its file locations); false when it isn't or can't be told.
    virtual bool holdsData(const std::string& localDataID, const std::string& globalDataID,
                           const Bytes& data) {
        return false;
    }
    // The data with its file locations; null when the data does not exist.
    virtual std::shared_ptr<Bytes> readLocalData(const std::string& localDataID,
                                                 const std::string& globalDataID,
                                                 Change::DataLocations& locations) = 0;
    // The pieces whose data readLocalData() is asked for next, in that order: a source may
    // read them all at once and keep them until doneReadingAhead(), rather than read each
    // when asked. Nothing by default.
    struct DataIDs {
        std::string localDataID;
        std::string globalDataID;
    };
    virtual void readAhead(const std::vector<DataIDs>& pieces) {}
    // What readAhead() kept may go.
    virtual void doneReadingAhead() {}
    // Why readLocalData() gave nothing: the data is gone for good (deleted, or its local ID
    // names nothing), or it is there but can't be read now (not saved yet, the store
    // unreadable). The engine logs the deletion of gone data; it waits for the other.
    enum class NoData { gone, notReadableNow };
    virtual NoData whyNoLocalData(const std::string& localDataID, const std::string& globalDataID) {
        return NoData::notReadableNow;
    }
    // Bytes the data takes; 0 when it does not exist.
    virtual std::uint64_t localDataSize(const std::string& localDataID,
                                        const std::string& globalDataID) = 0;
    // Data neither uploaded nor taken from remote sites; the ignore filter answers.
    virtual bool ignoresGlobalDataID(const std::string& globalDataID);
    // 0 no preference, 1 keep the local data, 2 take the remote data.
    virtual std::uint32_t resolveConflict(const std::string& localDataID,
                                          const std::string& globalDataID,
                                          std::int64_t localPhysicalTime,
                                          const std::shared_ptr<Bytes>& remoteData,
                                          std::int64_t remotePhysicalTime);

    // Set while the first integration after one that never ended runs: data it wrote may
    // be stored without its log entry, and should be found rather than made again.
    virtual void setRecoversInterruptedIntegration(bool recovers) {}

    void setIgnoreFilter(IgnoreFilter filter) { ignoreFilter_ = std::move(filter); }

private:
    IgnoreFilter ignoreFilter_;
};

} // namespace OV::Sync
