// Not used by the program yet: the reading of clippings of a video editor (FCPXClippingUnarchiver).
#pragma once

#include "platform/base/Data.h"
#include "platform/base/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ErrorInfo;

inline constexpr std::string_view kArchivedClassNameKey = "$classname";

// Reads keyed archives, the property lists ("$archiver", "$objects", "$top") in which
// programs of another platform store graphs of objects, into plain Values. No class that an
// archive names is ever looked up or made: strings, data, numbers, dates, arrays, sets and
// dictionaries of the platform's foundation classes become the Values of those kinds, and
// the caller names the few further classes it wants to read as records. Objects of any
// other class become dictionaries of the keyed entries they archive under "NS.keys" and
// "NS.objects" (most have none, and come out empty), so that no class stops the reading.
//
//     platform::KeyedUnarchiver unarchiver = *platform::KeyedUnarchiver::createWithData(
//         data, {{"FFAnchoredSequence", {"displayName", "primaryObject"}}});
//     const platform::Value root = unarchiver.decodeObjectForKey("root");
//     if (platform::KeyedUnarchiver::isRecordOfClass(value, "FFAnchoredSequence")) ...
//
// A record is a dictionary holding its class name under kArchivedClassNameKey and each of
// its keys that the archive has, decoded. Decoded dictionaries never hold that key, so no
// dictionary of the archive passes for a record.
//
// The graph may be hostile: a reference back to an object that is still being decoded (a
// cycle) reads as null, and so does every object nested deeper than kMaxDepth. An object
// that several others refer to is decoded once and shared, so decoding takes time in
// proportion to the archive's size. Not for concurrent use.
class KeyedUnarchiver {
public:
    struct RecordClass {
        std::string name;
        std::vector<std::string> keys;
    };

    static constexpr std::size_t kMaxDepth = 256;

    // Nullopt (with the error) when the archive lacks its "$objects" array or "$top"
    // dictionary.
    static std::optional<KeyedUnarchiver> create(const Value& archive,
                                                 std::vector<RecordClass> recordClasses,
                                                 ErrorInfo* error = nullptr);
    // The same for archive data, read with propertyListFromData.
    static std::optional<KeyedUnarchiver> createWithData(const Data& data,
                                                         std::vector<RecordClass> recordClasses,
                                                         ErrorInfo* error = nullptr);

    // The object the archive keeps under `key` of "$top"; null when there is none.
    Value decodeObjectForKey(std::string_view key);

    // The class name of a record, null for every other value.
    static const std::string* recordClassName(const Value& value);
    static bool isRecordOfClass(const Value& value, std::string_view className);

private:
    KeyedUnarchiver(Value::Array objects, Value::Dictionary top,
                    std::vector<RecordClass> recordClasses);

    Value decodeReference(const Value& reference, std::size_t depth);
    Value decodeObject(std::size_t index, std::size_t depth);
    Value decodeInstance(const Value::Dictionary& fields, const std::string& className,
                         std::size_t depth);
    Value decodeElements(const Value& references, std::size_t depth);
    Value decodeEntries(const Value::Dictionary& fields, std::size_t depth);

    Value::Array objects_;
    Value::Dictionary top_;
    std::vector<RecordClass> recordClasses_;
    std::vector<std::optional<Value>> decoded_;
    std::vector<bool> inProgress_;
};

} // namespace platform
