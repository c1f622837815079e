#pragma once

#include <set>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

namespace OV {

// The pasteboard types the program never reads from other applications' items, and those
// it never writes back (private formats of office programs that only their owner can use).
// The process-wide forms read the standard user defaults once, on first use: a change of
// the settings takes effect at the next launch.
//
//     PasteboardContents::createWithItems(items, context, OV::isDataTypeToAvoidReading);
//     item.pasteboardItemWithoutSomeTypes(OV::shouldAvoidWritingDataType);

// "TypesToIgnoreInNSPasteboardItem": registered with the built-in list; a stored list
// replaces it whole.
std::set<std::string> readDataTypesToAvoidReading(platform::UserDefaults& defaults);

// Exact types and parts of types never written, each built-in set adjusted by its array
// default ("PasteboardTypesToAvoidWriting", "PasteboardTypePartsToAvoidWriting").
struct DataTypesToAvoidWriting {
    std::set<std::string> types;
    std::set<std::string> typeParts;

    static DataTypesToAvoidWriting read(const platform::UserDefaults& defaults);
    // An exact type, or one that contains any of the parts.
    bool contains(const std::string& type) const;
};

const std::set<std::string>& dataTypesToAvoidReading();
bool isDataTypeToAvoidReading(const std::string& type);
bool shouldAvoidWritingDataType(const std::string& type);

} // namespace OV
