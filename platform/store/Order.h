#pragma once

namespace platform::store {

// The direction of a sort (SortDescriptor.h) or of an index's column (Entity.h).
enum class Order { ascending, descending };

} // namespace platform::store
