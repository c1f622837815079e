#pragma once

#include "platform/base/Value.h"
#include "platform/store/ObjectID.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::store {

class Predicate;

// Options of Expression::contains, combined with |: [c] and [d] of a predicate format.
enum class StringOptions : unsigned { none = 0, caseInsensitive = 1, diacriticInsensitive = 2 };

constexpr StringOptions operator|(StringOptions a, StringOptions b) {
    return StringOptions(unsigned(a) | unsigned(b));
}
constexpr bool hasOption(StringOptions options, StringOptions option) {
    return (unsigned(options) & unsigned(option)) != 0;
}

// One side of a comparison in a Predicate: a key path of the fetched object, a constant,
// the number of members of a to-many (`@count`), or the bitwise and of two integers.
//
//     key("itemsWrapper.crc64") == crc64          // uint64 constants keep their bits
//     key("kinds").bitAnd(mask) != 0
//     key("entries").count() > 0
//     key("name").contains("memo", {.caseInsensitive = true, .diacriticInsensitive = true})
//     key("list") == list->objectID()             // a to-one compared with an object
//
// Key paths follow to-one relationships ("list.name") and end in an attribute, a to-one
// (compared with objects or nil) or, under count(), a to-many. They are checked against
// the fetched entity when the request runs: an unknown key or a comparison of a string
// attribute with a number makes the fetch fail with an error instead of matching nothing.
class Expression {
public:
    struct Node;

    // Constants: anything a platform::Value holds, unsigned 64-bit integers (stored by
    // their bits, as unsigned attributes are), and object ids.
    template <class T>
    requires std::constructible_from<Value, T> Expression(T value)
        : Expression(constant(Value(std::move(value)))) {}
    Expression(std::uint64_t bits);
    Expression(const ObjectID& object);

    static Expression keyPath(std::string path);

    // `@count` of the to-many this key path names.
    Expression count() const;
    // The bitwise and of two integer expressions (nil when either side is nil).
    Expression bitAnd(const Expression& mask) const;

    Predicate isNil() const;
    Predicate isNotNil() const;
    // True when the string contains `needle`; never true for nil or a non-string. The
    // needle is plain text: '%', '_' and '\' in it match only themselves.
    Predicate contains(const std::string& needle,
                       StringOptions options = StringOptions::none) const;

    friend Predicate operator==(const Expression& a, const Expression& b);
    friend Predicate operator!=(const Expression& a, const Expression& b);
    friend Predicate operator<(const Expression& a, const Expression& b);
    friend Predicate operator>(const Expression& a, const Expression& b);
    friend Predicate operator<=(const Expression& a, const Expression& b);
    friend Predicate operator>=(const Expression& a, const Expression& b);

    const std::shared_ptr<const Node>& node() const { return node_; }

private:
    explicit Expression(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static Expression constant(Value value);

    std::shared_ptr<const Node> node_;
};

// The way to start a key-path expression: key("trashDate").isNil().
inline Expression key(std::string path) {
    return Expression::keyPath(std::move(path));
}

struct Expression::Node {
    enum class Kind { keyPath, constant, objectConstant, count, bitAnd };
    Kind kind;
    std::string keyPath;                     // keyPath, count
    Value constant;                          // constant; the row id for objectConstant
    ObjectID object;                         // objectConstant
    std::shared_ptr<const Node> left, right; // bitAnd
};

} // namespace platform::store
