/*
 * Keeps, under one mutex, the largest size seen since the last reset with its label and the
 * current activity label, and hands a copied snapshot of all three to a report callback.
 */
#include "sync/SyncMemTracker.h"

#include <cassert>

namespace OV::Sync {

bool SyncMemTracker::updatePeak(const std::string& label, std::uint64_t size) {
    std::lock_guard lock(mutex_);
    // After a reset the peak is 0, so a size of 0 returns false and leaves both labels empty.
    if (size <= peakSize_) return false;
    peakLabel_ = label;
    peakSize_ = size;
    return true;
}

void SyncMemTracker::setContext(const std::string& label) {
    std::lock_guard lock(mutex_);
    context_ = label;
}

void SyncMemTracker::reset() {
    std::lock_guard lock(mutex_);
    peakLabel_.clear();
    peakSize_ = 0;
    context_.clear();
}

void SyncMemTracker::report(const Report& report) const {
    assert(report);
    std::string label;
    std::uint64_t size;
    std::string context;
    {
        std::lock_guard lock(mutex_);
        label = peakLabel_;
        size = peakSize_;
        context = context_;
    }
    // Because the callback runs unlocked, it may call updatePeak or reset without blocking on
    // mutex_.
    report(label, size, context);
}

} // namespace OV::Sync
