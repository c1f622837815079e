#pragma once

#include <string>

namespace platform::store {

enum class Order { ascending, descending };

// One key of a fetch's order: a key path to an attribute (through to-one relationships).
// Values order as Predicate.h compares them, nil before everything else when ascending;
// objects equal on every key keep the order of their row ids (unsaved objects last, in
// the order they were inserted), so a fetch's order never depends on chance.
struct SortDescriptor {
    std::string keyPath;
    Order order = Order::ascending;
};

} // namespace platform::store
