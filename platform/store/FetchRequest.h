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
//
// Batches, for large results of which little is read at once (a long list on screen): with
// batchSize(n) the fetch reads the rows' identities, and the values of propertiesToFetch()
// only, and answers faults that hold those values. The first read of another value of one
// of them fills it together with the other faults of its batch (the n objects around it in
// the result) in one read of the store, as it then stands. Objects, order and window are
// those of the same fetch without batches; only when their values are read differs. A
// fetch that compares its objects in memory (an order only memory knows, or unsaved
// changes of the entity) reads every value at once, as without batches.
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
    // Answers faults filled `count` at a time (at most maxBatchSize); 0 (the default) reads
    // every value at once.
    FetchRequest& batchSize(std::size_t count);
    // With a batch size: the attributes and to-ones whose values the fetch reads at once,
    // so that its faults answer them without being filled. An unknown key or a to-many
    // makes the fetch fail.
    FetchRequest& propertiesToFetch(std::vector<std::string> keys);

    static constexpr std::size_t maxBatchSize = 500; // the store binds each row of a batch

    const std::string& entityName() const { return entityName_; }
    const Predicate& predicate() const { return predicate_; }
    const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    std::size_t fetchLimit() const { return limit_; }
    std::size_t fetchOffset() const { return offset_; }
    std::size_t fetchBatchSize() const { return batchSize_; }
    const std::vector<std::string>& fetchedProperties() const { return properties_; }

private:
    std::string entityName_;
    Predicate predicate_;
    std::vector<SortDescriptor> sortDescriptors_;
    std::size_t limit_ = 0;
    std::size_t offset_ = 0;
    std::size_t batchSize_ = 0;
    std::vector<std::string> properties_;
};

} // namespace platform::store
