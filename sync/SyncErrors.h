#pragma once

// The failures the sync engine treats by kind rather than by text: none of them is retried
// automatically, and each gets a status text of its own. Receivers tell them apart by
// dynamic type, so an error that crosses threads travels as `clone()`, never as a copy of
// the OV::Error base.
//
//     throw OV::Sync::LockedSyncError("Waiting to merge changes");
//     ...
//     catch (const OV::Error& error) {
//         if (dynamic_cast<const OV::Sync::LockedSyncError*>(&error)) ... // try later
//     }

#include "foundation/runtime/Error.h"

#include <memory>
#include <string>

namespace OV::Sync {

// The common part of the kinds: built from a message with code 0, cloned as the kind.
template <class Kind> class SyncErrorKind : public Error {
public:
    explicit SyncErrorKind(std::string message) : Error(std::move(message), 0) {}
    std::unique_ptr<Error> clone() const override {
        return std::make_unique<Kind>(static_cast<const Kind&>(*this));
    }
};

// The sync was cancelled.
class CancelledSyncError : public SyncErrorKind<CancelledSyncError> {
    using SyncErrorKind::SyncErrorKind;
};
// No account is signed in for the remote store.
class NotLoggedInSyncError : public SyncErrorKind<NotLoggedInSyncError> {
    using SyncErrorKind::SyncErrorKind;
};
// The remote store's quota is used up.
class ExceededRemoteStorageSyncError : public SyncErrorKind<ExceededRemoteStorageSyncError> {
    using SyncErrorKind::SyncErrorKind;
};
// The local volume is too full.
class ExceededLocalStorageSyncError : public SyncErrorKind<ExceededLocalStorageSyncError> {
    using SyncErrorKind::SyncErrorKind;
};
// Another process holds the sync lock; integration waits for it.
class LockedSyncError : public SyncErrorKind<LockedSyncError> {
    using SyncErrorKind::SyncErrorKind;
};

} // namespace OV::Sync
