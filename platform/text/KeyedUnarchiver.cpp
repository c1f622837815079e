/*
 * Decodes a keyed archive's object table into plain Values, on demand. create and createWithData
 * only check that "$objects" and "$top" are present. decodeObjectForKey then follows one "$top"
 * reference, and decodeReference turns each UID into an object index while enforcing the depth
 * limit. decodeObject caches each result in decoded_ and uses inProgress_ to cut cycles.
 * decodeInstance chooses among record classes, the known foundation classes and decodeEntries by
 * class name. Both per-object vectors are sized to the object table, so any index accepted by
 * decodeReference is valid in them.
 */
#include "platform/text/KeyedUnarchiver.h"

#include "platform/base/ErrorInfo.h"
#include "platform/text/PropertyList.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

constexpr std::string_view errorDomain = "KeyedUnarchiver";

// Foundation classes whose archived form is known, by what they decode to.
constexpr std::array<std::string_view, 2> stringClasses = {"NSString", "NSMutableString"};
constexpr std::array<std::string_view, 2> dataClasses = {"NSData", "NSMutableData"};
// Sets and ordered sets come out as arrays, in archive order.
constexpr std::array<std::string_view, 6> arrayClasses = {
    "NSArray", "NSMutableArray", "NSSet", "NSMutableSet", "NSOrderedSet", "NSMutableOrderedSet"};

template <std::size_t n>
bool isOneOf(const std::array<std::string_view, n>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns a pointer into the dictionary, or null when the key is absent.
const Value* field(const Value::Dictionary& fields, std::string_view key) {
    const auto found = fields.find(std::string(key));
    return found == fields.end() ? nullptr : &found->second;
}

// The object number of a UID, as propertyListFromData gives it ({"CF$UID": n}).
std::optional<std::size_t> uidIndex(const Value& value) {
    // Only a dictionary with exactly one entry counts as a reference, so a larger dictionary that
    // happens to hold the UID key is not taken for one. A negative number is rejected.
    if (!value.isDictionary() || value.asDictionary().size() != 1) return std::nullopt;
    const Value* uid = field(value.asDictionary(), kPropertyListUIDKey);
    if (!uid || !uid->isInteger() || uid->asInteger() < 0) return std::nullopt;
    return static_cast<std::size_t>(uid->asInteger());
}

} // namespace

// decoded_ and inProgress_ run parallel to objects_, one slot per object.
KeyedUnarchiver::KeyedUnarchiver(Value::Array objects, Value::Dictionary top,
                                 std::vector<RecordClass> recordClasses)
    : objects_(std::move(objects)), top_(std::move(top)), recordClasses_(std::move(recordClasses)),
      decoded_(objects_.size()), inProgress_(objects_.size(), false) {}

std::optional<KeyedUnarchiver> KeyedUnarchiver::create(const Value& archive,
                                                       std::vector<RecordClass> recordClasses,
                                                       ErrorInfo* error) {
    // A non-dictionary archive fails with the same error as one lacking either key.
    const Value* objects =
        archive.isDictionary() ? field(archive.asDictionary(), "$objects") : nullptr;
    const Value* top = archive.isDictionary() ? field(archive.asDictionary(), "$top") : nullptr;
    if (!objects || !objects->isArray() || !top || !top->isDictionary()) {
        ErrorInfo::set(error, std::string(errorDomain), 1, "The data is not a keyed archive.");
        return std::nullopt;
    }
    return KeyedUnarchiver(objects->asArray(), top->asDictionary(), std::move(recordClasses));
}

std::optional<KeyedUnarchiver>
KeyedUnarchiver::createWithData(const Data& data, std::vector<RecordClass> recordClasses,
                                ErrorInfo* error) {
    // On failure, propertyListFromData has already filled in the error.
    const auto archive = propertyListFromData(data, error);
    if (!archive) return std::nullopt;
    return create(*archive, std::move(recordClasses), error);
}

Value KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    const Value* reference = field(top_, key);
    // The top-level reference starts at depth 0.
    return reference ? decodeReference(*reference, 0) : Value();
}

const std::string* KeyedUnarchiver::recordClassName(const Value& value) {
    if (!value.isDictionary()) return nullptr;
    const Value* name = field(value.asDictionary(), kArchivedClassNameKey);
    return name && name->isString() ? &name->asString() : nullptr;
}

bool KeyedUnarchiver::isRecordOfClass(const Value& value, std::string_view className) {
    const std::string* name = recordClassName(value);
    return name && *name == className;
}

// Object number 0 is the archive's "$null".
Value KeyedUnarchiver::decodeReference(const Value& reference, std::size_t depth) {
    const auto index = uidIndex(reference);
    // Rejects non-UIDs, object 0, out-of-range indexes and depth kMaxDepth or more, each as null.
    // The top-level object decodes at depth 1, so a chain of 256 nested references still decodes
    // and the 257th reads as null.
    if (!index || *index == 0 || *index >= objects_.size() || depth >= kMaxDepth) return Value();
    return decodeObject(*index, depth + 1);
}

Value KeyedUnarchiver::decodeObject(std::size_t index, std::size_t depth) {
    // An object that several others refer to is decoded only once.
    if (decoded_[index]) return *decoded_[index];
    // A reference back to an object still being decoded reads as null. That null is not cached, so
    // the outer decoding still stores its full result.
    if (inProgress_[index]) return Value();
    const Value& object = objects_[index];
    Value result;
    // A dictionary whose "$class" does not lead to a string class name decodes as null. So do
    // arrays in the table, since they are not objects in this form.
    if (object.isDictionary()) {
        // An instance: its fields, and under "$class" the reference to its class description.
        const Value::Dictionary& fields = object.asDictionary();
        const Value* classReference = field(fields, "$class");
        const auto classIndex = classReference ? uidIndex(*classReference) : std::nullopt;
        const Value* classDescription =
            classIndex && *classIndex < objects_.size() ? &objects_[*classIndex] : nullptr;
        const Value* className = classDescription && classDescription->isDictionary()
                                     ? field(classDescription->asDictionary(), "$classname")
                                     : nullptr;
        if (className && className->isString()) {
            inProgress_[index] = true;
            result = decodeInstance(fields, className->asString(), depth);
            inProgress_[index] = false;
        }
    } else if (!object.isArray()) {
        result = object; // strings and numbers stand in the object table as they are
    }
    // Null results are cached too.
    decoded_[index] = result;
    return result;
}

Value KeyedUnarchiver::decodeInstance(const Value::Dictionary& fields, const std::string& className,
                                      std::size_t depth) {
    // Record classes are checked before the foundation classes, so a caller may read even
    // "NSArray" as a record. With duplicate names, the first one wins.
    const auto record = std::find_if(recordClasses_.begin(), recordClasses_.end(),
                                     [&](const RecordClass& c) { return c.name == className; });
    if (record != recordClasses_.end()) {
        // Only listed keys that the archive holds are added. Absent keys stay absent rather than
        // becoming null.
        Value::Dictionary decoded{{std::string(kArchivedClassNameKey), className}};
        for (const std::string& key : record->keys)
            if (const Value* reference = field(fields, key))
                decoded.insert_or_assign(key, decodeReference(*reference, depth));
        return decoded;
    }
    if (isOneOf(stringClasses, className)) {
        const Value* text = field(fields, "NS.string");
        return text && text->isString() ? *text : Value();
    }
    if (isOneOf(dataClasses, className)) {
        const Value* bytes = field(fields, "NS.data");
        return bytes && bytes->isData() ? *bytes : Value();
    }
    if (isOneOf(arrayClasses, className)) {
        const Value* elements = field(fields, "NS.objects");
        // A collection without "NS.objects" gives an empty array.
        return elements ? decodeElements(*elements, depth) : Value(Value::Array{});
    }
    if (className == "NSDate") {
        const Value* time = field(fields, "NS.time");
        // Accepts the time as a double or an integer number of seconds since the reference date.
        if (time && time->isNumber())
            return Date::fromSecondsSinceReferenceDate(
                time->isDouble() ? time->asDouble() : double(time->asInteger()));
        return Value();
    }
    if (className == "NSNull") return Value();
    // Every other class goes through decodeEntries.
    return decodeEntries(fields, depth);
}

Value KeyedUnarchiver::decodeElements(const Value& references, std::size_t depth) {
    Value::Array elements;
    for (const Value& reference : references.asArray())
        elements.push_back(decodeReference(reference, depth));
    return elements;
}

// Dictionaries, and objects of every class nobody asked for.
Value KeyedUnarchiver::decodeEntries(const Value::Dictionary& fields, std::size_t depth) {
    Value::Dictionary entries;
    const Value* keys = field(fields, "NS.keys");
    const Value* values = field(fields, "NS.objects");
    if (!keys || !values) return entries;
    const Value::Array& keyReferences = keys->asArray();
    const Value::Array& valueReferences = values->asArray();
    // Keys and values are paired by position, and the surplus of the longer list is ignored: 3
    // keys and 2 objects give at most 2 entries. Non-string keys and the class-name key are
    // dropped, and a later duplicate key replaces an earlier one.
    for (std::size_t i = 0; i < std::min(keyReferences.size(), valueReferences.size()); ++i) {
        const Value key = decodeReference(keyReferences[i], depth);
        if (key.isString() && key.asString() != kArchivedClassNameKey)
            entries.insert_or_assign(key.asString(), decodeReference(valueReferences[i], depth));
    }
    return entries;
}

} // namespace platform
