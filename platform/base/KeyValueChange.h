#pragma once

#include "platform/base/IndexSet.h"

#include <cstdint>

namespace platform {

// What a key-value observer is told about one change of an observed property (see
// KeyValueObservable.h for the whole mechanism).
//
// A plain property changes by `setting`. An array property (ObservableArray) also reports
// insertions, removals and replacements, with the indexes they touch: for a removal or a
// replacement the indexes of the elements before the change, for an insertion the indexes
// the new elements have after it.
enum class KeyValueChangeKind : std::int32_t {
    setting = 1,
    insertion = 2,
    removal = 3,
    replacement = 4,
};

// When an observer wants to hear of a change. `none`: once, after the change is made.
// `prior`: also once before it, while the old value can still be read.
enum class KeyValueObservingOptions { none, prior };

struct KeyValueChange {
    KeyValueChangeKind kind = KeyValueChangeKind::setting;
    // Empty for a setting.
    IndexSet indexes;
    // True for the notification sent before the change (only to `prior` observers).
    bool isPrior = false;
};

} // namespace platform
