#pragma once

#include "platform/cloud/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::cloud {

// The failures of the record-zone database, numbered as the transport above expects them
// (the numbers of the hosted database service it was first written against), so its
// tables of codes stay one table.
enum class CloudErrorCode : std::int64_t {
    // The server failed in a way none of the codes below covers (a disk or SQL failure, a
    // lost connection); the description says what happened.
    internalError = 1,
    // Some items of a request failed: see the per-item errors of the result.
    partialFailure = 2,
    // The server can't be reached, stopped answering within its time-outs, or the connection
    // to it was lost; the description says which. Worth trying again later.
    networkFailure = 4,
    // No backend is configured, or logging in to it failed.
    notAuthenticated = 9,
    // A conditional save names a version of a record that the server does not have
    // (the record was never saved or has been deleted), or a fetched record is missing.
    unknownItem = 11,
    // A conditional save or delete found another version on the server; the error carries
    // the server's record.
    serverRecordChanged = 14,
    // An asset's file could not be read when its record was saved.
    assetFileNotFound = 16,
    // The client was cancelled or destroyed while the call ran.
    operationCancelled = 20,
    // The change token is from before the zone was deleted, purged or re-created, or from
    // another zone: fetch from no token again.
    changeTokenExpired = 21,
    // This item was fine, but another item of the same atomic request failed.
    batchRequestFailed = 22,
    // The user's storage quota would be exceeded.
    quotaExceeded = 25,
    // The zone does not exist (never created, or deleted through deleteZone).
    zoneNotFound = 26,
    // The request or a record is larger than the limits of CloudDatabase.h.
    limitExceeded = 27,
    // The user deleted the zone with all its data (purgeZone); it stays gone until it is
    // saved again explicitly.
    userDeletedZone = 28,
};

// One failure: its code, a description for logs and messages, and for serverRecordChanged
// the record as the server has it.
struct CloudError {
    static constexpr const char* domain = "platform.cloud";

    CloudErrorCode code = CloudErrorCode::internalError;
    std::string description;
    std::optional<Record> serverRecord;
};

// nullopt when the call succeeded.
using CloudStatus = std::optional<CloudError>;

// A value, or the error that kept the call from producing it. Calls whose failure leaves a
// partial result (partialFailure) fill both.
template <class T> struct CloudResult {
    T value{};
    std::optional<CloudError> error;

    bool ok() const { return !error; }
};

inline CloudError cloudError(CloudErrorCode code, std::string description) {
    return CloudError{code, std::move(description), std::nullopt};
}

} // namespace platform::cloud
