#include "sync/LocalAppDataDispatcher.h"

namespace OV::Sync {

std::string LocalAppDataDispatcher::writeRemoteData(const std::shared_ptr<Bytes>& data,
                                                    const Change::DataLocations& locations,
                                                    const std::string& globalDataID,
                                                    const std::string& localDataID,
                                                    bool replacesLiveData) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source ? source->writeRemoteData(data, locations, globalDataID, localDataID,
                                            replacesLiveData)
                  : std::string();
}

bool LocalAppDataDispatcher::deleteLocalData(const std::string& localDataID,
                                             const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source && source->deleteLocalData(localDataID, globalDataID);
}

bool LocalAppDataDispatcher::keepsReferencedData(const std::string& localDataID,
                                                 const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source && source->keepsReferencedData(localDataID, globalDataID);
}

std::shared_ptr<Bytes> LocalAppDataDispatcher::readLocalData(const std::string& localDataID,
                                                             const std::string& globalDataID,
                                                             Change::DataLocations& locations) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source ? source->readLocalData(localDataID, globalDataID, locations) : nullptr;
}

LocalAppData::NoData LocalAppDataDispatcher::whyNoLocalData(const std::string& localDataID,
                                                            const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source ? source->whyNoLocalData(localDataID, globalDataID) : NoData::notReadableNow;
}

std::uint64_t LocalAppDataDispatcher::localDataSize(const std::string& localDataID,
                                                    const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source ? source->localDataSize(localDataID, globalDataID) : 0;
}

bool LocalAppDataDispatcher::ignoresGlobalDataID(const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source && source->ignoresGlobalDataID(globalDataID);
}

std::uint32_t LocalAppDataDispatcher::resolveConflict(const std::string& localDataID,
                                                      const std::string& globalDataID,
                                                      std::int64_t localPhysicalTime,
                                                      const std::shared_ptr<Bytes>& remoteData,
                                                      std::int64_t remotePhysicalTime) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source ? source->resolveConflict(localDataID, globalDataID, localPhysicalTime,
                                            remoteData, remotePhysicalTime)
                  : 0;
}

} // namespace OV::Sync
