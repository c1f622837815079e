#pragma once

// Makes a client's stored change token one the server no longer takes: a token of another
// zone of the same account, written into the client's download log while the client is not
// running. How tests show that a machine whose token expired still catches up.

#include "cloudsync/SyncServerDownloadLog.h"
#include "platform/cloud/CloudDatabase.h"

#include <string>

// False when the server couldn't be reached.
inline bool storeExpiredChangeToken(const platform::cloud::Configuration& configuration,
                                    const std::string& downloadLogPath) {
    auto opened = platform::cloud::CloudDatabase::open(configuration);
    if (!opened.ok() || opened.value->saveZone("Elsewhere")) return false;
    auto other = opened.value->fetchChanges("Elsewhere", std::nullopt);
    if (!other.ok()) return false;
    OV::Sync::SyncServerDownloadLog(downloadLogPath).setServerChangeToken(other.value.token);
    return true;
}
