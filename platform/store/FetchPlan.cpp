/*
 * Turns a Predicate and sort descriptors into SQL pieces for one entity: a WHERE clause, LEFT
 * JOINs, an ORDER BY and the bound parameters, in the order their '?' marks appear. It also keeps
 * an in-memory evaluator for objects not yet saved, built to agree with that SQL. Builder walks
 * the predicate tree and resolves each key path into a Key (to-one hops plus an attribute or
 * relationship). It stores each Key in keys_ under the address of its expression node, so
 * evaluate() and read() reuse the same resolution later. compareValues() orders values the way
 * SQLite orders storage classes, so memory and SQL sort alike.
 */
#include "platform/store/FetchPlan.h"

#include "platform/base/ErrorInfo.h"
#include "platform/store/Entity.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Store.h"
#include "platform/store/TextFolding.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform::store {

namespace {

using ExprNode = Expression::Node;
using PredNode = Predicate::Node;

// The kinds of value an expression yields, for checking comparisons before they run: SQL
// and memory would otherwise disagree on a string compared with a number.
enum class Kind { any, numeric, text, blob, object };

// SQLite's order of storage classes: NULL, then numbers (booleans and dates among them), then
// text, then blobs; values of different classes compare by it, as they do in SQL.
int valueClass(const Value& value) {
    switch (value.type()) {
    case Value::Type::null:
        return 0;
    case Value::Type::boolean:
    case Value::Type::integer:
    case Value::Type::real:
    case Value::Type::date:
        return 1;
    case Value::Type::string:
        return 2;
    default:
        return 3;
    }
}

// Integers and booleans compare exactly, without a trip through floating point.
bool isInteger(const Value& value) {
    // SQLite stores booleans as integers, so true equals 1 here too.
    return value.isInteger() || value.isBool();
}

std::int64_t integerOf(const Value& value) {
    return value.isBool() ? (value.asBool() ? 1 : 0) : value.asInteger();
}

// Any numeric value on one scale: a date as its seconds since 1970, as the store keeps it.
long double numberOf(const Value& value) {
    // Mixed numbers compare on this scale: integer 2 against real 2.5 gives 2 < 2.5, so the result
    // is -1.
    if (value.isDouble()) return value.asDouble();
    if (value.isDate()) return value.asDate().secondsSince1970();
    return static_cast<long double>(integerOf(value));
}

// sign() uses only <, so it works for any ordered type, and it returns -1, 0 or 1.
template <class T> int sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Text and blobs compare byte for byte, the shorter first on a common prefix (SQLite's
// BINARY collation).
int compareBytes(std::string_view a, std::string_view b) {
    // "ab" against "abc": memcmp over 2 bytes gives 0, then size 2 < 3, so the result is -1.
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c ? (c < 0 ? -1 : 1) : sign(a.size(), b.size());
}

// Names in the SQL go in double quotes, so that a model's name may be an SQL keyword.
std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The same folding on both sides of contains(): the needle folded here, stored text by
// the store's tovrelle_fold() and unsaved text in evaluate().
std::string folded(const std::string& text, StringOptions options) {
    return foldText(text, hasOption(options, StringOptions::caseInsensitive),
                    hasOption(options, StringOptions::diacriticInsensitive));
}

} // namespace

int compareValues(const Value& a, const Value& b) {
    // Values of different classes order by class alone: nil before any number, any number before
    // any string. Two nils compare equal, which is what IS does.
    int ca = valueClass(a), cb = valueClass(b);
    if (ca != cb) return sign(ca, cb);
    switch (ca) {
    case 0:
        return 0;
    case 1:
        if (isInteger(a) && isInteger(b)) return sign(integerOf(a), integerOf(b));
        return sign(numberOf(a), numberOf(b));
    case 2:
        return compareBytes(a.asString(), b.asString());
    default:
        return compareBytes(a.asData().view(), b.asData().view());
    }
}

class FetchPlan::Builder {
public:
    // The builder writes straight into the plan's parameters_, joins_, orderBy_, keys_ and
    // sortKeys_.
    Builder(FetchPlan& plan, ErrorInfo* error) : plan_(plan), error_(error) {}

    bool predicate(const PredNode& node, std::string& sql) {
        switch (node.kind) {
        case PredNode::Kind::always:
            sql = "1";
            return true;
        case PredNode::Kind::conjunction:
        case PredNode::Kind::disjunction: {
            // The children are joined in order: three children of a conjunction give "(a AND b AND
            // c)".
            sql = "(";
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                std::string part;
                if (!predicate(*node.children[i], part)) return false;
                sql +=
                    (i ? (node.kind == PredNode::Kind::conjunction ? " AND " : " OR ") : "") + part;
            }
            sql += ")";
            return true;
        }
        case PredNode::Kind::negation: {
            std::string part;
            // negations_ counts the NOTs around the part being built, so ordering() knows to add
            // COALESCE. It is restored before the result is checked.
            negations_++;
            const bool built = predicate(*node.children[0], part);
            negations_--;
            if (!built) return false;
            sql = "(NOT " + part + ")";
            return true;
        }
        case PredNode::Kind::contains: {
            std::string left;
            Kind kind;
            if (!expression(*node.left, left, kind)) return false;
            if (kind != Kind::text && kind != Kind::any)
                return fail("contains needs a string: " + describe(node));
            // The options go into the SQL as a literal, so stored text is folded exactly as the
            // needle was. COALESCE makes a NULL result false, as evaluate() does for a non-string.
            sql = "COALESCE(tovrelle_contains(tovrelle_fold(" + left + ", " +
                  std::to_string(unsigned(node.options)) + "), ?), 0)";
            // The folded needle is bound after any parameters from the left side, matching the
            // order of the '?' marks.
            plan_.parameters_.push_back(Value(folded(node.needle, node.options)));
            return true;
        }
        default:
            return comparison(node, sql);
        }
    }

    bool sort(const SortDescriptor& descriptor) {
        SortKey sortKey;
        sortKey.descending = descriptor.order == Order::descending;
        sortKey.comparator = descriptor.comparator;
        sortKey.objectComparator = descriptor.objectComparator;
        // Sorting by "self", by ".length" or with a comparator can only run in memory. Only plain
        // columns reach ORDER BY, and make() drops even those when any key sorts in memory.
        if (descriptor.keyPath == "self") {
            if (!descriptor.objectComparator)
                return fail("sorting by self needs an object comparator");
            sortKey.self = true;
        } else {
            if (!resolveSortKey(descriptor.keyPath, sortKey.key)) return false;
            // A descending sort on "list.name" adds t1."name" DESC, plus the LEFT JOIN that
            // defines t1.
            if (!sortKey.key.length && !descriptor.comparator)
                plan_.orderBy_ += column(sortKey.key) + (sortKey.descending ? " DESC, " : ", ");
        }
        plan_.sortsInMemory_ =
            plan_.sortsInMemory_ || sortKey.self || sortKey.key.length || descriptor.comparator;
        plan_.sortKeys_.push_back(std::move(sortKey));
        return true;
    }

private:
    bool comparison(const PredNode& node, std::string& sql) {
        std::string left, right;
        Kind leftKind, rightKind;
        if (!expression(*node.left, left, leftKind) || !expression(*node.right, right, rightKind))
            return false;
        // Kind::any, a nil constant, pairs with every kind. key("name") == 3 fails here as text
        // against numeric.
        if (leftKind != rightKind && leftKind != Kind::any && rightKind != Kind::any)
            return fail("the two sides cannot be compared: " + describe(node));
        bool isOrdering =
            node.kind != PredNode::Kind::equal && node.kind != PredNode::Kind::notEqual;
        if (isOrdering && (leftKind == Kind::object || rightKind == Kind::object))
            return fail("objects are only compared for equality: " + describe(node));
        // IS / IS NOT treat NULL as a value, as the in-memory evaluator does. An ordering
        // with NULL is NULL in SQL and false in memory. Under AND and OR alone the two pick
        // the same rows (a row is picked only when its WHERE is true, and NULL there acts as
        // false), so the plain comparison stays, which SQLite can answer from an index.
        // Under a NOT they differ: COALESCE makes the NULL false there.
        switch (node.kind) {
        case PredNode::Kind::equal:
            // IS makes nil == nil true and nil == 3 false, as compareValues() does.
            sql = "(" + left + " IS " + right + ")";
            return true;
        case PredNode::Kind::notEqual:
            sql = "(" + left + " IS NOT " + right + ")";
            return true;
        case PredNode::Kind::less:
            sql = ordering(left, " < ", right);
            return true;
        case PredNode::Kind::greater:
            sql = ordering(left, " > ", right);
            return true;
        case PredNode::Kind::lessOrEqual:
            sql = ordering(left, " <= ", right);
            return true;
        default:
            sql = ordering(left, " >= ", right);
            return true;
        }
    }

    std::string ordering(const std::string& left, const char* op, const std::string& right) const {
        // Under a NOT, key("a") < 5 becomes COALESCE(t0."a" < ?, 0), so NOT of it is true for a
        // nil a, as !evaluate() gives.
        if (negations_ == 0) return "(" + left + op + right + ")";
        return "COALESCE(" + left + op + right + ", 0)";
    }

    bool expression(const ExprNode& node, std::string& sql, Kind& kind) {
        switch (node.kind) {
        case ExprNode::Kind::constant:
            // SQLite binds NaN as NULL, and in memory it would equal every number.
            if ((node.constant.isDouble() && std::isnan(node.constant.asDouble())) ||
                (node.constant.isDate() && std::isnan(node.constant.asDate().secondsSince1970())))
                return fail("NaN is no constant");
            switch (valueClass(node.constant)) {
            case 0:
                kind = Kind::any;
                break;
            case 1:
                kind = Kind::numeric;
                break;
            case 2:
                kind = Kind::text;
                break;
            default:
                if (!node.constant.isData()) return fail("an array or dictionary is no constant");
                kind = Kind::blob;
            }
            // Every constant becomes a bound '?' parameter, pushed in the order the SQL is
            // written.
            sql = "?";
            plan_.parameters_.push_back(node.constant);
            return true;
        case ExprNode::Kind::objectConstant:
            kind = Kind::object;
            sql = "?";
            // For an object, the bound value is its row id, which compares with the to-one's
            // column.
            plan_.parameters_.push_back(node.constant);
            return true;
        case ExprNode::Kind::bitAnd: {
            std::string left, right;
            if (!integerOperand(*node.left, left) || !integerOperand(*node.right, right))
                return false;
            sql = "(" + left + " & " + right + ")";
            kind = Kind::numeric;
            return true;
        }
        case ExprNode::Kind::count:
        case ExprNode::Kind::keyPath: {
            Key key;
            if (!resolve(node.keyPath, key)) return false;
            // count() must end in a to-many and a plain key must not. key("entries") == 1 and
            // key("name").count() both fail here.
            key.count = node.kind == ExprNode::Kind::count;
            if (key.count != (key.relationship && key.relationship->toMany))
                return fail(node.keyPath + (key.count ? " is no to-many, so it has no @count"
                                                      : " is a to-many: compare its count()"));
            if (key.count) {
                const Relationship& toMany = *key.relationship;
                // This correlated subquery counts the destination rows whose inverse column holds
                // the primary key of the row at the end of the hops. On the root entity that row
                // is t0.
                sql = "(SELECT COUNT(*) FROM " + quoted(toMany.destination->name()) + " WHERE " +
                      quoted(toMany.inverseName) + " = " + alias(key.hops) + ".Z_PK)";
                kind = Kind::numeric;
            } else {
                sql = column(key);
                // A to-one yields an object, a numeric attribute a number, a string attribute
                // text, and any other attribute a blob.
                kind = key.relationship                               ? Kind::object
                       : key.attribute->isNumeric()                   ? Kind::numeric
                       : key.attribute->type == AttributeType::string ? Kind::text
                                                                      : Kind::blob;
            }
            // keys_ is keyed by node address, so evaluate() finds this resolution again for the
            // same node.
            plan_.keys_[&node] = key;
            return true;
        }
        }
        return false;
    }

    // `&` reads integers only: SQLite would silently turn a real or a string into one.
    bool integerOperand(const ExprNode& node, std::string& sql) {
        Kind kind;
        if (!expression(node, sql, kind)) return false;
        bool integral = false;
        if (node.kind == ExprNode::Kind::constant)
            integral = isInteger(node.constant);
        else if (node.kind == ExprNode::Kind::keyPath) {
            // expression() has just stored this node's key. A to-one has no attribute here, so it
            // counts as not integral.
            const Attribute* attribute = plan_.keys_[&node].attribute;
            integral = attribute && (attribute->type == AttributeType::integer ||
                                     attribute->type == AttributeType::unsignedInteger ||
                                     attribute->type == AttributeType::boolean);
        } else
            integral = true; // @count and nested &
        return integral || fail("& needs integers");
    }

    bool resolve(const std::string& path, Key& key) {
        // Every name before the last must be a to-one. The last may be an attribute or any
        // relationship, and the caller decides whether a to-many fits. "list.name" hops through
        // list and then looks up name in list's destination.
        const Entity* entity = &plan_.entity_;
        std::size_t start = 0;
        while (true) {
            std::size_t dot = path.find('.', start);
            std::string name = path.substr(start, dot == std::string::npos ? dot : dot - start);
            if (dot == std::string::npos) {
                key.attribute = entity->attributeNamed(name);
                // An attribute takes precedence over a relationship of the same name.
                key.relationship = key.attribute ? nullptr : entity->relationshipNamed(name);
                return key.attribute || key.relationship ||
                       fail("no key \"" + name + "\" in " + entity->name() + " (" + path + ")");
            }
            const Relationship* hop = entity->relationshipNamed(name);
            if (!hop || hop->toMany)
                return fail("\"" + name + "\" of " + path + " is no to-one relationship");
            key.hops.push_back(hop);
            entity = hop->destination;
            start = dot + 1;
        }
    }

    // An attribute, or "<string attribute>.length".
    bool resolveSortKey(const std::string& path, Key& key) {
        constexpr std::string_view suffix = ".length";
        if (path.ends_with(suffix)) {
            // error_ is cleared so the trial resolution of the prefix sets no error. If the trial
            // fails, the full path is resolved below and reports its own error.
            ErrorInfo* error = std::exchange(error_, nullptr);
            bool found = resolve(path.substr(0, path.size() - suffix.size()), key);
            error_ = error;
            if (found && key.attribute && key.attribute->type == AttributeType::string) {
                key.length = true;
                return true;
            }
            // The failed trial may have pushed hops, so the key is reset before the retry.
            key = {};
        }
        if (!resolve(path, key)) return false;
        return key.attribute || fail("sort key " + path + " is not an attribute");
    }

    std::string alias(const std::vector<const Relationship*>& hops) {
        // t0 is the fetched entity. Each distinct chain of hops gets one alias, t1, t2 and so on,
        // in order of first use, and one LEFT JOIN, so two keys through "list" share t1.
        // "list.owner" joins t1 ON t1.Z_PK = t0."list", then t2 ON t2.Z_PK = t1."owner". LEFT JOIN
        // keeps rows whose to-one is nil, with NULL columns.
        std::string name = "t0";
        std::string chain;
        for (const Relationship* hop : hops) {
            chain += "." + hop->name;
            auto [found, added] =
                aliases_.try_emplace(chain, "t" + std::to_string(aliases_.size() + 1));
            if (added)
                plan_.joins_ += " LEFT JOIN " + quoted(hop->destination->name()) + " " +
                                found->second + " ON " + found->second + ".Z_PK = " + name + "." +
                                quoted(hop->name);
            name = found->second;
        }
        return name;
    }

    std::string column(const Key& key) {
        return alias(key.hops) + "." +
               quoted(key.attribute ? key.attribute->name : key.relationship->name);
    }

    static std::string describe(const PredNode& node) { return Predicate::description(node); }

    // fail() returns false, so callers can write return fail(...) or ... || fail(...).
    bool fail(const std::string& description) {
        ErrorInfo::set(error_, storeErrorDomain, std::int64_t(StoreError::invalidFetch),
                       "The fetch cannot run: " + description);
        return false;
    }

    FetchPlan& plan_;
    ErrorInfo* error_;
    std::map<std::string, std::string> aliases_;
    // The NOTs around the part being built.
    int negations_ = 0;
};

std::unique_ptr<FetchPlan> FetchPlan::make(const Entity& entity, const Predicate& predicate,
                                           const std::vector<SortDescriptor>& sorts,
                                           ErrorInfo* error) {
    std::unique_ptr<FetchPlan> plan(new FetchPlan(entity));
    // The plan holds the predicate's nodes, which keeps the addresses used as keys_ keys valid.
    plan->predicate_ = predicate.node();
    Builder builder(*plan, error);
    // A true predicate leaves where_ empty.
    if (!predicate.isTrue() && !builder.predicate(*predicate.node(), plan->where_)) return nullptr;
    for (const SortDescriptor& sort : sorts)
        if (!builder.sort(sort)) return nullptr;
    if (plan->sortsInMemory_) plan->orderBy_.clear();
    // t0.Z_PK always comes last: it breaks ties the way compare() does for stored rows.
    plan->orderBy_ += "t0.Z_PK";
    return plan;
}

std::unique_ptr<FetchPlan> FetchPlan::forRequest(const Model& model, const FetchRequest& request,
                                                 bool withOrder, ErrorInfo* error) {
    const Entity* entity = model.entityNamed(request.entityName());
    if (!entity) {
        ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::invalidFetch),
                       "The fetch cannot run: no entity \"" + request.entityName() + "\"");
        return nullptr;
    }
    auto plan = make(*entity, request.predicate(),
                     withOrder ? request.sortDescriptors() : std::vector<SortDescriptor>(), error);
    // fetchedSlots_ is built only for a request with a batch size.
    if (!plan || !request.fetchBatchSize()) return plan;
    auto slots = std::make_shared<std::vector<int>>();
    // Each fetched property becomes a value slot, without duplicates, in first-seen order. A
    // to-many has no value slot, so it is rejected.
    for (const std::string& name : request.fetchedProperties()) {
        const Relationship* relationship = entity->relationshipNamed(name);
        const Attribute* attribute = entity->attributeNamed(name);
        if (!attribute && !(relationship && !relationship->toMany)) {
            ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::invalidFetch),
                           "The fetch cannot run: \"" + name + "\" is no attribute or to-one of " +
                               entity->name());
            return nullptr;
        }
        const int slot = attribute ? attribute->slot : relationship->slot;
        if (std::find(slots->begin(), slots->end(), slot) == slots->end()) slots->push_back(slot);
    }
    plan->fetchedSlots_ = std::move(slots);
    return plan;
}

bool FetchPlan::matches(ManagedObject& object) const {
    return evaluate(*predicate_, object);
}

int FetchPlan::compare(ManagedObject& a, ManagedObject& b,
                       const std::vector<Value>* storedA) const {
    // storedA, when given, holds a's stored values by slot and serves only keys without hops. b is
    // always read from the object.
    for (const SortKey& sortKey : sortKeys_) {
        int order = sortKey.self ? sortKey.objectComparator(a, b)
                    : sortKey.comparator
                        ? sortKey.comparator(read(sortKey.key, a, storedA), read(sortKey.key, b))
                        : compareValues(read(sortKey.key, a, storedA), read(sortKey.key, b));
        // For an ascending key, a before b gives -1. A descending key flips it to 1.
        if (order) return sortKey.descending == (order < 0) ? 1 : -1;
    }
    // Stored rows in row order, then unsaved objects in the order they were made
    // (temporary rows count down from -1).
    std::int64_t ra = a.objectID().row(), rb = b.objectID().row();
    // Unsaved objects come after stored ones. Between rows -1 and -2, sign(-2, -1) = -1 puts -1,
    // the earlier made, first.
    if ((ra < 0) != (rb < 0)) return ra < 0 ? 1 : -1;
    return ra < 0 ? sign(rb, ra) : sign(ra, rb);
}

// True when any key sorts by self or starts with this name, either as its first hop or as its only
// attribute.
bool FetchPlan::sortsBy(const std::string& name) const {
    for (const SortKey& sortKey : sortKeys_) {
        if (sortKey.self) return true;
        const Key& key = sortKey.key;
        const std::string& first = key.hops.empty() ? key.attribute->name : key.hops[0]->name;
        if (first == name) return true;
    }
    return false;
}

Value FetchPlan::read(const Key& key, ManagedObject& object, const std::vector<Value>* stored) {
    // The stored values serve only direct keys, indexed by slot.
    if (stored && key.hops.empty() && !key.count) {
        const int slot = key.attribute ? key.attribute->slot : key.relationship->slot;
        const Value& value = (*stored)[std::size_t(slot)];
        if (!key.length) return value;
        // The length counts UTF-16 code units, and a non-string gives nil.
        return value.isString() ? Value(std::int64_t(utf16Length(value.asString()))) : Value();
    }
    // A nil to-one ends the walk with nil, as a LEFT JOIN gives NULL.
    std::shared_ptr<ManagedObject> holder; // keeps each object of the walk alive
    ManagedObject* current = &object;
    for (const Relationship* hop : key.hops) {
        holder = current->relatedObject(*hop);
        if (!holder) return {};
        current = holder.get();
    }
    if (key.length) {
        Value text = current->slotValue(key.attribute->slot);
        return text.isString() ? Value(std::int64_t(utf16Length(text.asString()))) : Value();
    }
    if (key.attribute) return current->slotValue(key.attribute->slot);
    if (key.count) return Value(static_cast<std::int64_t>(current->memberCount(*key.relationship)));
    return current->slotValue(key.relationship->slot);
}

Value FetchPlan::evaluate(const ExprNode& node, ManagedObject& object) const {
    switch (node.kind) {
    case ExprNode::Kind::constant:
    case ExprNode::Kind::objectConstant:
        return node.constant;
    case ExprNode::Kind::bitAnd: {
        Value left = evaluate(*node.left, object), right = evaluate(*node.right, object);
        // A nil operand gives nil, as SQL's NULL & x does.
        if (left.isNull() || right.isNull()) return {};
        return Value(integerOf(left) & integerOf(right));
    }
    default:
        // at() throws when the node was not resolved by this plan's builder.
        return read(keys_.at(&node), object);
    }
}

bool FetchPlan::evaluate(const PredNode& node, ManagedObject& object) const {
    switch (node.kind) {
    case PredNode::Kind::always:
        return true;
    case PredNode::Kind::conjunction:
        for (const auto& child : node.children)
            if (!evaluate(*child, object)) return false;
        return true;
    case PredNode::Kind::disjunction:
        for (const auto& child : node.children)
            if (evaluate(*child, object)) return true;
        return false;
    case PredNode::Kind::negation:
        return !evaluate(*node.children[0], object);
    case PredNode::Kind::contains: {
        Value text = evaluate(*node.left, object);
        // A non-string never contains anything, matching COALESCE(..., 0) in the SQL.
        if (!text.isString()) return false;
        return folded(text.asString(), node.options).find(folded(node.needle, node.options)) !=
               std::string::npos;
    }
    default:
        break;
    }
    Value left = evaluate(*node.left, object), right = evaluate(*node.right, object);
    switch (node.kind) {
    case PredNode::Kind::equal:
        // Equality goes through compareValues(), so nil == nil is true and nil == 3 is false, as
        // with IS.
        return compareValues(left, right) == 0;
    case PredNode::Kind::notEqual:
        return compareValues(left, right) != 0;
    default:
        break;
    }
    // An ordering with nil is false. Since negation returns !evaluate(), NOT (nil < 5) is true, as
    // under the SQL's COALESCE.
    if (left.isNull() || right.isNull()) return false;
    int order = compareValues(left, right);
    switch (node.kind) {
    case PredNode::Kind::less:
        return order < 0;
    case PredNode::Kind::greater:
        return order > 0;
    case PredNode::Kind::lessOrEqual:
        return order <= 0;
    default:
        return order >= 0;
    }
}

} // namespace platform::store
