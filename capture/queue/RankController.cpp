/*
 * Computes new ranks for rows dropped at a new place in an array ordered by rank, reading and
 * writing ranks only through the getRank_ and setRank_ blocks. updateRanksBeforeMoving finds the
 * drop place among the rows that stay and asks areRanksOfSourceIndexSet whether the moved rows
 * already fit between its neighbours. If they don't, it widens the span over neighbours until an
 * even step fits and writes ranks across it. dumpRankedArray logs a range of ranks and checks
 * their direction.
 */
#include "capture/queue/RankController.h"

#include "foundation/runtime/Log.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Rank spans reach across the whole signed 64-bit range (minRank to maxRank), so their
// differences are taken in 128 bits.
__extension__ typedef __int128 Wide;

// Integer division truncates toward zero, so the step keeps the sign of the span: 0 to 10 over 3
// gives 3, and 10 to 0 over 3 gives -3. A reversed array therefore steps downwards.
std::int64_t stepOf(std::int64_t low, std::int64_t high, std::size_t count) {
    return static_cast<std::int64_t>((Wide(high) - Wide(low)) / Wide(count));
}

std::int64_t magnitude(std::int64_t step) {
    return step < 0 ? -step : step; // |step| < 2^63: a span of 2^64 over at least 2
}

} // namespace

bool RankController::areRanksOfSourceIndexSet(const platform::IndexSet& rows, std::int64_t low,
                                              std::int64_t high) const {
    // Starting from low means the first rank must lie strictly past low; with no rows, only low is
    // compared against high.
    std::int64_t last = low;
    for (std::size_t row : rows) {
        const std::int64_t rank = getRank_(true, row);
        if (reverse_ ? rank >= last : rank <= last) return false;
        last = rank;
    }
    return reverse_ ? last > high : last < high;
}

bool RankController::updateRanksBeforeMoving(const platform::IndexSet& moved, bool inDifferentArray,
                                             std::size_t location, std::size_t length) {
    if (moved.empty()) return false;
    std::vector<std::size_t> others;
    others.reserve(length);
    for (std::size_t row = 0; row < length; ++row)
        if (inDifferentArray || !moved.contains(row)) others.push_back(row);
    // target counts the staying rows before location: moved {2}, location 1 and length 3 give
    // others [0, 1] and target 1.
    const std::size_t target =
        std::size_t(std::lower_bound(others.begin(), others.end(), location) - others.begin());
    // Moved rows that already stand as one run at the drop place keep their place: {2} dropped at
    // 2 or at 3 changes nothing.
    if (!inDifferentArray && moved == platform::IndexSet::range(target, moved.count()))
        return false;

    const std::int64_t lowEnd = reverse_ ? maxRank_ : minRank_;
    const std::int64_t highEnd = reverse_ ? minRank_ : maxRank_;
    // others[prev] is the row before the drop place, others[next] the one after; prev
    // counts from 1 so that 0 means none.
    std::size_t prev = target;
    std::size_t next = target;
    std::int64_t low = prev > 0 ? getRank_(false, others[prev - 1]) : lowEnd;
    std::int64_t high = next < others.size() ? getRank_(false, others[next]) : highEnd;
    if (areRanksOfSourceIndexSet(moved, low, high)) return true;

    std::size_t before = 0, after = 0;
    std::int64_t minimumGap = 1;
    auto spread = [&] {
        // n slots for n-1 ranks keep the last rank strictly short of high: low 0, high 10 and one
        // moved row give step 5 and rank 5.
        const std::size_t n = moved.count() + before + after + 1;
        if (n >= 11) minimumGap = 10;
        return stepOf(low, high, n);
    };
    std::int64_t step = spread();
    while (magnitude(step) < minimumGap && next < others.size()) {
        ++after;
        ++next;
        high = next < others.size() ? getRank_(false, others[next]) : highEnd;
        step = spread();
    }
    while (magnitude(step) < minimumGap && prev > 0) {
        ++before;
        --prev;
        low = prev > 0 ? getRank_(false, others[prev - 1]) : lowEnd;
        step = spread();
    }
    // A zero step is left only after both loops have drawn in every neighbour and reached the
    // array's ends.
    if (step == 0) return false;

    // Ranks are accumulated in 128 bits and handed out in row order, each one step past the last:
    // first the drawn-in rows before the drop place, then the moved rows, then the rows after it.
    Wide rank = low;
    auto assign = [&](bool source, std::size_t row) {
        rank += step;
        setRank_(source, row, static_cast<std::int64_t>(rank));
    };
    for (std::size_t i = prev; i < target; ++i)
        assign(false, others[i]);
    for (std::size_t row : moved)
        assign(inDifferentArray, row);
    for (std::size_t i = target; i < target + after; ++i)
        assign(false, others[i]);
    return true;
}

bool RankController::dumpRankedArray(
    bool source, std::size_t from, std::size_t to, const std::map<std::size_t, std::string>& notes,
    const std::function<std::string(std::size_t row)>& describe) const {
    std::string lines;
    bool inOrder = true;
    std::optional<std::int64_t> previous;
    for (std::size_t row = from; row <= to; ++row) {
        const std::int64_t rank = getRank_(source, row);
        // The first row has no previous rank, so it is never out of order; when from exceeds to,
        // nothing is listed and the result is true.
        const bool outOfOrder = previous && (reverse_ ? *previous < rank : *previous > rank);
        if (outOfOrder) inOrder = false;
        previous = rank;
        const auto note = notes.find(row);
        lines += "[" + std::to_string(row) + "] " + (describe ? describe(row) : std::string()) +
                 " rank=" + std::to_string(rank) + " " +
                 (note == notes.end() ? std::string() : note->second);
        lines += outOfOrder ? " Out-of-order\n" : " \n";
    }
    OV::logMessage("Array %p with ranks:\n%s----%s-----", static_cast<const void*>(this),
                   lines.c_str(), inOrder ? "OK" : "ERROR");
    return inOrder;
}
