#pragma once

#include "model/PasteboardContents.h"

#include <cstddef>
#include <functional>

namespace platform {
class UserDefaults;
class IndexSet;
} // namespace platform

// Dropping clippings at a new place of a ranked list: the moved clippings, and as few
// neighbours as needed, get new `rankInList` values (RankController does the arithmetic),
// and the context is saved ("Can't save reranked contents") when something changed and
// `save` asks for it. The queue's drop handling:
//
//     auto log = rerankPOsBeforeMoving(queue.arrangedObjectsArray(), draggedRows,
//                                      [&]() -> auto& { return queue.arrangedObjectsArray(); },
//                                      dropRow, true, true);
//     if (!log) return false;   // a drop onto the rows' own place, or no room: refused
//     queue.rearrangeObjects(); log();
//
// `destination` gives the array the rows are dropped into (the source again for a move
// within one list); `location` counts its rows before the move. `reverse`: the ranks fall
// along the array (row 0 has the highest). A clipping without a rank counts as 0.
//
// With the user default "DbgRanks" on, the rows concerned are logged before the move and
// the returned block logs them after it; otherwise the block does nothing.
std::function<void()>
rerankPOsBeforeMoving(const PasteboardContents::Clippings& source, const platform::IndexSet& moved,
                      const std::function<const PasteboardContents::Clippings&()>& destination,
                      std::size_t location, bool reverse, bool save,
                      platform::UserDefaults& defaults);
std::function<void()>
rerankPOsBeforeMoving(const PasteboardContents::Clippings& source, const platform::IndexSet& moved,
                      const std::function<const PasteboardContents::Clippings&()>& destination,
                      std::size_t location, bool reverse, bool save);

// The same within one array, with `location` counted among the rows that stay.
bool rerankPOsForMoveWithinArray(
    const std::function<const PasteboardContents::Clippings&()>& destination,
    const platform::IndexSet& moved, std::size_t location, bool reverse,
    platform::UserDefaults& defaults);
bool rerankPOsForMoveWithinArray(
    const std::function<const PasteboardContents::Clippings&()>& destination,
    const platform::IndexSet& moved, std::size_t location, bool reverse);
