#pragma once

// What a sync-zone client remembers of the zone, in "<client folder>/DownloadLog.db": the
// change token after the last committed download batch, the system fields (type, name,
// change tag) of every record downloaded or uploaded, so that uploads carry the tag the
// server expects and old tombstones can be found and removed, and, as the change log's
// site clock (ID 1), the client's cached vector clock.
//
//     SyncServerDownloadLog log(clientFolder + "/DownloadLog.db");
//     auto token = log.serverChangeToken();
//     log.cacheRecord(record);
//     if (log.hasRecord(name, tag)) ...   // seen already
//
// Failures throw OV::Error whose message names the operation and the file. Not
// thread-safe: the owning client calls it on its serial queue only.

#include "platform/cloud/ChangeToken.h"
#include "platform/cloud/Record.h"
#include "sync/ChangeLog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace OV::Sync {

// Formerly iCloudDownloadLog.
class SyncServerDownloadLog : public ChangeLog {
public:
    using Record = platform::cloud::Record;

    explicit SyncServerDownloadLog(const std::string& path);

    std::optional<platform::cloud::ChangeToken> serverChangeToken();
    // nullopt removes the stored token.
    void setServerChangeToken(const std::optional<platform::cloud::ChangeToken>& token);

    // Keeps the record's system fields, replacing an older row of the name; a deletion
    // record is marked with its tombstone time.
    void cacheRecord(const Record& record);
    void removeRecord(const std::string& recordName);
    // The cached record's system fields (no fields); nullopt when it is not cached.
    std::optional<Record> cachedRecord(const std::string& recordName);
    // Gives a record built for upload the change tag of the cached record of its name and
    // type, so the server can tell an update of what this client saw from a conflict.
    void withCachedSystemFields(Record& record);
    // A row of the name exists with this change tag (an empty tag matches only an empty one).
    bool hasRecord(const std::string& recordName, const std::string& changeTag);
    // Visits the cached deletion records with a tombstone time before `time`, oldest first,
    // until the visitor returns false.
    void findTombstonesCreatedBefore(std::int64_t time,
                                     const std::function<bool(const Record&)>& visitor);

private:
    template <class Work> auto withPrefix(const char* prefix, Work&& work) -> decltype(work());
};

} // namespace OV::Sync
