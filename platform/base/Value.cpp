/*
 * Implements Value's typed accessors, equality and log description. Arrays and dictionaries sit
 * behind shared const pointers, so copies of a Value share one container, and a decoded graph can
 * reach the same container many times. Description and Comparison both key on a container's
 * address, so each shared container is walked once rather than once per path to it. Accessors
 * asked for the wrong type answer a zero, false or empty fallback instead of failing.
 */
#include "platform/base/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_set>
#include <utility>

namespace platform {
namespace {

// Data longer than this shows only its first bytes in a description.
constexpr std::size_t describedDataBytes = 32;

// A description is for a log line; past this it ends with "...".
constexpr std::size_t maxDescriptionBytes = 64 * 1024;

// The identity of an array's or dictionary's shared contents, or null for other values.
const void* containerIdentity(const Value& value) {
    // Empty containers answer null, so they are never shortened to "[...]". In Comparison, two
    // empty containers of the same type meet at `first == second` and are equal without a walk.
    if (value.isArray() && !value.asArray().empty()) return &value.asArray();
    if (value.isDictionary() && !value.asDictionary().empty()) return &value.asDictionary();
    return nullptr;
}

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
    // Integers and doubles are written as their shortest exact text, so 2.5 gives "2.5", and 32
    // chars hold any int64 or double this way.
    auto end = std::to_chars(text, text + sizeof text, number).ptr;
    out.append(text, end);
}

// Decoded archives share sub-objects, so a value may be a graph whose unfolded tree is
// exponentially large: each shared array or dictionary is written out once, and where it
// comes again it stands as "[...]" or "{...}".
struct Description {
    std::string out;
    std::unordered_set<const void*> written;

    // Checked only before each value, so the text may pass the limit by the length of the value
    // being written; description() cuts it back.
    bool full() const { return out.size() > maxDescriptionBytes; }
    void describe(const Value& value);
};

void Description::describe(const Value& value) {
    if (full()) return;
    // The identity is recorded on first sight, so a later appearance anywhere is abbreviated, not
    // only a cycle. For example, [a, a] with shared a = [1] gives "[[1], [...]]".
    if (const void* identity = containerIdentity(value);
        identity && !written.insert(identity).second) {
        out += value.isArray() ? "[...]" : "{...}";
        return;
    }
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
        // A 40-byte Data writes the hex of its first 32 bytes, then "... 40 bytes".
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
            describe(element);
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
            describe(element);
            separator = ", ";
        }
        out += '}';
        break;
    }
    }
}

} // namespace

// Holding the container as shared const lets copies share it, which is what containerIdentity
// relies on.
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
    // The names must stay in the order of storage_'s variant alternatives, since index() picks the
    // name.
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
    // The static empty fallbacks let the accessors return references that stay valid on a type
    // mismatch.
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

namespace {

// Compares two values that may be graphs of shared sub-objects (see Description): a pair
// of shared containers found equal once is not compared again, and a container is equal
// to itself.
class Comparison {
public:
    bool equal(const Value& a, const Value& b);

private:
    std::set<std::pair<const void*, const void*>> equalPairs_;
};

bool Comparison::equal(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Value::Type::null:
        return true;
    case Value::Type::boolean:
        return a.asBool() == b.asBool();
    case Value::Type::integer:
        return a.asInteger() == b.asInteger();
    case Value::Type::real:
        // NaN equals NaN here, unlike plain ==, so a Value holding NaN equals its copy.
        return a.asDouble() == b.asDouble() ||
               (std::isnan(a.asDouble()) && std::isnan(b.asDouble()));
    case Value::Type::string:
        return a.asString() == b.asString();
    case Value::Type::data:
        return a.asData() == b.asData();
    case Value::Type::date:
        return a.asDate() == b.asDate();
    case Value::Type::array:
    case Value::Type::dictionary:
        break;
    }
    const void* first = containerIdentity(a);
    const void* second = containerIdentity(b);
    // The same shared container is equal to itself without being walked.
    if (first == second) return true;
    if (!first || !second) return false;
    // Only pairs found equal are remembered, keyed by the ordered pair of addresses, so (a, b) and
    // (b, a) are separate entries.
    if (equalPairs_.count({first, second})) return true;
    bool same;
    if (a.isArray()) {
        // The four-iterator std::equal answers false for different lengths before comparing
        // elements.
        same = std::equal(a.asArray().begin(), a.asArray().end(), b.asArray().begin(),
                          b.asArray().end(),
                          [this](const Value& x, const Value& y) { return equal(x, y); });
    } else {
        same =
            std::equal(a.asDictionary().begin(), a.asDictionary().end(), b.asDictionary().begin(),
                       b.asDictionary().end(), [this](const auto& x, const auto& y) {
                           // Entries are paired by position in each dictionary's iteration order,
                           // and keys and values must both match.
                           return x.first == y.first && equal(x.second, y.second);
                       });
    }
    if (same) equalPairs_.insert({first, second});
    return same;
}

} // namespace

bool operator==(const Value& a, const Value& b) {
    // Each comparison gets a fresh set of equal pairs, so nothing is remembered between calls.
    return Comparison().equal(a, b);
}

std::string Value::description() const {
    Description description;
    description.describe(*this);
    if (description.full()) {
        std::size_t end = maxDescriptionBytes;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut lands on the start of a
        // character, not inside one. Since out is longer than the limit, out[end] is in range.
        while (end > 0 && (static_cast<unsigned char>(description.out[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 sequence
        description.out.resize(end);
        description.out += "...";
    }
    return std::move(description.out);
}

} // namespace platform
