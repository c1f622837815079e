#include "platform/base/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// Data longer than this shows only its first bytes in a description.
constexpr std::size_t describedDataBytes = 32;

void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendNumber(std::string& out, auto number) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, number).ptr;
    out.append(text, end);
}

void describe(std::string& out, const Value& value) {
    switch (value.type()) {
    case Value::Type::null:
        out += "null";
        break;
    case Value::Type::boolean:
        out += value.asBool() ? "true" : "false";
        break;
    case Value::Type::integer:
        appendNumber(out, value.asInteger());
        break;
    case Value::Type::real:
        appendNumber(out, value.asDouble());
        break;
    case Value::Type::string:
        appendQuoted(out, value.asString());
        break;
    case Value::Type::data: {
        const Data& data = value.asData();
        out += '<';
        for (std::size_t i = 0; i < data.size() && i < describedDataBytes; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", data.bytes()[i]);
            out += hex;
        }
        if (data.size() > describedDataBytes)
            out += "... " + std::to_string(data.size()) + " bytes";
        out += '>';
        break;
    }
    case Value::Type::date:
        out += value.asDate().iso8601();
        break;
    case Value::Type::array: {
        out += '[';
        const char* separator = "";
        for (const Value& element : value.asArray()) {
            out += separator;
            describe(out, element);
            separator = ", ";
        }
        out += ']';
        break;
    }
    case Value::Type::dictionary: {
        out += '{';
        const char* separator = "";
        for (const auto& [key, element] : value.asDictionary()) {
            out += separator;
            appendQuoted(out, key);
            out += ": ";
            describe(out, element);
            separator = ", ";
        }
        out += '}';
        break;
    }
    }
}

} // namespace

Value::Value(Array array) : storage_(std::make_shared<const Array>(std::move(array))) {}

Value::Value(Dictionary dictionary)
    : storage_(std::make_shared<const Dictionary>(std::move(dictionary))) {}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

const char* Value::typeName() const {
    static const char* const names[] = {"null", "bool", "integer", "double",    "string",
                                        "data", "date", "array",   "dictionary"};
    return names[storage_.index()];
}

bool Value::asBool() const {
    return isBool() && std::get<bool>(storage_);
}

std::int64_t Value::asInteger() const {
    return isInteger() ? std::get<std::int64_t>(storage_) : 0;
}

double Value::asDouble() const {
    return isDouble() ? std::get<double>(storage_) : 0;
}

const std::string& Value::asString() const {
    static const std::string none;
    return isString() ? std::get<std::string>(storage_) : none;
}

const Data& Value::asData() const {
    static const Data none;
    return isData() ? std::get<Data>(storage_) : none;
}

Date Value::asDate() const {
    return isDate() ? std::get<Date>(storage_) : Date();
}

const Value::Array& Value::asArray() const {
    static const Array none;
    return isArray() ? *std::get<std::shared_ptr<const Array>>(storage_) : none;
}

const Value::Dictionary& Value::asDictionary() const {
    static const Dictionary none;
    return isDictionary() ? *std::get<std::shared_ptr<const Dictionary>>(storage_) : none;
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::null:
        return true;
    case Value::Type::boolean:
        return a.asBool() == b.asBool();
    case Value::Type::integer:
        return a.asInteger() == b.asInteger();
    case Value::Type::real:
        return a.asDouble() == b.asDouble() ||
               (std::isnan(a.asDouble()) && std::isnan(b.asDouble()));
    case Value::Type::string:
        return a.asString() == b.asString();
    case Value::Type::data:
        return a.asData() == b.asData();
    case Value::Type::date:
        return a.asDate() == b.asDate();
    case Value::Type::array:
        return a.asArray() == b.asArray();
    case Value::Type::dictionary:
        return a.asDictionary() == b.asDictionary();
    }
    return false;
}

std::string Value::description() const {
    std::string out;
    describe(out, *this);
    return out;
}

} // namespace platform
