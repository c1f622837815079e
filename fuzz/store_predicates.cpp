// Random predicates over random objects: a fetch (SQL for the saved rows, the in-memory
// evaluator for the context's unsaved changes) must answer exactly the live objects that
// Context::evaluate() accepts, and a predicate one refuses the other must refuse too.
// Saving must not change the answer or its order, and a fresh context reading the saved
// file must agree with the evaluator again.
//
// The input is read as: the saved objects, then unsaved changes, then a few predicates
// (each kept as bytes, so that it can be built again once saving has given new objects
// their permanent ids).

#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"
#include "platform/store/Store.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace platform::store;

using Objects = std::vector<std::shared_ptr<ManagedObject>>;

// Item is what is fetched; Tag is reached through a to-one, Part is counted.
std::shared_ptr<const Model> fuzzModel() {
    // The model is built once and then shared by every run, because a function-local static runs
    // its initializing lambda only on the first call.
    static const std::shared_ptr<const Model> model = [] {
        auto built = Model::create(1);
        // Item has one attribute of each type, plus a second integer "o" that is nil far more
        // often. Its to-one "tag" gives the key path "tag.name", and its to-many "parts" gives
        // counts.
        built->addEntity("Item")
            .attribute("i", AttributeType::integer)
            .attribute("u", AttributeType::unsignedInteger)
            .attribute("r", AttributeType::real)
            .attribute("s", AttributeType::string)
            .attribute("d", AttributeType::date)
            .attribute("o", AttributeType::integer)
            .attribute("f", AttributeType::boolean)
            .toOne("tag", "Tag", "items")
            .toMany("parts", "Part", "item");
        built->addEntity("Tag")
            .attribute("name", AttributeType::string)
            .toMany("items", "Item", "tag");
        built->addEntity("Part")
            .attribute("w", AttributeType::integer)
            .toOne("item", "Item", "parts");
        ErrorInfo error;
        // The model is fixed and no input bears on it, so a failure here would spoil every run: it
        // stops at once with the reason.
        if (!built->finalize(&error)) {
            std::fprintf(stderr, "%s\n", error.logText().c_str());
            std::abort();
        }
        return built;
    }();
    return model;
}

// Values come mostly from small pools, so that equal values, edges and the characters
// LIKE treats specially turn up often.
std::int64_t someInteger(FuzzedDataProvider& in) {
    // Half the time the value comes from the pool. 2^53 + 1 is the first integer a double can't
    // hold exactly, so comparing it against a real finds integer-to-real rounding.
    static constexpr std::int64_t pool[] = {0,
                                            1,
                                            -1,
                                            2,
                                            3,
                                            7,
                                            255,
                                            -256,
                                            std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max(),
                                            std::int64_t(1) << 53,
                                            (std::int64_t(1) << 53) + 1};
    return in.ConsumeBool() ? in.PickValueInArray(pool) : in.ConsumeIntegral<std::int64_t>();
}

// Stored in "u" through a cast to int64, so 2^63 is stored as INT64_MIN and ~0 as -1.
std::uint64_t someBits(FuzzedDataProvider& in) {
    static constexpr std::uint64_t pool[] = {
        0, 1, 2, 3, 0xFF, std::uint64_t(1) << 63, (std::uint64_t(1) << 63) + 1, ~std::uint64_t(0)};
    return in.ConsumeBool() ? in.PickValueInArray(pool) : in.ConsumeIntegral<std::uint64_t>();
}

// The raw-bits case reaches any double, including NaNs with payloads and subnormals. The integer
// case can round, as 2^53 + 1 becomes 2^53. The pool, drawn two times in four, holds ±2^63, which
// lies just outside the int64 range, along with both zeros, infinities and NaN.
double someReal(FuzzedDataProvider& in) {
    static constexpr double pool[] = {0.0,
                                      -0.0,
                                      0.5,
                                      1.0,
                                      2.0,
                                      3.0,
                                      -1.5,
                                      9007199254740992.0,
                                      9007199254740994.0,
                                      9223372036854775808.0,
                                      -9223372036854775808.0,
                                      1e300,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    case 1:
        return double(someInteger(in));
    default:
        return in.PickValueInArray(pool);
    }
}

Date someDate(FuzzedDataProvider& in) {
    static constexpr double pool[] = {0, 1, -1, 2.5, 1e9, 978307200};
    // Half the time a pooled value; otherwise any real, infinities and NaN among them.
    return Date::fromSecondsSince1970(in.ConsumeBool() ? in.PickValueInArray(pool) : someReal(in));
}

// The pool holds LIKE's wildcards and escape, embedded NULs, invalid UTF-8 fragments, and pairs
// that differ only by case, accent, normalization or case folding.
std::string someText(FuzzedDataProvider& in) {
    static const std::string pool[] = {"",
                                       "a",
                                       "A",
                                       "ab",
                                       "Ab",
                                       "\xc3\xa9",     // é
                                       "\xc3\x89",     // É
                                       "e\xcc\x81",    // e and a combining acute
                                       "Cr\xc3\xa8me", // Crème
                                       "creme",
                                       "CREME",
                                       "50%",
                                       "5",
                                       "%",
                                       "_",
                                       "\\",
                                       "a_b",
                                       "a\\b",
                                       "a%b",
                                       "\xc3\x9f", // ß
                                       "ss",
                                       "SS",
                                       "\xef\xac\x81", // the fi ligature
                                       "fi",
                                       "\xc4\xb0", // I with a dot above
                                       "i\xcc\x87",
                                       "\xe2\x84\xaa", // the Kelvin sign
                                       "k",
                                       "\xcf\x82", // final sigma
                                       "\xce\xa3",
                                       "\xc3\x85",     // Å
                                       "\xe2\x84\xab", // the Angstrom sign
                                       std::string("a\0b", 3),
                                       std::string("\0", 1),
                                       "\xff",
                                       "\xc3",
                                       "\xa9"};
    // One time in four, random bytes up to 8 long, which need not be UTF-8.
    if (in.ConsumeIntegralInRange(0, 3) == 0) return in.ConsumeRandomLengthString(8);
    std::string text = in.PickValueInArray(pool);
    // Joining two entries can give new text: "\xc3" and "\xa9", each invalid alone, join into a
    // valid "é", and "a" and "%" join into "a%".
    if (in.ConsumeBool()) text += in.PickValueInArray(pool);
    return text;
}

// The value is nil one time in two for "o" and one in eight for every other attribute. Every
// attribute not matched above, "f" among them, gets a boolean.
Value someValue(FuzzedDataProvider& in, const std::string& attribute) {
    if (in.ConsumeIntegralInRange(0, attribute == "o" ? 1 : 7) == 0) return {};
    if (attribute == "i" || attribute == "o") return Value(someInteger(in));
    if (attribute == "u") return Value(static_cast<std::int64_t>(someBits(in)));
    if (attribute == "r") return Value(someReal(in));
    if (attribute == "s") return Value(someText(in));
    if (attribute == "d") return Value(someDate(in));
    return Value(in.ConsumeBool());
}

// The Item attributes that take a value; they are set and described in this order.
const char* const itemAttributes[] = {"i", "u", "r", "s", "d", "o", "f"};

std::shared_ptr<ManagedObject> pick(FuzzedDataProvider& in, const Objects& objects) {
    if (objects.empty()) return nullptr;
    // Gives null only when the list is empty; the bound is inclusive, hence size() - 1.
    return objects[in.ConsumeIntegralInRange<std::size_t>(0, objects.size() - 1)];
}

bool isLive(const ManagedObject& object) {
    // A deleted object stays in World, so each use tests liveness instead of relying on removal.
    return object.context() && !object.isDeleted();
}

Objects live(const Objects& objects) {
    // Filtered again at each pick, so a pick never falls on an object deleted earlier in the same
    // run of changes.
    Objects alive;
    for (const auto& object : objects)
        if (isLive(*object)) alive.push_back(object);
    return alive;
}

// Every object made, dead or alive: holding them keeps one identity per row for the whole
// run, so results compare by pointer.
struct World {
    // Pointers stay here after deletion, so deleted tags' ids can still turn up as constants.
    Objects items, tags, parts;
};

std::shared_ptr<ManagedObject> insertItem(FuzzedDataProvider& in, Context& context, World& world) {
    auto item = context.insertObject("Item");
    for (const char* attribute : itemAttributes)
        item->setValue(attribute, someValue(in, attribute));
    // With no live tag, pick gives null and the tag is set to null.
    if (in.ConsumeBool()) item->setObject("tag", pick(in, live(world.tags)));
    world.items.push_back(item);
    return item;
}

std::shared_ptr<ManagedObject> insertTag(FuzzedDataProvider& in, Context& context, World& world) {
    auto tag = context.insertObject("Tag");
    // One time in six the name stays unset, so "tag.name" can be nil even when a tag is present.
    if (in.ConsumeIntegralInRange(0, 5)) tag->setValue("name", someText(in));
    world.tags.push_back(tag);
    return tag;
}

void insertPart(FuzzedDataProvider& in, Context& context, World& world) {
    auto part = context.insertObject("Part");
    part->setValue("w", someInteger(in));
    // The item is null when no item is live.
    part->setObject("item", pick(in, live(world.items)));
    world.parts.push_back(part);
}

// Unsaved changes of every kind the fetch has to merge in. Saved tags keep their names:
// a key path seeing another entity's unsaved change is the one thing a fetch leaves to
// the save (Context.h).
void changeSome(FuzzedDataProvider& in, Context& context, World& world) {
    int changes = in.ConsumeIntegralInRange(0, 8);
    for (int n = 0; n < changes; ++n) {
        // The item is drawn before the kind of change, even for cases that don't use it, so each
        // change consumes its bytes in a fixed order.
        auto item = pick(in, live(world.items));
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
            insertItem(in, context, world);
            break;
        case 1:
            if (item) {
                const char* attribute = in.PickValueInArray(itemAttributes);
                item->setValue(attribute, someValue(in, attribute));
            }
            break;
        case 2:
            // The item may be null when no item is live.
            context.deleteObject(item);
            break;
        case 3:
            if (item) item->setObject("tag", pick(in, live(world.tags)));
            break;
        case 4:
            insertPart(in, context, world);
            break;
        case 5:
            // Moves a part to another item; item may be null.
            if (auto part = pick(in, live(world.parts))) part->setObject("item", item);
            break;
        case 6:
            context.deleteObject(pick(in, live(world.parts)));
            break;
        case 7:
            context.deleteObject(pick(in, live(world.tags)));
            break;
        case 8: {
            // The new tag is unsaved; an unsaved tag's name is one the fetch itself has to see.
            auto tag = insertTag(in, context, world);
            if (item) item->setObject("tag", tag);
            break;
        }
        default:
            // A saved object that is back to a fault is read again when evaluated.
            if (item && !item->hasChanges()) context.refresh(*item, false);
            break;
        }
    }
}

// Builds one predicate (and sort keys) from its bytes. Object constants are the tags'
// ids as they are when it is built.
class PredicateMaker {
public:
    // The same recipe bytes always build the same request. Tag ids are read from tags_ while the
    // request is built, so building it after the save gives the tags' permanent ids. tags_ is a
    // reference, so the maker must not outlive the World it was given.
    PredicateMaker(const std::vector<std::uint8_t>& recipe, const Objects& tags)
        : in_(recipe.data(), recipe.size()), tags_(tags) {}

    FetchRequest request() {
        // Depth 3 caps nesting: and, or and not (cases 7 to 9) are drawn only while depth is above
        // zero. An exhausted provider gives each range its minimum and false, so an empty recipe
        // builds "i == i", unsorted.
        auto request = FetchRequest::forEntity("Item").where(predicate(3));
        static const char* const sortKeys[] = {"i", "u", "r", "s", "d", "o", "f", "tag.name"};
        // Up to two sort keys, "tag.name" among them, which crosses the to-one.
        int sorts = in_.ConsumeIntegralInRange(0, 2);
        for (int n = 0; n < sorts; ++n)
            request.sortedBy(in_.PickValueInArray(sortKeys),
                             in_.ConsumeBool() ? Order::descending : Order::ascending);
        return request;
    }

private:
    enum class Kind { numeric, text, object };

    Predicate predicate(int depth) {
        // Leaves draw from 0 to 5: comparisons (0 to 2), nil tests (3) and contains (4 and 5).
        switch (in_.ConsumeIntegralInRange(0, depth > 0 ? 9 : 5)) {
        case 0:
        case 1:
        case 2: {
            Kind kind;
            Expression left = keyExpression(kind);
            Expression right =
                in_.ConsumeIntegralInRange(0, 6) ? constant(kind) : keyExpression(kind);
            return compare(left, right);
        }
        case 3: {
            Kind kind;
            Expression left = keyExpression(kind);
            return in_.ConsumeBool() ? left.isNil() : left.isNotNil();
        }
        case 4:
        case 5: {
            Kind kind;
            // Seven times in eight a text key; otherwise any key, which may be numeric, to-many or
            // unknown.
            Expression left = in_.ConsumeIntegralInRange(0, 7)
                                  ? key(in_.ConsumeBool() ? "s" : "tag.name")
                                  : keyExpression(kind);
            std::string needle = someText(in_);
            // The options are a raw value from 0 to 3, so every combination of the two lowest
            // flags is tried.
            return left.contains(needle, StringOptions(in_.ConsumeIntegralInRange(0u, 3u)));
        }
        case 6:
            return Predicate();
        case 7:
            return predicate(depth - 1) && predicate(depth - 1);
        case 8:
            return predicate(depth - 1) || predicate(depth - 1);
        default:
            return !predicate(depth - 1);
        }
    }

    Predicate compare(const Expression& a, const Expression& b) {
        // Each of the six operators is equally likely.
        switch (in_.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return a == b;
        case 1:
            return a != b;
        case 2:
            return a < b;
        case 3:
            return a > b;
        case 4:
            return a <= b;
        default:
            return a >= b;
        }
    }

    // A key path, @count or &, with the kind of value it gives. A few are refused by the
    // store: a to-many without count(), an unknown key, & over a real.
    Expression keyExpression(Kind& kind) {
        // Numeric unless a case below says otherwise; "f", "d", counts and & results all count as
        // numeric.
        kind = Kind::numeric;
        switch (in_.ConsumeIntegralInRange(0, 14)) {
        case 0:
            return key("i");
        case 1:
            return key("u");
        case 2:
            return key("r");
        case 3:
            kind = Kind::text;
            return key("s");
        case 4:
            return key("d");
        case 5:
            return key("o");
        case 6:
            return key("f");
        case 7:
            kind = Kind::object;
            return key("tag");
        case 8:
            kind = Kind::text;
            return key("tag.name");
        case 9:
            return key("parts").count();
        case 10:
        case 11: {
            static const char* const integers[] = {"i", "u", "o", "f", "r"};
            // Five times in six the mask is a constant; otherwise another key, so & can join two
            // columns. "r" in the list gives & over a real.
            Expression mask = in_.ConsumeIntegralInRange(0, 5)
                                  ? Expression(someBits(in_))
                                  : key(in_.PickValueInArray(integers));
            return key(in_.PickValueInArray(integers)).bitAnd(mask);
        }
        case 12:
            // A to-many without count(), which the store refuses.
            return key("parts");
        case 13:
            // A key that Tag lacks.
            return key("tag.nothing");
        default:
            return key("parts").count().bitAnd(Expression(someInteger(in_)));
        }
    }

    // Mostly a constant of the kind asked for; now and then one of another kind, which
    // the store must refuse.
    Expression constant(Kind kind) {
        // One time in ten the kind is replaced by a random one, which may be the same kind.
        if (in_.ConsumeIntegralInRange(0, 9) == 0) kind = Kind(in_.ConsumeIntegralInRange(0, 2));
        if (in_.ConsumeIntegralInRange(0, 9) == 0) return Expression(Value());
        switch (kind) {
        case Kind::text:
            return Expression(someText(in_));
        case Kind::object:
            // Three times in four a tag's id when tags exist. tags_ holds every tag ever made, so
            // a deleted tag's id can come up too; pick cannot give null here, since tags_ is not
            // empty.
            if (!tags_.empty() && in_.ConsumeIntegralInRange(0, 3))
                return Expression(pick(in_, tags_)->objectID());
            // Data is never the value of "tag", and nil compares against a to-one that may be
            // unset.
            return in_.ConsumeBool() ? Expression(Data::fromString("x")) : Expression(Value());
        default:
            switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                return Expression(someInteger(in_));
            case 1:
                return Expression(someBits(in_));
            case 2:
                return Expression(someReal(in_));
            case 3:
                return Expression(someDate(in_));
            default:
                return Expression(in_.ConsumeBool());
            }
        }
    }

    FuzzedDataProvider in_;
    // in_ is declared first, so it is initialized first, matching the constructor's order.
    const Objects& tags_;
};

// Used only for failure messages: an item's local id, its attributes, its tag and how many parts
// it has.
std::string describe(ManagedObject& item) {
    std::string text = item.localID() + (item.hasChanges() ? " (changed)" : "") + ":";
    for (const char* attribute : itemAttributes)
        text += std::string(" ") + attribute + "=" + item.value(attribute).description();
    auto tag = item.object("tag");
    text += " tag=" + (tag ? tag->localID() + " " + tag->value("name").description() : "nil");
    return text + " parts=" + std::to_string(item.objectCount("parts"));
}

[[noreturn]] void disagree(const char* what, const FetchRequest& request, const Objects& items) {
    // Only the live items are listed, those the evaluator was asked about.
    std::fprintf(stderr, "%s\npredicate: %s\n", what, request.predicate().description().c_str());
    for (const auto& item : items)
        if (isLive(*item)) std::fprintf(stderr, "  %s\n", describe(*item).c_str());
    std::abort();
}

// Fetches with the request and checks the answer against the evaluator over `items` (the
// live ones). Answers the fetched objects in order, or nothing when the store refused the
// predicate.
std::optional<Objects> check(Context& context, const FetchRequest& request, const Objects& items) {
    ErrorInfo error;
    Objects fetched = context.fetch(request, &error);
    // Error code 2 in the "Store" domain is taken as the store refusing the predicate; any other
    // error stops the run.
    bool refused = error.code != 0;
    if (refused && !(error.domain == "Store" && error.code == 2))
        disagree(("the fetch failed: " + error.logText()).c_str(), request, items);
    Objects expected;
    // The evaluator gives its answer in World order; the fetch gives sort order.
    for (const auto& item : items)
        if (isLive(*item) && context.evaluate(request.predicate(), *item)) expected.push_back(item);
    // On refusal, the evaluator must accept no live item, and count must give no value at all; a
    // count of zero would still mean it ran.
    if (refused) {
        if (!expected.empty())
            disagree("the fetch refused what the evaluator accepts", request, items);
        if (context.count(request)) disagree("count runs what fetch refused", request, items);
        return std::nullopt;
    }
    // Compared as sets, by address, because the two orders differ. Equal pointers mean equal
    // objects, since World keeps one object per row.
    Objects sorted = fetched;
    auto byAddress = [](const auto& a, const auto& b) { return a.get() < b.get(); };
    std::sort(sorted.begin(), sorted.end(), byAddress);
    std::sort(expected.begin(), expected.end(), byAddress);
    if (sorted != expected) disagree("the fetch and the evaluator disagree", request, items);
    // Count must give a value, and that value must equal the number fetched.
    auto count = context.count(request);
    if (!count || *count != fetched.size()) disagree("count and fetch disagree", request, items);
    // Given back in fetch order, so that later checks can compare orders.
    return fetched;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    // A fresh in-memory store for each run, so runs never share rows.
    auto store = Store::openInMemory(fuzzModel());
    if (!store) std::abort();
    auto context = Context::create(store, ConcurrencyType::mainQueue);

    World world;
    // Up to 3 tags, 6 items and 6 parts. Tags come first so items can pick them, and items before
    // parts for the same reason.
    int tags = in.ConsumeIntegralInRange(0, 3), items = in.ConsumeIntegralInRange(0, 6),
        parts = in.ConsumeIntegralInRange(0, 6);
    for (int n = 0; n < tags; ++n)
        insertTag(in, *context, world);
    for (int n = 0; n < items; ++n)
        insertItem(in, *context, world);
    for (int n = 0; n < parts; ++n)
        insertPart(in, *context, world);
    ErrorInfo error;
    // This save must succeed whatever the values; a failure stops the run with its reason.
    if (!context->save(&error)) {
        std::fprintf(stderr, "save: %s\n", error.logText().c_str());
        std::abort();
    }
    // From here on, the context holds unsaved inserts, edits, deletions and refreshed faults on
    // top of the saved rows.
    changeSome(in, *context, world);

    // One to four recipes of up to 96 bytes each. Taking them as bytes here, instead of building
    // the requests now, lets the same predicate be built again after the save.
    std::vector<std::vector<std::uint8_t>> recipes(std::size_t(in.ConsumeIntegralInRange(1, 4)));
    for (auto& recipe : recipes)
        recipe = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 96));

    // These answers, with unsaved changes merged in, are the ones the save must not change.
    std::vector<std::optional<Objects>> beforeSave;
    for (const auto& recipe : recipes)
        beforeSave.push_back(
            check(*context, PredicateMaker(recipe, world.tags).request(), world.items));

    if (!context->save(&error)) {
        std::fprintf(stderr, "save: %s\n", error.logText().c_str());
        std::abort();
    }
    // A fresh context holds nothing but faults of the saved items.
    auto fresh = Context::create(store, ConcurrencyType::mainQueue);
    Objects faults;
    // Only live items get faults; deleted ones have no row after the save.
    for (const auto& item : live(world.items))
        faults.push_back(fresh->objectWithID(item->objectID()));

    for (std::size_t n = 0; n < recipes.size(); ++n) {
        // Rebuilt from the same bytes, so its shape matches the one checked before the save, and
        // its tag constants now carry ids the save made permanent.
        FetchRequest request = PredicateMaker(recipes[n], world.tags).request();
        auto afterSave = check(*context, request, world.items);
        // Vectors of shared_ptr compare by pointer, so this checks the same objects in the same
        // order. Whether the store refused must match as well.
        if (afterSave.has_value() != beforeSave[n].has_value() ||
            (afterSave && *afterSave != *beforeSave[n]))
            disagree("saving changed the answer", request, world.items);
        // The fresh context holds other objects for the same rows, so it is compared by size and
        // then by object id, place by place.
        auto inFresh = check(*fresh, request, faults);
        if (inFresh.has_value() != afterSave.has_value() ||
            (inFresh && inFresh->size() != afterSave->size()))
            disagree("a fresh context answers differently", request, faults);
        // The loop runs only when the fresh fetch gave an answer; its size already matches
        // afterSave's.
        for (std::size_t i = 0; inFresh && i < inFresh->size(); ++i)
            if ((*inFresh)[i]->objectID() != (*afterSave)[i]->objectID())
                disagree("a fresh context orders differently", request, faults);
    }
    return 0;
}
