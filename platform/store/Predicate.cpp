/*
 * Builds immutable query trees and renders them as text. An Expression wraps a shared const node:
 * a key path, a constant, an object id, a key path's @count, or the bit-and of two expressions.
 * Comparison operators and contains() wrap expressions in a predicate node, and &&, || and !
 * combine predicates. New nodes point to the existing nodes of their operands rather than copying
 * them, so one subtree can appear in many predicates. A default Predicate is the always-true node,
 * which && drops, and description() renders any tree recursively.
 */
#include "platform/store/Predicate.h"

namespace platform::store {

namespace {

using ExprNode = Expression::Node;
using PredNode = Predicate::Node;

std::shared_ptr<const PredNode> makeNode(PredNode node) {
    return std::make_shared<const PredNode>(std::move(node));
}

std::string describe(const ExprNode& node) {
    switch (node.kind) {
    case ExprNode::Kind::keyPath:
        return node.keyPath;
    case ExprNode::Kind::constant:
        // A null constant prints as nil rather than as its value's own description.
        return node.constant.isNull() ? "nil" : node.constant.description();
    case ExprNode::Kind::objectConstant:
        // An object constant prints as its id's URI, which is empty for the null id.
        return node.object.uriRepresentation();
    case ExprNode::Kind::count:
        // The count node keeps only the key path string, so it prints as "path.@count".
        return node.keyPath + ".@count";
    case ExprNode::Kind::bitAnd:
        return "(" + describe(*node.left) + " & " + describe(*node.right) + ")";
    }
    return {};
}

const char* operatorText(PredNode::Kind kind) {
    switch (kind) {
    case PredNode::Kind::equal:
        return " == ";
    case PredNode::Kind::notEqual:
        return " != ";
    case PredNode::Kind::less:
        return " < ";
    case PredNode::Kind::greater:
        return " > ";
    case PredNode::Kind::lessOrEqual:
        return " <= ";
    case PredNode::Kind::greaterOrEqual:
        return " >= ";
    // Kinds with no infix operator print as " ? ".
    default:
        return " ? ";
    }
}

std::string describe(const PredNode& node) {
    switch (node.kind) {
    case PredNode::Kind::always:
        return "TRUEPREDICATE";
    case PredNode::Kind::contains:
        // The brackets appear only when some option is set: case-insensitive alone gives
        // `CONTAINS[c] "x"`, both options give `[cd]`.
        return describe(*node.left) + " CONTAINS" +
               (node.options != StringOptions::none
                    ? std::string("[") +
                          (hasOption(node.options, StringOptions::caseInsensitive) ? "c" : "") +
                          (hasOption(node.options, StringOptions::diacriticInsensitive) ? "d"
                                                                                        : "") +
                          "]"
                    : "") +
               " " + Value(node.needle).description();
    case PredNode::Kind::conjunction:
    case PredNode::Kind::disjunction: {
        std::string text = "(";
        // A separator goes before every child but the first, so a conjunction of a and b prints as
        // "(a AND b)".
        for (std::size_t i = 0; i < node.children.size(); ++i)
            text += (i ? (node.kind == PredNode::Kind::conjunction ? " AND " : " OR ") : "") +
                    describe(*node.children[i]);
        return text + ")";
    }
    case PredNode::Kind::negation:
        // A negation has one child, the first.
        return "NOT " + describe(*node.children[0]);
    default:
        return describe(*node.left) + operatorText(node.kind) + describe(*node.right);
    }
}

Predicate compare(PredNode::Kind kind, const Expression& a, const Expression& b);

} // namespace

// The bits are converted to int64, so from C++20 on values past INT64_MAX wrap to negatives: all
// 64 bits set become -1.
Expression::Expression(std::uint64_t bits)
    : Expression(constant(Value(static_cast<std::int64_t>(bits)))) {}

// The node holds the id's row as its value as well as the id itself.
Expression::Expression(const ObjectID& object)
    : node_(std::make_shared<const Node>(
          Node{Node::Kind::objectConstant, {}, Value(object.row()), object, {}, {}})) {}

Expression Expression::keyPath(std::string path) {
    return Expression(
        std::make_shared<const Node>(Node{Node::Kind::keyPath, std::move(path), {}, {}, {}, {}}));
}

Expression Expression::constant(Value value) {
    return Expression(
        std::make_shared<const Node>(Node{Node::Kind::constant, {}, std::move(value), {}, {}, {}}));
}

Expression Expression::count() const {
    return Expression(
        std::make_shared<const Node>(Node{Node::Kind::count, node_->keyPath, {}, {}, {}, {}}));
}

Expression Expression::bitAnd(const Expression& mask) const {
    return Expression(
        std::make_shared<const Node>(Node{Node::Kind::bitAnd, {}, {}, {}, node_, mask.node_}));
}

Predicate Expression::isNil() const {
    // Compares against a constant null Value, which prints as "== nil".
    return *this == Expression(Value());
}
Predicate Expression::isNotNil() const {
    return *this != Expression(Value());
}

Predicate Expression::contains(const std::string& needle, StringOptions options) const {
    return Predicate(makeNode(PredNode{PredNode::Kind::contains, node_, {}, needle, options, {}}));
}

namespace {
Predicate compare(PredNode::Kind kind, const Expression& a, const Expression& b) {
    return Predicate(makeNode(PredNode{kind, a.node(), b.node(), {}, {}, {}}));
}
} // namespace

Predicate operator==(const Expression& a, const Expression& b) {
    return compare(PredNode::Kind::equal, a, b);
}
Predicate operator!=(const Expression& a, const Expression& b) {
    return compare(PredNode::Kind::notEqual, a, b);
}
Predicate operator<(const Expression& a, const Expression& b) {
    return compare(PredNode::Kind::less, a, b);
}
Predicate operator>(const Expression& a, const Expression& b) {
    return compare(PredNode::Kind::greater, a, b);
}
Predicate operator<=(const Expression& a, const Expression& b) {
    return compare(PredNode::Kind::lessOrEqual, a, b);
}
Predicate operator>=(const Expression& a, const Expression& b) {
    return compare(PredNode::Kind::greaterOrEqual, a, b);
}

// The always kind, reported by isTrue() and printed as TRUEPREDICATE.
Predicate::Predicate() : node_(makeNode(PredNode{Node::Kind::always, {}, {}, {}, {}, {}})) {}

bool Predicate::isTrue() const {
    return node_->kind == Node::Kind::always;
}

Predicate operator&&(const Predicate& a, const Predicate& b) {
    // The always-true predicate is the identity for AND, so the other operand comes back unchanged
    // and no node is made.
    if (a.isTrue()) return b;
    if (b.isTrue()) return a;
    return Predicate(
        makeNode(PredNode{PredNode::Kind::conjunction, {}, {}, {}, {}, {a.node_, b.node_}}));
}

Predicate operator||(const Predicate& a, const Predicate& b) {
    // Unlike &&, OR does not simplify: TRUE || p still builds a disjunction node.
    return Predicate(
        makeNode(PredNode{PredNode::Kind::disjunction, {}, {}, {}, {}, {a.node_, b.node_}}));
}

Predicate operator!(const Predicate& a) {
    return Predicate(makeNode(PredNode{PredNode::Kind::negation, {}, {}, {}, {}, {a.node_}}));
}

std::string Predicate::description() const {
    return describe(*node_);
}

// Renders any node, such as a child taken out of a tree, with the same rules as description().
std::string Predicate::description(const Node& node) {
    return describe(node);
}

} // namespace platform::store
