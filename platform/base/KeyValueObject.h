#pragma once

#include "platform/base/Data.h"
#include "platform/base/Date.h"
#include "platform/base/KeyValueObservable.h"
#include "platform/base/Observable.h"
#include "platform/base/Value.h"

#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// A KeyValueObservable whose key paths are the Observable members of the class, each
// exposed under its name in the constructor:
//
//     class DuplicateController : public platform::KeyValueObject {
//     public:
//         DuplicateController() {
//             exposeProperty("findsNewDuplicates", findsNewDuplicates_);
//             exposeProperty("findsOldDuplicates", findsOldDuplicates_);
//         }
//         ...
//     private:
//         platform::Observable<bool> findsNewDuplicates_;
//         platform::Observable<bool> findsOldDuplicates_;
//     };
//
// Exposed properties convert between their type and Value: bool, integers of up to 64 bits
// (signed) or 32 bits (unsigned), float and double, std::string, Data, Date, Value and its
// Array and Dictionary. Numbers and bools convert into each other (a number that is not
// zero is true; a double is cut toward zero and held within the integer's range, NaN is
// 0); null gives the type's empty value (false, 0, "", ...), so that removing a bound
// setting turns a switch off. A value of another kind is refused with a log line and the
// property keeps its value.
//
// A key path whose value is computed, or kept somewhere other than an Observable, is
// exposed with its own functions (`exposeKeyPath`). Naming a key path that was not exposed
// writes a log line: the read answers null, the write and the observation do nothing.
class KeyValueObject : public KeyValueObservable {
public:
    Value valueForKeyPath(const std::string& keyPath) const override;
    void setValueForKeyPath(const std::string& keyPath, const Value& value) override;
    [[nodiscard]] ObserverToken addObserverForKeyPath(const std::string& keyPath,
                                                      KeyValueObservingOptions options,
                                                      Observer observer) override;

protected:
    struct Accessors {
        std::function<Value()> get;
        // Empty for a key path that can't be written.
        std::function<void(const Value&)> set;
        std::function<ObserverToken(KeyValueObservingOptions, Observer)> observe;
    };

    void exposeKeyPath(std::string keyPath, Accessors accessors);

    template <class T> void exposeProperty(std::string keyPath, Observable<T>& property) {
        exposeKeyPath(keyPath, {[&property] { return toValue(property.get()); },
                                [this, &property, keyPath](const Value& value) {
                                    if (auto converted = fromValue<T>(value)) {
                                        property.set(std::move(*converted));
                                    } else {
                                        refuse(keyPath, value);
                                    }
                                },
                                [&property](KeyValueObservingOptions options, Observer observer) {
                                    return property.addObserver(options, std::move(observer));
                                }});
    }

private:
    template <class T> static Value toValue(const T& value) {
        if constexpr (std::is_floating_point_v<T>) {
            return Value(static_cast<double>(value));
        } else {
            return Value(value);
        }
    }

    template <class T> static std::optional<T> fromValue(const Value& value) {
        if (value.isNull()) return T{};
        if constexpr (std::same_as<T, Value>) {
            return value;
        } else if constexpr (std::same_as<T, bool>) {
            if (value.isBool()) return value.asBool();
            if (value.isInteger()) return value.asInteger() != 0;
            if (value.isDouble()) return value.asDouble() != 0;
        } else if constexpr (std::is_arithmetic_v<T>) {
            if (value.isBool()) return T(value.asBool() ? 1 : 0);
            if (value.isInteger()) return numberAs<T>(value.asInteger());
            if (value.isDouble()) return numberAs<T>(value.asDouble());
        } else if constexpr (std::same_as<T, std::string>) {
            if (value.isString()) return value.asString();
        } else if constexpr (std::same_as<T, Data>) {
            if (value.isData()) return value.asData();
        } else if constexpr (std::same_as<T, Date>) {
            if (value.isDate()) return value.asDate();
        } else if constexpr (std::same_as<T, Value::Array>) {
            if (value.isArray()) return value.asArray();
        } else if constexpr (std::same_as<T, Value::Dictionary>) {
            if (value.isDictionary()) return value.asDictionary();
        } else {
            static_assert(sizeof(T) == 0, "no conversion between this type and Value");
        }
        return std::nullopt;
    }

    // `number` as T, held within T's range (NaN as 0) so that the conversion is defined.
    template <class T, class Number> static T numberAs(Number number) {
        if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(number);
        } else {
            if constexpr (std::is_floating_point_v<Number>) {
                if (std::isnan(number)) return 0;
                if (number <= static_cast<Number>(std::numeric_limits<T>::min()))
                    return std::numeric_limits<T>::min();
                if (number >= static_cast<Number>(std::numeric_limits<T>::max()))
                    return std::numeric_limits<T>::max();
                return static_cast<T>(number);
            } else {
                if (std::cmp_less(number, std::numeric_limits<T>::min()))
                    return std::numeric_limits<T>::min();
                if (std::cmp_greater(number, std::numeric_limits<T>::max()))
                    return std::numeric_limits<T>::max();
                return static_cast<T>(number);
            }
        }
    }

    const Accessors* accessors(const std::string& keyPath, const char* use) const;
    void refuse(const std::string& keyPath, const Value& value) const;

    std::map<std::string, Accessors> keyPaths_;
};

} // namespace platform
