/*
 * Wraps a VectorClock that holds at most one entry. set clears the clock before inserting, so
 * begin() is always the only entry. Comparisons defer to the clock functions, so an empty
 * component compares like the empty clock.
 */
#include "sync/VectorClockComponent.h"

namespace OV {

void VectorClockComponent::set(const std::string& siteID, std::uint64_t count) {
    clock_.components().clear();
    clock_.components().emplace(siteID, count);
}

const std::string& VectorClockComponent::componentID() const {
    // A static empty string, so the returned reference stays valid when there is no entry.
    static const std::string none;
    return isEmpty() ? none : clock_.components().begin()->first;
}

std::uint64_t VectorClockComponent::count() const {
    return isEmpty() ? 0 : clock_.components().begin()->second;
}

bool VectorClockComponent::happenedBefore(const VectorClockComponent& other) const {
    return OV::happenedBefore(clock_, other.clock_);
}

bool VectorClockComponent::happenedAfter(const VectorClockComponent& other) const {
    // The arguments are swapped: <A:7> happened after <A:5> because <A:5> happened before <A:7>.
    return OV::happenedBefore(other.clock_, clock_);
}

bool VectorClockComponent::isEqual(const VectorClockComponent& other) const {
    return OV::isEqual(clock_, other.clock_);
}

std::string VectorClockComponent::debugDescription() const {
    return "<" + componentID() + ":" + std::to_string(count()) + ">";
}

bool mergeComponent(VectorClock& clock, const VectorClockComponent& component) {
    // For an empty component this advances the empty ID to 0, which adds an entry under the empty
    // ID with count 0 and returns false.
    return advance(clock, component.componentID(), component.count());
}

} // namespace OV
