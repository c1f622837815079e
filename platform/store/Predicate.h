#pragma once

#include "platform/store/Expression.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::store {

// A condition on the objects of an entity, built in C++ as a tree (there is no format
// string to parse):
//
//     Predicate live = key("trashDate").isNil();
//     Predicate same = key("itemsWrapper.crc64") == crc64 && live;
//     Predicate either = key("shortcut") == "a" || !(key("useCount") > 3);
//
// A fetch compiles the tree to SQL with every constant bound as a parameter, and the same
// tree is evaluated in memory for the objects a context has changed but not saved (and by
// fetched-results controllers). The two always agree; the rules that make them agree:
//   - nil: `== nil` / `!= nil` test for a value; `==` and `!=` treat nil as a value that
//     equals only nil; an ordering (<, >, <=, >=) with nil on either side is false; a key
//     path through a nil to-one is nil. So !(x > 3) is true for a nil x.
//   - numbers of every kind (integers, booleans, reals, dates as seconds since 1970)
//     compare by numeric value; strings compare bytewise (UTF-8); data bytewise.
//   - contains() folds both sides as TextFolding.h says.
class Predicate {
public:
    struct Node;

    // The predicate every object satisfies (also what a request without one uses).
    Predicate();
    // A predicate over a tree made by hand; the operators and Expression build these.
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

    bool isTrue() const;
    // A readable form for logs and test failures: (trashDate == nil AND useCount > 3).
    std::string description() const;
    static std::string description(const Node& node);

    const std::shared_ptr<const Node>& node() const { return node_; }

private:
    std::shared_ptr<const Node> node_;
};

struct Predicate::Node {
    enum class Kind {
        always,
        equal,
        notEqual,
        less,
        greater,
        lessOrEqual,
        greaterOrEqual,
        contains,
        conjunction,
        disjunction,
        negation
    };
    Kind kind;
    std::shared_ptr<const Expression::Node> left, right; // comparisons, contains (left)
    std::string needle;                                  // contains
    StringOptions options = StringOptions::none;         // contains
    std::vector<std::shared_ptr<const Node>> children;   // and, or, not
};

} // namespace platform::store
