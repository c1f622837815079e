/*
 * Holds the set as a sorted vector of half-open runs that never overlap or touch. Queries are
 * binary searches over run starts or ends, and mutations erase and insert only the affected
 * stretch of the vector. addRange and removeRange are the primitives that add, remove, range and
 * shiftIndexesStartingAt go through. The iterator steps through each run and then jumps to the
 * next run's start.
 */
#include "platform/base/IndexSet.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

// The end of location ..< location + length, cut short at NotFound so that the arithmetic
// cannot wrap around.
std::size_t clampedEnd(std::size_t location, std::size_t length) {
    // The subtraction comes first so that the sum is formed only when it fits: location NotFound -
    // 2 with length 5 gives NotFound.
    return length > NotFound - location ? NotFound : location + length;
}

} // namespace

// Range algorithms and views accept the set.
static_assert(std::forward_iterator<IndexSet::Iterator>);

IndexSet::Iterator::Iterator(const std::vector<Run>* runs, std::size_t run)
    : runs_(runs), run_(run), index_(run < runs->size() ? (*runs)[run].start : 0) {}

IndexSet::Iterator& IndexSet::Iterator::operator++() {
    // With runs [2,5) and [9,10), stepping from 4 hits 5 and jumps to 9; stepping from 9 becomes
    // the end iterator.
    if (++index_ == (*runs_)[run_].end) *this = Iterator(runs_, run_ + 1);
    return *this;
}

IndexSet::IndexSet(std::size_t index) {
    add(index);
}

IndexSet IndexSet::range(std::size_t location, std::size_t length) {
    IndexSet set;
    set.addRange(location, length);
    return set;
}

void IndexSet::addRange(std::size_t location, std::size_t length) {
    if (location >= NotFound || length == 0) return;
    Run added{location, clampedEnd(location, length)};
    // Runs that overlap or touch the new one melt into it.
    auto first =
        std::lower_bound(runs_.begin(), runs_.end(), added.start,
                         [](const Run& run, std::size_t start) { return run.end < start; });
    // Touching runs count too: with runs [2,5) and [9,12), adding 5 ..< 9 takes [2,5) as first and
    // stops after [9,12), so all three melt into [2,12).
    auto last = std::upper_bound(first, runs_.end(), added.end,
                                 [](std::size_t end, const Run& run) { return end < run.start; });
    if (first != last) {
        added.start = std::min(added.start, first->start);
        added.end = std::max(added.end, std::prev(last)->end);
    }
    runs_.insert(runs_.erase(first, last), added);
}

void IndexSet::removeRange(std::size_t location, std::size_t length) {
    if (location >= NotFound || length == 0) return;
    std::size_t end = clampedEnd(location, length);
    auto first =
        std::lower_bound(runs_.begin(), runs_.end(), location,
                         [](const Run& run, std::size_t start) { return run.end <= start; });
    // first is the first run ending after location, and last is the first run starting at or after
    // end; the runs between them overlap the removed range.
    auto last = std::lower_bound(first, runs_.end(), end,
                                 [](const Run& run, std::size_t end) { return run.start < end; });
    if (first == last) return;
    // Only the first and the last affected run can keep a part outside the removed range.
    std::vector<Run> kept;
    if (first->start < location) kept.push_back({first->start, location});
    if (std::prev(last)->end > end) kept.push_back({end, std::prev(last)->end});
    runs_.insert(runs_.erase(first, last), kept.begin(), kept.end());
}

bool IndexSet::contains(std::size_t index) const {
    auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                                [](std::size_t index, const Run& run) { return index < run.end; });
    return run != runs_.end() && run->start <= index;
}

std::size_t IndexSet::count() const {
    std::size_t total = 0;
    for (const Run& run : runs_)
        total += run.end - run.start;
    return total;
}

std::size_t IndexSet::first() const {
    return runs_.empty() ? NotFound : runs_.front().start;
}

std::size_t IndexSet::last() const {
    return runs_.empty() ? NotFound : runs_.back().end - 1;
}

std::size_t IndexSet::indexGreaterThan(std::size_t index) const {
    if (index >= NotFound - 1) return NotFound;
    std::size_t wanted = index + 1;
    auto run =
        std::upper_bound(runs_.begin(), runs_.end(), wanted,
                         [](std::size_t wanted, const Run& run) { return wanted < run.end; });
    // With runs [2,5) and [9,10), asking above 4 seeks 5, finds [9,10) as the first run ending
    // after 5, and answers 9.
    return run == runs_.end() ? NotFound : std::max(run->start, wanted);
}

std::size_t IndexSet::indexLessThan(std::size_t index) const {
    if (index == 0) return NotFound;
    std::size_t wanted = index - 1;
    auto run =
        std::upper_bound(runs_.begin(), runs_.end(), wanted,
                         [](std::size_t wanted, const Run& run) { return wanted < run.start; });
    // The run before the found one is the last starting at or before wanted; with [2,5) and
    // [9,10), asking below 9 answers min(4, 8) = 4.
    return run == runs_.begin() ? NotFound : std::min(std::prev(run)->end - 1, wanted);
}

void IndexSet::shiftIndexesStartingAt(std::size_t index, std::ptrdiff_t delta) {
    if (delta == 0 || index >= NotFound) return;
    std::size_t distance = delta > 0 ? static_cast<std::size_t>(delta)
                                     : std::size_t(0) - static_cast<std::size_t>(delta);
    if (delta < 0) {
        std::size_t gapStart = index > distance ? index - distance : 0;
        removeRange(gapStart, index - gapStart);
    }
    // The runs are rebuilt in ascending order; addRange merges a moved run with a kept one
    // when closing a gap makes them touch.
    std::vector<Run> runs;
    runs.swap(runs_);
    for (const Run& run : runs) {
        if (run.end <= index) {
            runs_.push_back(run);
            continue;
        }
        if (run.start < index) runs_.push_back({run.start, index});
        std::size_t start = std::max(run.start, index);
        if (delta > 0) {
            if (start < NotFound - distance) addRange(start + distance, run.end - start);
        } else if (run.end > distance) {
            std::size_t movedStart = std::max(start, distance) - distance;
            // With runs [1,3) and [5,7), shifting at 5 by -2 moves [5,7) to [3,5), which merges
            // with [1,3) into [1,5); runs ending at or below distance are skipped, and max cuts
            // off the part that would fall below 0.
            addRange(movedStart, run.end - distance - movedStart);
        }
    }
}

} // namespace platform
