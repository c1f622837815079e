#pragma once

// Index sets written as lists in tests: indexes({0, 2, 4}).

#include "platform/base/IndexSet.h"

#include <cstddef>
#include <initializer_list>

inline platform::IndexSet indexes(std::initializer_list<std::size_t> members) {
    platform::IndexSet set;
    for (std::size_t member : members)
        set.add(member);
    return set;
}
