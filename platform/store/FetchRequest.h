#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform::store {

// What to fetch: an entity, an optional predicate, an order, and a window (offset, limit).
// Built by chaining:
//
//     auto request = FetchRequest::forEntity("PasteboardContents")
//                        .where(key("shortcut") == shortcut && key("trashDate").isNil())
//                        .sortedBy("creationDate", Order::descending)
//                        .limit(1);
//     auto found = context->fetch<PasteboardContents>(request, &error);
//
// Run it with Context::fetch() or Context::count(). Results include the context's unsaved
// changes: inserted objects that match, updated objects as they are now, and never a
// deleted object (see Context.h for the one limit).
class FetchRequest {
public:
    static FetchRequest forEntity(std::string entityName);

    FetchRequest& where(Predicate predicate);
    // Adds a sort key after those given before.
    FetchRequest& sortedBy(std::string keyPath, Order order = Order::ascending,
                           ValueComparator comparator = {});
    FetchRequest& sortedBy(SortDescriptor descriptor);
    // At most `count` objects; 0 means no limit.
    FetchRequest& limit(std::size_t count);
    // Skips the first `count` objects of the ordered result.
    FetchRequest& offset(std::size_t count);

    const std::string& entityName() const { return entityName_; }
    const Predicate& predicate() const { return predicate_; }
    const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    std::size_t fetchLimit() const { return limit_; }
    std::size_t fetchOffset() const { return offset_; }

private:
    std::string entityName_;
    Predicate predicate_;
    std::vector<SortDescriptor> sortDescriptors_;
    std::size_t limit_ = 0;
    std::size_t offset_ = 0;
};

} // namespace platform::store
