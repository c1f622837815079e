#pragma once

#include "platform/base/IndexSet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

// The arithmetic of manual order: when rows are dropped at a new place, it gives the moved
// rows, and as few neighbours as needed, ranks that put them in the wanted order. It
// knows rows only by index and reads and writes ranks through two blocks, so it works on
// any array; rerankPOsBeforeMoving (PORanks.h) binds it to clippings.
//
//     RankController ranks;
//     ranks.setReverse(true);                 // row 0 has the highest rank
//     ranks.setGetRank([&](bool source, std::size_t row) { return rankAt(row); });
//     ranks.setSetRank([&](bool source, std::size_t row, std::int64_t rank) { ... });
//     ranks.updateRanksBeforeMoving(IndexSet(2), false, 1, 3);   // row 2 dropped at row 1
//
// Each moved row gets a rank strictly between those of the rows that will surround it.
// When that gap is too narrow, neighbours are drawn in, first those after the drop place,
// then those before, until the span leaves room (a gap of 1 per rank while fewer than 11
// ranks are handed out, of 10 from then on); past the ends of the array the bounds are
// minRank and maxRank. A moved row whose rank merely equals its neighbour's is not taken
// as in order: with equal ranks the order falls back on creation dates, which need not
// agree with the drop.
class RankController {
public:
    using GetRank = std::function<std::int64_t(bool source, std::size_t row)>;
    using SetRank = std::function<void(bool source, std::size_t row, std::int64_t rank)>;

    bool reverse() const { return reverse_; }
    void setReverse(bool reverse) { reverse_ = reverse; }
    std::int64_t minRank() const { return minRank_; }
    void setMinRank(std::int64_t rank) { minRank_ = rank; }
    std::int64_t maxRank() const { return maxRank_; }
    void setMaxRank(std::int64_t rank) { maxRank_ = rank; }
    // The source flag says which array the row is in: the one the rows come from (true)
    // or the destination (false). Within one array both are the same.
    void setGetRank(GetRank getRank) { getRank_ = std::move(getRank); }
    void setSetRank(SetRank setRank) { setRank_ = std::move(setRank); }

    // Re-ranks for dropping `moved` (rows of the source) at `location` of the destination
    // (counted before the move; `length` rows). True when the ranks now give the wanted
    // order (written, or already right); false when the move changes nothing or there is
    // no room even across the whole array.
    bool updateRanksBeforeMoving(const platform::IndexSet& moved, bool inDifferentArray,
                                 std::size_t location, std::size_t length);

    // Whether the source ranks of `rows`, in ascending row order, run strictly from `low`
    // towards `high` (downwards when reverse) and stop short of `high`.
    bool areRanksOfSourceIndexSet(const platform::IndexSet& rows, std::int64_t low,
                                  std::int64_t high) const;

    // Writes rows `from` to `to` (inclusive) of the source (`source`) or destination with
    // their ranks, a note per row from `notes`, and "Out-of-order" where a rank breaks the
    // direction; logs it under a heading and answers whether every row was in order.
    bool dumpRankedArray(bool source, std::size_t from, std::size_t to,
                         const std::map<std::size_t, std::string>& notes,
                         const std::function<std::string(std::size_t row)>& describe) const;

private:
    bool reverse_ = false;
    std::int64_t minRank_ = 0;
    std::int64_t maxRank_ = std::numeric_limits<std::int64_t>::max();
    GetRank getRank_;
    SetRank setRank_;
};
