#pragma once

#include "platform/base/Date.h"
#include "platform/base/Value.h"
#include "platform/store/ManagedObject.h"

#include <optional>
#include <string>

// Typed reads and writes of optional attributes, shared by the entity classes: a nil value
// reads as nullopt, and nullopt writes nil.

inline std::optional<std::string> optionalString(platform::store::ManagedObject& object,
                                                 const std::string& key) {
    platform::Value value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

inline std::optional<platform::Date> optionalDate(platform::store::ManagedObject& object,
                                                  const std::string& key) {
    platform::Value value = object.value(key);
    if (!value.isDate()) return std::nullopt;
    return value.asDate();
}

template <class T>
bool setOptional(platform::store::ManagedObject& object, const std::string& key,
                 const std::optional<T>& value) {
    return object.setValue(key, value ? platform::Value(*value) : platform::Value());
}
