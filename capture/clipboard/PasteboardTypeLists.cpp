#include "capture/clipboard/PasteboardTypeLists.h"

#include "foundation/ui_support/UserDefaultsExtras.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

namespace OV {
namespace {

constexpr const char* avoidReadingKey = "TypesToIgnoreInNSPasteboardItem";

platform::Value::Array builtInTypesToAvoidReading() {
    return {"com.microsoft.Link-Source", "com.microsoft.ObjectLink",
            "dyn.ah62d4qmxhk4d425try1g44pdsm11g55gsu1e24psrq0zg55zsmv0n",
            "dyn.ah62d4qmxhk4d425try1g44pdsm11g55gsu1e82xnqzv1kxdmr3zu", "com.microsoft.Moozle"};
}

} // namespace

std::set<std::string> readDataTypesToAvoidReading(platform::UserDefaults& defaults) {
    defaults.registerDefaults({{avoidReadingKey, builtInTypesToAvoidReading()}});
    std::set<std::string> types;
    if (const auto array = defaults.arrayForKey(avoidReadingKey))
        for (const auto& value : *array)
            if (value.isString()) types.insert(value.asString());
    return types;
}

DataTypesToAvoidWriting DataTypesToAvoidWriting::read(const platform::UserDefaults& defaults) {
    DataTypesToAvoidWriting avoided{{"com.microsoft.DataObject",
                                     "dyn.ah62d4qmxhk4d425try1g44pdsm11g55gsu1ek2pyqfh0e4xfqr4a",
                                     "com.onenote.internal"},
                                    {"com.microsoft.ole.source"}};
    adjustStringSet(avoided.types, defaults, "PasteboardTypesToAvoidWriting");
    adjustStringSet(avoided.typeParts, defaults, "PasteboardTypePartsToAvoidWriting");
    return avoided;
}

bool DataTypesToAvoidWriting::contains(const std::string& type) const {
    if (types.contains(type)) return true;
    for (const auto& part : typeParts)
        if (type.find(part) != std::string::npos) return true;
    return false;
}

// Main thread only, as the pasteboard itself: built without a lock.
const std::set<std::string>& dataTypesToAvoidReading() {
    static const std::set<std::string> types =
        readDataTypesToAvoidReading(platform::UserDefaults::standard());
    return types;
}

bool isDataTypeToAvoidReading(const std::string& type) {
    return dataTypesToAvoidReading().contains(type);
}

bool shouldAvoidWritingDataType(const std::string& type) {
    static const DataTypesToAvoidWriting avoided =
        DataTypesToAvoidWriting::read(platform::UserDefaults::standard());
    return avoided.contains(type);
}

} // namespace OV
