#pragma once

// Site information kept in memory. Copies share one state, so a test can keep a copy while
// an engine owns another, and a reopened engine finds the counter the last one left.

#include "sync/SiteInfo.h"

#include <memory>
#include <mutex>

class MemorySiteInfo : public OV::Sync::SiteInfo {
public:
    explicit MemorySiteInfo(std::string siteID = {}) { state_->siteID = std::move(siteID); }

    std::string siteID() const override {
        std::lock_guard lock(state_->mutex);
        return state_->siteID;
    }
    void setSiteID(const std::string& siteID) override {
        std::lock_guard lock(state_->mutex);
        state_->siteID = siteID;
    }
    std::int64_t siteCounter() const override {
        std::lock_guard lock(state_->mutex);
        return state_->counter;
    }
    void setSiteCounter(std::int64_t counter) override {
        std::lock_guard lock(state_->mutex);
        state_->counter = counter;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::string siteID;
        std::int64_t counter = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
