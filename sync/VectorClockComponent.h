#pragma once

// The creator time of a change: the site that created it and that site's count for it, as
// a clock of at most one entry. Empty until a creator time is assigned.
//
//     OV::VectorClockComponent time;
//     time.set("A", 7);
//     time.debugDescription();                  // "<A:7>"
//     OV::mergeComponent(siteClock, time);      // the site clock now knows A:7

#include "sync/VectorClock.h"

#include <cstdint>
#include <string>

namespace OV {

class VectorClockComponent {
public:
    VectorClockComponent() = default;
    VectorClockComponent(const VectorClockComponent&) = default;
    VectorClockComponent& operator=(const VectorClockComponent&) = default;
    virtual ~VectorClockComponent() = default;

    virtual bool isEmpty() const { return clock_.isEmpty(); }
    // Replaces whatever entry the component held.
    virtual void set(const std::string& siteID, std::uint64_t count);
    // The site ID; empty when the component is empty.
    virtual const std::string& componentID() const;
    // The count; 0 when the component is empty.
    virtual std::uint64_t count() const;
    virtual bool happenedBefore(const VectorClockComponent& other) const;
    virtual bool happenedAfter(const VectorClockComponent& other) const;
    virtual bool isEqual(const VectorClockComponent& other) const;
    virtual const VectorClock& vectorClock() const { return clock_; }
    // "<" + site ID + ":" + count + ">"; "<:0>" when empty.
    virtual std::string debugDescription() const;

private:
    VectorClock clock_;
};

// `advance` of the clock with the component's site ID and count.
bool mergeComponent(VectorClock& clock, const VectorClockComponent& component);

} // namespace OV
