#pragma once

// Logical time of the sync engine: a count per site, where a site is one installation's copy
// of the synchronised data, named by a site ID text. Two clocks tell whether one change
// happened before another, at the same time, or concurrently with it.
//
//     OV::VectorClock clock;
//     OV::advance(clock, "A", 3);
//     std::string stored = OV::description(clock);            // "A 3"
//     auto copy = OV::VectorClock::fromString(stored);
//     bool older = OV::happenedBefore(*copy, remoteClock);
//
// A site missing from a clock counts as 0, and an entry with count 0 compares like a
// missing one. Entries are kept in byte order of the site IDs, which every text form
// follows. The stored text (`description`) puts the site IDs and counts after one another
// with single blanks between, so site IDs must not hold blanks.
//
// Counts are unsigned but never reach 2^63: SQLite stores them as signed 64-bit integers,
// so a clock read from outside (`fromString`) refuses larger counts.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace OV {

class VectorClock {
public:
    using Components = std::map<std::string, std::uint64_t>;

    // The largest count a clock may carry.
    static constexpr std::uint64_t maxCount = std::numeric_limits<std::int64_t>::max();

    VectorClock() = default;
    VectorClock(std::initializer_list<Components::value_type> components)
        : components_(components) {}
    VectorClock(const VectorClock&) = default;
    VectorClock& operator=(const VectorClock&) = default;
    virtual ~VectorClock() = default;

    // Reads the stored text form. Throws OV::Error for a count that is not a plain decimal
    // number (an empty one included) or that is above maxCount: the text may come from
    // another machine, and a bad count must not get further than here. A trailing site ID
    // without a count is dropped; a site ID given twice keeps its last count.
    static std::unique_ptr<VectorClock> fromString(std::string_view text);

    // Reads one count token as `fromString` does; `context` starts the error message.
    static std::uint64_t countFromString(std::string_view token, const std::string& context);

    const Components& components() const { return components_; }
    Components& components() { return components_; }
    bool isEmpty() const { return components_.empty(); }
    // The count of the site; 0 when it is missing.
    std::uint64_t count(const std::string& siteID) const;

private:
    Components components_;
};

// a happened before b: no count of a exceeds b's, and at least one of b's is larger.
bool happenedBefore(const VectorClock& a, const VectorClock& b);
bool isEqual(const VectorClock& a, const VectorClock& b);
// a becomes the per-site maximum of a and b.
void merge(VectorClock& a, const VectorClock& b);
// Raises a's count for the site to `count`; true when it grew. Creates the entry (with
// count 0 when `count` is 0) when it is missing.
bool advance(VectorClock& a, const std::string& siteID, std::uint64_t count);
// The stored text: "A 3 B 12" for {A:3, B:12}; empty for the empty clock.
std::string description(const VectorClock& clock);
// The text for log lines: "[A:3,B:12]"; "[]" for the empty clock.
std::string debugDescription(const VectorClock& clock);

} // namespace OV
