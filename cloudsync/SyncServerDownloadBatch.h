#pragma once

// A batch of the sync zone's changes as the engine receives it: the changes of the
// downloaded "Changes" records in download order, and the change token that follows them.
// The client caches the batch's records and stores its token when the engine commits it
// (SyncServerClient::finishIntegration); records that had to be dropped as malformed are
// cached with them, so that they are not downloaded again and uploads of the same name
// carry the right change tag.

#include "platform/cloud/ChangeToken.h"
#include "platform/cloud/Record.h"
#include "sync/RemoteSiteDownloadBatch.h"

#include <memory>
#include <optional>
#include <vector>

namespace OV::Sync {

// Formerly iCloudDownloadBatch.
class SyncServerDownloadBatch : public RemoteSiteDownloadBatch {
public:
    std::uint64_t count() override { return changes_.size(); }
    std::unique_ptr<Change> releaseNextChange() override {
        if (next_ == changes_.size()) return nullptr;
        return std::move(changes_[next_++]);
    }

    void addRecord(platform::cloud::Record record, std::unique_ptr<Change> change) {
        records_.push_back(std::move(record));
        changes_.push_back(std::move(change));
    }
    // A record seen but not handed on.
    void addDroppedRecord(platform::cloud::Record record) { records_.push_back(std::move(record)); }
    // Every record to cache at the commit, in download order.
    const std::vector<platform::cloud::Record>& records() const { return records_; }

    const std::optional<platform::cloud::ChangeToken>& serverChangeToken() const { return token_; }
    void setServerChangeToken(std::optional<platform::cloud::ChangeToken> token) {
        token_ = std::move(token);
    }

private:
    std::vector<platform::cloud::Record> records_;
    std::vector<std::unique_ptr<Change>> changes_;
    std::size_t next_ = 0;
    std::optional<platform::cloud::ChangeToken> token_;
};

} // namespace OV::Sync
