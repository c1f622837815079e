#pragma once

#include "platform/base/Value.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {

class Entity;
class FetchRequest;
class ManagedObject;
class Model;
struct Attribute;
struct Relationship;

// A predicate and an order checked against one entity and made ready to run both ways
// (inside platform/store only): as SQL pieces with their bound values, and as an
// evaluator and comparator over objects in memory. Both follow the rules of Predicate.h,
// which is what makes a fetch's SQL rows and a context's pending objects agree.
//
// SQL form: the fetched entity's table is t0; each distinct chain of to-one relationships
// a key path walks is one LEFT JOIN (t1, t2, ...), so a nil link gives nil, as in memory.
class FetchPlan {
public:
    static std::unique_ptr<FetchPlan> make(const Entity& entity, const Predicate& predicate,
                                           const std::vector<SortDescriptor>& sorts,
                                           ErrorInfo* error);
    // The plan of a request of `model` (with its order when `withOrder`); null with *error
    // for an unknown entity too.
    static std::unique_ptr<FetchPlan> forRequest(const Model& model, const FetchRequest& request,
                                                 bool withOrder, ErrorInfo* error);

    const Entity& entity() const { return entity_; }
    const std::string& joins() const { return joins_; }
    // Empty when the predicate is always true.
    const std::string& where() const { return where_; }
    // Ends with t0.Z_PK, so ties never depend on chance. Just t0.Z_PK when the order is
    // one that only memory knows (sortsInMemory()).
    const std::string& orderBy() const { return orderBy_; }
    // Whether a sort key has a comparator, is "self" or a length: the rows come in any
    // order and compare() puts them in theirs.
    bool sortsInMemory() const { return sortsInMemory_; }
    const std::vector<Value>& parameters() const { return parameters_; }
    // For a request with a batch size: the value slots its fetch reads with the row ids
    // (propertiesToFetch), shared by the faults it makes; null otherwise.
    const std::shared_ptr<const std::vector<int>>& fetchedSlots() const { return fetchedSlots_; }
    bool hasPredicate() const { return !where_.empty(); }

    bool matches(ManagedObject& object) const;
    // Negative, zero or positive as `a` sorts before, with or after `b`; zero only for the
    // same object. With `storedA` (the value slots of a's stored row), a's own keys are
    // read from those values, not from `a` (which stays a fault).
    int compare(ManagedObject& a, ManagedObject& b,
                const std::vector<Value>* storedA = nullptr) const;
    // Whether a sort key reads the property `name` of the fetched entity (directly or as
    // the first link of a key path; "self" may read any): a change to it may move the object.
    bool sortsBy(const std::string& name) const;

    // The value of a resolved key path in memory: nil through a nil to-one; a to-one as its
    // row id; @count as an integer; a string's length in UTF-16 units.
    struct Key {
        std::vector<const Relationship*> hops;
        const Attribute* attribute = nullptr;
        const Relationship* relationship = nullptr;
        bool count = false;
        bool length = false;
    };

private:
    explicit FetchPlan(const Entity& entity) : entity_(entity) {}
    class Builder;

    const Entity& entity_;
    std::string joins_, where_, orderBy_;
    std::vector<Value> parameters_;
    std::shared_ptr<const std::vector<int>> fetchedSlots_;
    std::shared_ptr<const Predicate::Node> predicate_;
    std::map<const Expression::Node*, Key> keys_;
    struct SortKey {
        Key key;
        bool descending = false;
        bool self = false;
        ValueComparator comparator;
        ObjectComparator objectComparator;
    };
    std::vector<SortKey> sortKeys_;
    bool sortsInMemory_ = false;

    Value evaluate(const Expression::Node& node, ManagedObject& object) const;
    bool evaluate(const Predicate::Node& node, ManagedObject& object) const;
    static Value read(const Key& key, ManagedObject& object,
                      const std::vector<Value>* stored = nullptr);
};

// The order of stored values that SQLite uses and that FetchPlan follows in memory:
// nil, then numbers (by value; booleans 0/1, dates as seconds since 1970), then strings
// (bytewise), then data (bytewise).
int compareValues(const Value& a, const Value& b);

} // namespace platform::store
