/*
 * Turns platform::Value trees into libplist nodes and serialises them, assembles binary lists by
 * hand from raw object bytes, and builds keyed archives whose objects refer to each other by
 * number. Values go through plistNode and then binaryPropertyList or xmlPropertyList.
 * KeyedArchiveBuilder collects its objects in order and hands the finished archive dictionary to
 * binaryPropertyList, which relies on plistNode to turn each one-entry CF$UID dictionary into a
 * UID.
 */
#pragma once

// Property-list data for tests, written with libplist the way other programs' lists come:
//   binaryPropertyList(value), xmlPropertyList(value) — a one-entry dictionary
//   {"CF$UID": n} becomes a UID;
//   rawBinaryPropertyList(objects, top) — a binary list assembled object by object, for
//   shapes no writer makes (cycles, objects shared many times, broken references);
//   KeyedArchiveBuilder — a keyed archive's "$objects" table built object by object.

#include "platform/base/Data.h"
#include "platform/base/Value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <plist/plist.h>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// Builds a libplist node tree by recursing on the value's type; children are appended under their
// container, so the caller frees only the returned root.
inline plist_t plistNode(const platform::Value& value) {
    using Type = platform::Value::Type;
    switch (value.type()) {
    case Type::boolean:
        return plist_new_bool(value.asBool());
    case Type::integer:
        return plist_new_uint(static_cast<std::uint64_t>(value.asInteger()));
    case Type::real:
        return plist_new_real(value.asDouble());
    case Type::string:
        return plist_new_string(value.asString().c_str());
    case Type::data:
        return plist_new_data(reinterpret_cast<const char*>(value.asData().bytes()),
                              value.asData().size());
    case Type::date: {
        // Splits seconds into whole seconds and rounded microseconds; flooring keeps the fraction
        // non-negative, so 1.25 gives 1 and 250000, and -1.5 gives -2 and 500000.
        const double seconds = value.asDate().secondsSinceReferenceDate();
        const double whole = std::floor(seconds);
        return plist_new_date(static_cast<std::int32_t>(whole),
                              static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6)));
    }
    case Type::array: {
        plist_t array = plist_new_array();
        for (const auto& element : value.asArray())
            plist_array_append_item(array, plistNode(element));
        return array;
    }
    case Type::dictionary: {
        const auto& entries = value.asDictionary();
        // Only a dictionary whose single key is CF$UID becomes a UID; one with that key and others
        // stays a dictionary.
        if (entries.size() == 1 && entries.begin()->first == "CF$UID")
            return plist_new_uid(static_cast<std::uint64_t>(entries.begin()->second.asInteger()));
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, element] : entries)
            plist_dict_set_item(dictionary, key.c_str(), plistNode(element));
        return dictionary;
    }
    case Type::null:
        break;
    }
    // Reached only for null, since every other case returns.
    std::abort(); // property lists have no null
}

inline platform::Data binaryPropertyList(const platform::Value& value) {
    plist_t node = plistNode(value);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    // libplist allocates the output buffer; Data is built from it before the buffer and the node
    // tree are released.
    plist_to_bin(node, &bytes, &length);
    platform::Data data(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(node);
    return data;
}

inline platform::Data xmlPropertyList(const platform::Value& value) {
    plist_t node = plistNode(value);
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &text, &length);
    platform::Data data(text, length);
    plist_to_xml_free(text);
    plist_free(node);
    return data;
}

// A one-entry CF$UID dictionary, which plistNode writes as a UID referring to object index.
inline platform::Value uid(std::size_t index) {
    return platform::Value::Dictionary{{"CF$UID", static_cast<std::int64_t>(index)}};
}

// Objects of a raw binary list: each one's bytes, references four bytes wide.
using RawObject = std::vector<std::uint8_t>;

inline RawObject rawArray(const std::vector<std::uint32_t>& references) {
    // The marker byte carries the count in its low four bits for up to 14 references; at 15 or
    // more those bits are all set.
    RawObject object{
        static_cast<std::uint8_t>(0xA0 | std::min<std::size_t>(references.size(), 15))};
    if (references.size() >= 15) // the count follows as a two-byte integer
        object.insert(object.end(), {0x11, std::uint8_t(references.size() >> 8),
                                     std::uint8_t(references.size())});
    // Each reference is written big-endian in four bytes, so 258 becomes 00 00 01 02.
    for (std::uint32_t reference : references)
        for (int shift = 24; shift >= 0; shift -= 8)
            object.push_back(static_cast<std::uint8_t>(reference >> shift));
    return object;
}

// A one-byte integer object, so it holds only values 0 to 255.
inline RawObject rawInteger(std::uint8_t value) {
    return {0x10, value};
}

// Lays out the header, the objects in order, an offset table of four-byte big-endian positions,
// and then the trailer; top names the object read first, and it or any reference may point past
// the objects to build broken lists.
inline platform::Data rawBinaryPropertyList(const std::vector<RawObject>& objects,
                                            std::uint64_t top = 0) {
    std::vector<std::uint8_t> bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), object.begin(), object.end());
    }
    const std::uint64_t table = bytes.size();
    for (std::uint32_t offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(offset >> shift));
    // Six unused trailer bytes, then four-byte widths for offsets and for references, matching
    // what the offset table and rawArray write.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 4, 4});
    // Then the object count, the top object and the offset table's position, each as eight
    // big-endian bytes.
    for (std::uint64_t number : {std::uint64_t(objects.size()), top, table})
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(number >> shift));
    return platform::Data(std::move(bytes));
}

// Object 0 is "$null"; add() answers each object's number for references to it.
class KeyedArchiveBuilder {
public:
    // Starting with $null keeps index 0 for it, so the first added object is number 1.
    KeyedArchiveBuilder() : objects_{"$null"} {}

    std::size_t add(platform::Value object) {
        objects_.push_back(std::move(object));
        return objects_.size() - 1;
    }
    // A number for an object added later with set(), for references that go round.
    std::size_t reserve() { return add(false); }
    // Replaces the false placeholder that reserve() stored, or any earlier object, at an existing
    // index.
    void set(std::size_t index, platform::Value object) { objects_[index] = std::move(object); }

    // An object of the class, with these fields besides "$class".
    platform::Value instance(const std::string& className, platform::Value::Dictionary fields) {
        // classNumber runs before this instance is added, so a new class's entry takes the lower
        // number: on a fresh builder, addInstance("Foo", {}) puts the class at 1 and returns 2.
        fields["$class"] = uid(classNumber(className));
        return fields;
    }
    std::size_t addInstance(const std::string& className, platform::Value::Dictionary fields) {
        return add(instance(className, std::move(fields)));
    }
    // An instance whose fields refer to the given objects.
    std::size_t
    addInstanceReferring(const std::string& className,
                         std::initializer_list<std::pair<std::string, std::size_t>> references) {
        platform::Value::Dictionary fields;
        for (const auto& [key, index] : references)
            fields[key] = uid(index);
        return addInstance(className, std::move(fields));
    }
    std::size_t addArray(const std::vector<std::size_t>& elements,
                         const std::string& className = "NSArray") {
        return add(arrayInstance(elements, className));
    }
    platform::Value arrayInstance(const std::vector<std::size_t>& elements,
                                  const std::string& className = "NSArray") {
        // The elements become an NS.objects array of UIDs in the order given.
        return instance(className, {{"NS.objects", uids(elements)}});
    }
    std::size_t addDictionary(const std::vector<std::pair<std::size_t, std::size_t>>& entries,
                              const std::string& className = "NSDictionary") {
        // Keys and values are split into two parallel UID arrays, so entry i's key sits at
        // NS.keys[i] and its value at NS.objects[i].
        std::vector<std::size_t> keys, values;
        for (const auto& [key, value] : entries) {
            keys.push_back(key);
            values.push_back(value);
        }
        return addInstance(className, {{"NS.keys", uids(keys)}, {"NS.objects", uids(values)}});
    }

    platform::Value archive(const std::string& topKey, std::size_t root) const {
        // The whole object table goes under $objects, and $top holds one entry, topKey, pointing
        // at root; root must be a number that add() returned.
        return platform::Value::Dictionary{
            {"$archiver", "NSKeyedArchiver"},
            {"$version", 100000},
            {"$objects", objects_},
            {"$top", platform::Value::Dictionary{{topKey, uid(root)}}}};
    }
    platform::Data data(const std::string& topKey, std::size_t root) const {
        return binaryPropertyList(archive(topKey, root));
    }

private:
    static platform::Value uids(const std::vector<std::size_t>& indexes) {
        platform::Value::Array references;
        for (std::size_t index : indexes)
            references.push_back(uid(index));
        return references;
    }

    // Each class name is added once, with a $classes chain of the name and then NSObject; later
    // uses return the remembered number.
    std::size_t classNumber(const std::string& name) {
        if (const auto found = classes_.find(name); found != classes_.end()) return found->second;
        const std::size_t number = add(platform::Value::Dictionary{
            {"$classname", name}, {"$classes", platform::Value::Array{name, "NSObject"}}});
        classes_[name] = number;
        return number;
    }

    // An object's index in this array is its number in the archive.
    platform::Value::Array objects_;
    std::map<std::string, std::size_t> classes_;
};

} // namespace fixtures
