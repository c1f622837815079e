/*
 * Builds change-log entries and renders them. The clock read back falls back to the creator time
 * when no clock is stored. The size estimate and the text form serve record budgeting and
 * diagnostics, and checkCounts rejects counts a log could not hold.
 */
#include "sync/Change.h"

#include "foundation/runtime/Error.h"

namespace OV::Sync {

Change::Change(std::string localDataID, std::string globalDataID)
    : type_(DataChange), localDataID_(std::move(localDataID)),
      globalDataID_(std::move(globalDataID)) {}

Change::Change(std::uint32_t type, const std::string& creatorID, std::uint64_t creatorCount,
               const VectorClock& vc, std::int64_t physicalTime, std::string localDataID,
               std::string globalDataID, bool isTombstone, bool isPending,
               std::shared_ptr<Bytes> serializedData)
    : type_(type), vc_(vc), physicalTime_(physicalTime), localDataID_(std::move(localDataID)),
      globalDataID_(std::move(globalDataID)), isTombstone_(isTombstone), isPending_(isPending),
      serializedData_(std::move(serializedData)) {
    // The creator time is kept apart from the stored clock; vectorClock() derives a clock from it
    // only while vc_ is empty.
    creatorTime_.set(creatorID, creatorCount);
}

void Change::setVectorClock(const VectorClock& vc) {
    // Assigning a change's own clock back to it is skipped rather than copied onto itself.
    if (&vc != &vc_) vc_ = vc;
}

const VectorClock& Change::vectorClock() const {
    return vc_.isEmpty() ? creatorTime_.vectorClock() : vc_;
}

std::size_t Change::dataSize() const {
    return serializedData_ ? serializedData_->length() : 0;
}

std::size_t Change::estimatedSize() const {
    // The clock is counted by the length of its description text and the creator by its site ID;
    // 22 is added on top for the remaining fields.
    return dataSize() + OV::description(vc_).size() + creatorTime_.componentID().size() +
           localDataID_.size() + globalDataID_.size() + 22;
}

std::string Change::description() const {
    // Example: a tombstoned data change made from IDs L and G, with time 5, 40 bytes of data and
    // no clock or creator, reads "0:::5:L:G:TS::(40 bytes)".
    std::string text = std::to_string(static_cast<std::int32_t>(type_)) + ":";
    if (!creatorTime_.isEmpty()) text += creatorTime_.debugDescription();
    text += ":";
    if (!vc_.isEmpty()) text += debugDescription(vc_);
    text += ":" + std::to_string(physicalTime_) + ":" + localDataID_ + ":" + globalDataID_ + ":";
    if (isTombstone_) text += "TS";
    text += ":";
    if (isPending_) text += "P";
    text += ":";
    if (serializedData_) text += "(" + std::to_string(dataSize()) + " bytes)";
    if (!dataLocations_.empty()) {
        const std::size_t count = dataLocations_.size();
        // One location gives "1 location" and two give "2 locations"; each location then takes two
        // tab-indented lines, numbered from 1.
        text += ":" + std::to_string(count) + " location" + (count >= 2 ? "s" : "") + "\n";
        for (std::size_t i = 0; i < count; ++i) {
            text += "[" + std::to_string(i + 1) + "]\t" + dataLocations_[i].local + " (local)\n\t" +
                    dataLocations_[i].global + " (global)\n";
        }
    }
    return text;
}

void Change::checkCounts() const {
    const auto check = [&](const std::string& site, std::uint64_t count) {
        // Every component is checked, the creator time first; the first count above the limit
        // throws and names its site.
        if (count > VectorClock::maxCount) {
            throw Error("Invalid change " + description() + ": count " + std::to_string(count) +
                            " of site '" + site + "' is too large (counts must stay below 2^63)",
                        0);
        }
    };
    check(creatorTime_.componentID(), creatorTime_.count());
    for (const auto& [site, count] : vc_.components())
        check(site, count);
}

} // namespace OV::Sync
