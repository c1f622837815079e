#pragma once

#include "platform/base/Data.h"
#include "platform/base/Date.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// A property-list value: what settings, archived options and record fields hold. One of
// null, bool, integer (int64), double, string (UTF-8), Data, Date, Array or Dictionary.
//
//     platform::Value::Dictionary defaults{{"MaxRecents", 20}, {"Sound", "Pop"},
//                                          {"Hidden", platform::Value::Array{"a", "b"}}};
//     const platform::Value& sound = defaults["Sound"];
//     if (sound.isString()) play(sound.asString());
//
// Values are immutable once made; arrays and dictionaries are shared between copies, so
// copying a Value is cheap whatever it holds. Each `asX()` answers the held value when the
// Value is of that kind and the empty value of the kind (false, 0, "", empty data, the 1970
// date, no elements) otherwise; ask `isX()` first where the difference matters. Numbers are
// not converted here: the typed getters of UserDefaults do the conversions settings expect.
class Value {
public:
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;

    enum class Type { null, boolean, integer, real, string, data, date, array, dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : storage_(value) {}
    // Any integer type that fits in int64 (unsigned 64-bit integers don't, and are refused
    // rather than silently wrapped).
    template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < 8)) Value(T value)
        : storage_(static_cast<std::int64_t>(value)) {}
    Value(double value) : storage_(value) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(Data data) : storage_(std::move(data)) {}
    Value(Date date) : storage_(date) {}
    Value(Array array);
    Value(Dictionary dictionary);

    // Out of line: GCC 12 reports a false "maybe uninitialized" wherever the variant's
    // assignment is inlined.
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Type type() const { return Type(storage_.index()); }
    // "null", "bool", "integer", "double", "string", "data", "date", "array", "dictionary".
    const char* typeName() const;

    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isInteger() const { return type() == Type::integer; }
    bool isDouble() const { return type() == Type::real; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::string; }
    bool isData() const { return type() == Type::data; }
    bool isDate() const { return type() == Type::date; }
    bool isArray() const { return type() == Type::array; }
    bool isDictionary() const { return type() == Type::dictionary; }

    bool asBool() const;
    std::int64_t asInteger() const;
    double asDouble() const;
    const std::string& asString() const;
    const Data& asData() const;
    Date asDate() const;
    const Array& asArray() const;
    const Dictionary& asDictionary() const;

    // Equal when of the same type with equal contents, compared deeply. Integer 1 and double
    // 1.0 are different values (the stored type is kept through a save and reload, so
    // treating them as one would hide a change of type); double NaN equals NaN, so that a
    // value read back equals the value written. Arrays and dictionaries shared between
    // places (as decoded archives share objects) are compared once, so the time stays
    // proportional to the distinct contents, not to the unfolded tree.
    friend bool operator==(const Value& a, const Value& b);

    // A one-line text for logs: JSON-like, with data as "<0a1b2c>" (long data cut short) and
    // dates in ISO 8601. A shared array or dictionary is written out where it first comes
    // and stands as "[...]" or "{...}" where it comes again; past 64 KB the text is cut and
    // ends with "...".
    std::string description() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date,
                 std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>
        storage_;
};

} // namespace platform
