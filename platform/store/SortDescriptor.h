#pragma once

#include "platform/store/Order.h"

#include <functional>
#include <string>
#include <utility>

namespace platform {
class Value;
} // namespace platform

namespace platform::store {

class ManagedObject;

// How two values (or two objects, for "self") compare: negative, zero or positive as the
// first sorts before, with or after the second in ascending order.
using ValueComparator = std::function<int(const Value&, const Value&)>;
using ObjectComparator = std::function<int(ManagedObject&, ManagedObject&)>;

// One key of a fetch's order. The key path leads to an attribute (through to-one
// relationships); two forms more:
//   - "<path to a string>.length": the string's length in UTF-16 units (nil for nil);
//   - "self": the objects themselves, compared by `objectComparator` (required).
// Without a comparator, values order as Predicate.h compares them, nil before everything
// else when ascending; `comparator` replaces that order for the key. Objects equal on
// every key keep the order of their row ids (unsaved objects last, in the order they were
// inserted), so a fetch's order never depends on chance.
//
// Plain keys sort in SQL; a comparator, "self" or ".length" makes the whole fetch sort in
// memory (every matching row is read, then the limit applies).
struct SortDescriptor {
    std::string keyPath;
    Order order = Order::ascending;
    ValueComparator comparator;
    ObjectComparator objectComparator;

    static SortDescriptor bySelf(ObjectComparator comparator, Order order = Order::ascending) {
        return {"self", order, {}, std::move(comparator)};
    }
};

} // namespace platform::store
