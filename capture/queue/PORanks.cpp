/*
 * Reranks clippings before a drag moves them within one ranked array or between two, and logs the
 * rows concerned when the "DbgRanks" default is on. rerankPOsBeforeMoving works out rank bounds,
 * gives RankController getter and setter callbacks over both arrays and lets it rewrite ranks; the
 * setter counts changes, remembers the first changed context for the save and keeps debug notes.
 * It answers an empty function when it refuses the move, a no-op otherwise, or with debugging a
 * block that logs the destination after the move.
 */
#include "capture/queue/PORanks.h"

#include "capture/queue/RankController.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>

using Clippings = PasteboardContents::Clippings;

namespace {

std::int64_t rankOf(PasteboardContents& clipping) {
    return clipping.rankInList().value_or(0);
}

// A row shows in the log as its clipping's address, formatted with %p.
std::string describe(const Clippings& array, std::size_t row) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(array[row].get()));
    return address;
}

// The rows a diagnostic dump shows: five either side of the moved rows and the location.
struct DumpRange {
    std::size_t from = 0, to = 0;
};

DumpRange rangeAround(std::size_t first, std::size_t last, std::size_t length) {
    // An empty array answers from 1, to 0, an empty range the caller skips.
    if (length == 0) return {1, 0};
    // Example: first 3, last 20, length 10 gives rows 0 to 9; the low end stops at 0 and the high
    // end at the last row.
    return {first > 5 ? first - 5 : 0, std::min(last + 5, length - 1)};
}

std::string text(const platform::IndexSet& rows) {
    std::string text;
    for (std::size_t row : rows)
        text += (text.empty() ? "{" : ", ") + std::to_string(row);
    return text.empty() ? "{}" : text + "}";
}

// Logs the rows a move concerns: within one array, five rows either side of the moved rows
// and the location; between arrays, the moved rows of the source, then the destination
// around the location (that part only, when `onlyDestination`).
void dumpMove(const Clippings& source, const Clippings& target, const platform::IndexSet& moved,
              bool different, std::size_t location, bool reverse,
              const std::map<std::size_t, std::string>& notes, bool onlyDestination) {
    RankController ranks;
    ranks.setReverse(reverse);
    ranks.setGetRank([&](bool fromSource, std::size_t row) {
        return rankOf(*(fromSource ? source : target)[row]);
    });
    if (different && !onlyDestination) {
        for (std::size_t row : moved)
            ranks.dumpRankedArray(true, row, row, {},
                                  [&](std::size_t r) { return describe(source, r); });
    }
    // Within one array the range spans the moved rows and the location together; between arrays
    // only the location is shown in the destination.
    const std::size_t first = different ? location : std::min(moved.first(), location);
    const std::size_t last = different ? location : std::max(moved.last(), location);
    const DumpRange range = rangeAround(first, last, target.size());
    if (range.from <= range.to)
        ranks.dumpRankedArray(false, range.from, range.to, notes,
                              [&](std::size_t r) { return describe(target, r); });
}

} // namespace

std::function<void()> rerankPOsBeforeMoving(const Clippings& source,
                                            const platform::IndexSet& moved,
                                            const std::function<const Clippings&()>& destination,
                                            std::size_t location, bool reverse, bool save,
                                            platform::UserDefaults& defaults) {
    const bool debug = defaults.boolForKey("DbgRanks");
    // A move is between arrays when destination() answers a different object than source, compared
    // by address.
    const bool different = &destination() != &source;
    // Any moved row past the source's end refuses the move with an empty function before any rank
    // changes.
    for (std::size_t row : moved)
        if (row >= source.size()) return {};

    // Bounds: the span of the moved rows' ranks and the destination's, with room above
    // for 100 per moved row (capped at the largest rank when that overflows).
    std::int64_t lowBound = std::numeric_limits<std::int64_t>::max();
    std::int64_t highBound = std::numeric_limits<std::int64_t>::min();
    for (std::size_t row : moved) {
        lowBound = std::min(lowBound, rankOf(*source[row]));
        highBound = std::max(highBound, rankOf(*source[row]));
    }
    // The destination's end ranks widen the bounds, its first and last elements swapped when
    // `reverse` makes ranks fall along the array.
    if (const Clippings& target = destination(); !target.empty()) {
        lowBound = std::min(lowBound, rankOf(*(reverse ? target.back() : target.front())));
        highBound = std::max(highBound, rankOf(*(reverse ? target.front() : target.back())));
    }
    std::int64_t headroom = 0, maxRank = 0;
    // Example: two moved rows ranked 40 and 70 and a destination ranked 10 to 90 give bounds 10
    // and 90, headroom 200 and maxRank 290; if either step overflows, maxRank is the largest
    // int64.
    if (__builtin_mul_overflow(std::int64_t(moved.count()), std::int64_t(100), &headroom) ||
        __builtin_add_overflow(highBound, headroom, &maxRank))
        maxRank = std::numeric_limits<std::int64_t>::max();

    std::map<std::size_t, std::string> notes;
    std::shared_ptr<platform::store::Context> changedContext;
    std::size_t changedCount = 0;

    RankController ranks;
    ranks.setReverse(reverse);
    ranks.setMinRank(lowBound);
    ranks.setMaxRank(maxRank);
    // destination() is called on each access rather than held, so the callbacks read whichever
    // array it answers at that moment.
    ranks.setGetRank([&](bool fromSource, std::size_t row) {
        return rankOf(*(fromSource ? source : destination())[row]);
    });
    ranks.setSetRank([&](bool fromSource, std::size_t row, std::int64_t rank) {
        PasteboardContents& clipping = *(fromSource ? source : destination())[row];
        const std::int64_t old = rankOf(clipping);
        // Setting a rank the clipping already has counts as no change, so it neither bumps the
        // count nor picks the context to save.
        if (clipping.rankInList() == rank) return;
        clipping.setRankInList(rank);
        ++changedCount;
        if (!changedContext && clipping.context())
            changedContext = clipping.context()->shared_from_this();
        if (debug) {
            std::string note = "<- " + std::to_string(old);
            // A moved row is annotated with its move only when addressed from the array it is
            // moved within or from: the source between arrays, the destination within one.
            if (fromSource == different && moved.contains(row))
                note += " : [" + std::to_string(row) + "] -> [" + std::to_string(location) + "]";
            notes[row] = note;
        }
    });

    if (debug) {
        OV::logMessage("----- Before moving %s to %ld -----", text(moved).c_str(), long(location));
        dumpMove(source, destination(), moved, different, location, reverse, notes, false);
    }

    // A false answer refuses the move with an empty function, and nothing is saved then, even if
    // some ranks were already set.
    if (!ranks.updateRanksBeforeMoving(moved, different, location, destination().size())) return {};
    if (save && changedContext) saveOrError(*changedContext, "Can't save reranked contents");
    if (!debug) return [] {};
    // Captures a copy of the source array, the destination function and the notes, so the block
    // still works after this call returns.
    return [source, destination, moved, different, location, reverse, changedCount,
            notes = std::move(notes)] {
        OV::logMessage("----- After move: %ld rank(s) changed -----", long(changedCount));
        dumpMove(source, destination(), moved, different, location, reverse, notes, true);
    };
}

std::function<void()> rerankPOsBeforeMoving(const Clippings& source,
                                            const platform::IndexSet& moved,
                                            const std::function<const Clippings&()>& destination,
                                            std::size_t location, bool reverse, bool save) {
    return rerankPOsBeforeMoving(source, moved, destination, location, reverse, save,
                                 platform::UserDefaults::standard());
}

bool rerankPOsForMoveWithinArray(const std::function<const Clippings&()>& destination,
                                 const platform::IndexSet& moved, std::size_t location,
                                 bool reverse) {
    return rerankPOsForMoveWithinArray(destination, moved, location, reverse,
                                       platform::UserDefaults::standard());
}

bool rerankPOsForMoveWithinArray(const std::function<const Clippings&()>& destination,
                                 const platform::IndexSet& moved, std::size_t location,
                                 bool reverse, platform::UserDefaults& defaults) {
    // Turns a location among the staying rows into one among all rows: each moved row at or before
    // it pushes it one further. Example: moving rows {1, 3} to location 2 gives 3 after row 1,
    // then 4 after row 3.
    for (std::size_t row : moved)
        if (location >= row) ++location;
    return bool(rerankPOsBeforeMoving(destination(), moved, destination, location, reverse, true,
                                      defaults));
}
