#pragma once

// Local data made of several sources: each request goes, unchanged, to the source
// responsible for its global data ID. With none responsible, writes answer empty (the
// change stays pending), reads null, sizes 0, deletions false and conflicts no preference.

#include "sync/LocalAppData.h"

#include <vector>

namespace OV::Sync {

class LocalAppDataDispatcher : public LocalAppData {
public:
    std::string writeRemoteData(const std::shared_ptr<Bytes>& data,
                                const Change::DataLocations& locations,
                                const std::string& globalDataID, const std::string& localDataID,
                                bool replacesLiveData) override;
    bool deleteLocalData(const std::string& localDataID, const std::string& globalDataID) override;
    bool keepsRecordOfDeletedData(const std::string& globalDataID) override;
    bool holdsData(const std::string& localDataID, const std::string& globalDataID,
                   const Bytes& data) override;
    bool keepsReferencedData(const std::string& localDataID,
                             const std::string& globalDataID) override;
    std::shared_ptr<Bytes> readLocalData(const std::string& localDataID,
                                         const std::string& globalDataID,
                                         Change::DataLocations& locations) override;
    // Each source is told of its own pieces.
    void readAhead(const std::vector<DataIDs>& pieces) override;
    void doneReadingAhead() override;
    NoData whyNoLocalData(const std::string& localDataID, const std::string& globalDataID) override;
    std::uint64_t localDataSize(const std::string& localDataID,
                                const std::string& globalDataID) override;
    bool ignoresGlobalDataID(const std::string& globalDataID) override;
    std::uint32_t resolveConflict(const std::string& localDataID, const std::string& globalDataID,
                                  std::int64_t localPhysicalTime,
                                  const std::shared_ptr<Bytes>& remoteData,
                                  std::int64_t remotePhysicalTime) override;

    // The source responsible for the ID; null when none is.
    virtual LocalAppData* localAppDataFor(const std::string& globalDataID) = 0;

private:
    // The sources told to read ahead, until doneReadingAhead().
    std::vector<LocalAppData*> readingAhead_;
};

} // namespace OV::Sync
