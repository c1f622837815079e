#pragma once

// Remembers the largest piece of data handled during an integration, with the label given
// for it and the label of the activity at the time, for diagnostics. Any thread may update,
// reset or report.
//
//     tracker.reset();                                   // a batch starts
//     tracker.setContext("Converting clippings");
//     tracker.updatePeak(globalID, bytes.size());
//     tracker.report([](auto& label, auto size, auto& context) { ...log them... });

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace OV::Sync {

class SyncMemTracker {
public:
    using Report = std::function<void(const std::string& peakLabel, std::uint64_t peakSize,
                                      const std::string& context)>;

    SyncMemTracker() = default;
    SyncMemTracker(const SyncMemTracker&) = delete;
    SyncMemTracker& operator=(const SyncMemTracker&) = delete;
    virtual ~SyncMemTracker() = default;

    // True when `size` is above the peak so far and became the new peak; an equal size
    // keeps the earlier label.
    bool updatePeak(const std::string& label, std::uint64_t size);
    void setContext(const std::string& label);
    // Empties both labels and sets the peak to 0.
    void reset();
    // Calls `report` once, outside the lock, with a consistent snapshot.
    void report(const Report& report) const;

private:
    mutable std::mutex mutex_;
    std::string peakLabel_;
    std::uint64_t peakSize_ = 0;
    std::string context_;
};

} // namespace OV::Sync
