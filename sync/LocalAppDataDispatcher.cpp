/*
 * Forwards each LocalAppData request to the source that localAppDataFor() picks for the global
 * data ID, and answers for itself when it picks none. In that case each yes-or-no question answers
 * false and whyNoLocalData() answers notReadableNow. Read-ahead is the one call that keeps state.
 * readAhead() splits the list by source and records in readingAhead_ each source it told.
 * doneReadingAhead() tells exactly those sources and empties the list, so each round of
 * readAhead() calls should end with one doneReadingAhead().
 */
#include "sync/LocalAppDataDispatcher.h"

#include <algorithm>
#include <utility>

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
    // With no source, nothing is deleted and false comes back without any call.
    return source && source->deleteLocalData(localDataID, globalDataID);
}

bool LocalAppDataDispatcher::keepsReferencedData(const std::string& localDataID,
                                                 const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source && source->keepsReferencedData(localDataID, globalDataID);
}

bool LocalAppDataDispatcher::keepsRecordOfDeletedData(const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source && source->keepsRecordOfDeletedData(globalDataID);
}

bool LocalAppDataDispatcher::holdsData(const std::string& localDataID,
                                       const std::string& globalDataID, const Bytes& data) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source && source->holdsData(localDataID, globalDataID, data);
}

std::shared_ptr<Bytes> LocalAppDataDispatcher::readLocalData(const std::string& localDataID,
                                                             const std::string& globalDataID,
                                                             Change::DataLocations& locations) {
    LocalAppData* source = localAppDataFor(globalDataID);
    return source ? source->readLocalData(localDataID, globalDataID, locations) : nullptr;
}

void LocalAppDataDispatcher::readAhead(const std::vector<DataIDs>& pieces) {
    // Groups the pieces by source, keeping sources in the order first seen and pieces in their
    // given order: pieces A1, B1, A2 from sources A and B give A:[A1, A2] then B:[B1].
    std::vector<std::pair<LocalAppData*, std::vector<DataIDs>>> bySource;
    for (const DataIDs& piece : pieces) {
        LocalAppData* source = localAppDataFor(piece.globalDataID);
        // A piece no source owns is dropped; readLocalData() for it answers null anyway.
        if (!source) continue;
        auto found = std::find_if(bySource.begin(), bySource.end(),
                                  [&](const auto& entry) { return entry.first == source; });
        // The first piece of a source not seen yet opens that source's group at the end, which
        // keeps the first-seen order.
        if (found == bySource.end()) found = bySource.insert(bySource.end(), {source, {}});
        found->second.push_back(piece);
    }
    for (auto& [source, own] : bySource) {
        // A source told twice before doneReadingAhead() is recorded once, so it hears
        // doneReadingAhead() once.
        if (std::find(readingAhead_.begin(), readingAhead_.end(), source) == readingAhead_.end())
            readingAhead_.push_back(source);
        // Each source gets only its own pieces, in one call per readAhead().
        source->readAhead(own);
    }
}

void LocalAppDataDispatcher::doneReadingAhead() {
    // std::exchange empties readingAhead_ before any source is called, so a source that calls
    // readAhead() again from its own doneReadingAhead() lands in the new, empty list and starts a
    // new round.
    for (LocalAppData* source : std::exchange(readingAhead_, {}))
        source->doneReadingAhead();
}

LocalAppData::NoData LocalAppDataDispatcher::whyNoLocalData(const std::string& localDataID,
                                                            const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    // An ID no source owns answers notReadableNow, not gone: the engine then waits instead of
    // logging a deletion of data nothing can vouch for.
    return source ? source->whyNoLocalData(localDataID, globalDataID) : NoData::notReadableNow;
}

std::uint64_t LocalAppDataDispatcher::localDataSize(const std::string& localDataID,
                                                    const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    // The same 0 is the answer for data that does not exist.
    return source ? source->localDataSize(localDataID, globalDataID) : 0;
}

bool LocalAppDataDispatcher::ignoresGlobalDataID(const std::string& globalDataID) {
    LocalAppData* source = localAppDataFor(globalDataID);
    // An ID that no source owns is not reported as ignored.
    return source && source->ignoresGlobalDataID(globalDataID);
}

std::uint32_t LocalAppDataDispatcher::resolveConflict(const std::string& localDataID,
                                                      const std::string& globalDataID,
                                                      std::int64_t localPhysicalTime,
                                                      const std::shared_ptr<Bytes>& remoteData,
                                                      std::int64_t remotePhysicalTime) {
    LocalAppData* source = localAppDataFor(globalDataID);
    // 0 is the "no preference" answer.
    return source ? source->resolveConflict(localDataID, globalDataID, localPhysicalTime,
                                            remoteData, remotePhysicalTime)
                  : 0;
}

} // namespace OV::Sync
