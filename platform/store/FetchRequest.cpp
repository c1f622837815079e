/*
 * Builds a FetchRequest by chaining: forEntity starts a request with only an entity name, and each
 * setter stores one setting and returns the same request.
 */
#include "platform/store/FetchRequest.h"

#include <algorithm>

namespace platform::store {

FetchRequest FetchRequest::forEntity(std::string entityName) {
    FetchRequest request;
    request.entityName_ = std::move(entityName);
    return request;
}

// Replaces any predicate given before; it does not combine with it.
FetchRequest& FetchRequest::where(Predicate predicate) {
    predicate_ = std::move(predicate);
    return *this;
}

FetchRequest& FetchRequest::sortedBy(std::string keyPath, Order order, ValueComparator comparator) {
    // Wraps the key path, order and comparator into a SortDescriptor with an empty last member, so
    // both overloads append the same way.
    return sortedBy(SortDescriptor{std::move(keyPath), order, std::move(comparator), {}});
}

FetchRequest& FetchRequest::sortedBy(SortDescriptor descriptor) {
    sortDescriptors_.push_back(std::move(descriptor));
    return *this;
}

FetchRequest& FetchRequest::limit(std::size_t count) {
    limit_ = count;
    return *this;
}

FetchRequest& FetchRequest::offset(std::size_t count) {
    offset_ = count;
    return *this;
}

FetchRequest& FetchRequest::batchSize(std::size_t count) {
    // Counts above maxBatchSize are clamped: batchSize(800) stores 500, while 0 stays 0 (no
    // batches).
    batchSize_ = std::min(count, maxBatchSize);
    return *this;
}

FetchRequest& FetchRequest::propertiesToFetch(std::vector<std::string> keys) {
    properties_ = std::move(keys);
    return *this;
}

} // namespace platform::store
