/*
 * Serves a fixed list of changes as a download batch, front to back. count() keeps reporting the
 * original number as changes are released, and releaseNextChange returns null once all of them are
 * gone.
 */
#pragma once

#include "sync/RemoteSiteDownloadBatch.h"

#include <deque>
#include <vector>

// A download batch of the given changes, in their order.
class VectorBatch : public OV::Sync::RemoteSiteDownloadBatch {
public:
    explicit VectorBatch(std::vector<OV::Sync::Change> changes)
        : changes_(changes.begin(), changes.end()), count_(changes.size()) {}
    std::uint64_t count() override { return count_; }
    std::unique_ptr<OV::Sync::Change> releaseNextChange() override {
        if (changes_.empty()) return nullptr;
        auto change = std::make_unique<OV::Sync::Change>(std::move(changes_.front()));
        changes_.pop_front();
        return change;
    }

private:
    std::deque<OV::Sync::Change> changes_;
    std::uint64_t count_;
};
