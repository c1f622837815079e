/*
 * Turns the stored settings into JSON text and back, and reads and replaces the file on disk.
 * encodeValue and decodeValue map each Value to JSON and back: decodeObject handles plain objects,
 * decodeTagged handles single-key "$" objects, and a depth count rejects nesting deeper than
 * maxDepth. load reads the file within a size limit and checks it with decode. When the file is
 * damaged, load logs it and either leaves the file in place or renames it aside. save encodes the
 * values and passes the text to replaceFile, which shares the instance's folderMade_ flag, so the
 * folder is made once and again only when a write finds it gone.
 */
#include "platform/base/SettingsFile.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/PrivateFiles.h"
#include "platform/base/SystemLog.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using Json = nlohmann::json;

// No program writes settings nested this deep; the limit keeps decoding, and every later
// walk over the values, far from the end of the stack.
constexpr int maxDepth = 200;

// Far above what settings take; a larger file is no settings file and is left alone.
constexpr std::size_t maxFileBytes = 16 << 20;

// Only these four keys mark a tagged object. A single-key object with any other key, starting with
// "$" or not, decodes as a plain dictionary.
bool isTag(const std::string& key) {
    return key == "$data" || key == "$date" || key == "$double" || key == "$dictionary";
}

Json encodeValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::null:
        return nullptr;
    case Value::Type::boolean:
        return value.asBool();
    case Value::Type::integer:
        return value.asInteger();
    // Finite numbers stay JSON numbers. NaN becomes {"$double": "nan"} and negative infinity
    // becomes {"$double": "-inf"}.
    case Value::Type::real: {
        double number = value.asDouble();
        if (std::isfinite(number)) return number;
        return {{"$double", std::isnan(number) ? "nan" : number > 0 ? "inf" : "-inf"}};
    }
    case Value::Type::string:
        return value.asString();
    case Value::Type::data:
        return {{"$data", value.asData().base64Encoded()}};
    case Value::Type::date:
        return {{"$date", value.asDate().iso8601()}};
    case Value::Type::array: {
        Json array = Json::array();
        for (const Value& element : value.asArray())
            array.push_back(encodeValue(element));
        return array;
    }
    case Value::Type::dictionary: {
        Json object = Json::object();
        for (const auto& [key, element] : value.asDictionary())
            object[key] = encodeValue(element);
        // A dictionary whose only key is a tag would read back as that tagged kind, so it is
        // wrapped: {"$date": 5} is written as {"$dictionary": {"$date": 5}}. Objects with two or
        // more keys need no wrapper, because decodeValue treats only single-key objects as tags.
        const auto& dictionary = value.asDictionary();
        if (dictionary.size() == 1 && isTag(dictionary.begin()->first))
            return {{"$dictionary", std::move(object)}};
        return object;
    }
    }
    // Reached only for a type value outside the cases above.
    return nullptr;
}

std::optional<Value> decodeValue(const Json& json, int depth);

// One element that fails to decode fails the whole object; it is never dropped on its own.
// Elements are decoded at depth + 1.
std::optional<Value::Dictionary> decodeObject(const Json& json, int depth) {
    Value::Dictionary dictionary;
    for (const auto& [key, element] : json.items()) {
        auto value = decodeValue(element, depth + 1);
        if (!value) return std::nullopt;
        dictionary.emplace(key, std::move(*value));
    }
    return dictionary;
}

// A tagged object ({"$data": ...} and the like); nullopt when the payload is not what the
// tag promises.
std::optional<Value> decodeTagged(const std::string& tag, const Json& payload, int depth) {
    // The payload is decoded at the wrapper's own depth, so the wrapper and its payload count as
    // one level.
    if (tag == "$dictionary") {
        if (!payload.is_object()) return std::nullopt;
        auto dictionary = decodeObject(payload, depth);
        if (!dictionary) return std::nullopt;
        return Value(std::move(*dictionary));
    }
    // The other three tags all take a string payload; a number or object under them counts as
    // damage.
    if (!payload.is_string()) return std::nullopt;
    const auto& text = payload.get_ref<const std::string&>();
    if (tag == "$data") {
        auto data = Data::fromBase64(text);
        if (!data) return std::nullopt;
        return Value(std::move(*data));
    }
    if (tag == "$date") {
        auto date = Date::fromISO8601(text);
        if (!date) return std::nullopt;
        return Value(*date);
    }
    // At this point the tag is "$double". Only these three exact texts are accepted, so a text
    // such as "1.5" under it fails.
    if (text == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
    if (text == "inf") return Value(std::numeric_limits<double>::infinity());
    if (text == "-inf") return Value(-std::numeric_limits<double>::infinity());
    return std::nullopt;
}

// `depth` counts the arrays and objects around `json`; deeper than `maxDepth` is damage.
std::optional<Value> decodeValue(const Json& json, int depth) {
    // Checked before the type, so even a plain number past the limit fails.
    if (depth > maxDepth) return std::nullopt;
    switch (json.type()) {
    case Json::value_t::null:
        return Value();
    case Json::value_t::boolean:
        return Value(json.get<bool>());
    case Json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    // Unsigned numbers above the int64 maximum, such as 18446744073709551615, become the nearest
    // double; smaller ones stay integers.
    case Json::value_t::number_unsigned: {
        auto number = json.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Value(static_cast<double>(number));
        return Value(static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float:
        return Value(json.get<double>());
    case Json::value_t::string:
        return Value(json.get<std::string>());
    case Json::value_t::array: {
        Value::Array array;
        for (const Json& element : json) {
            auto value = decodeValue(element, depth + 1);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return Value(std::move(array));
    }
    case Json::value_t::object: {
        if (json.size() == 1 && isTag(json.begin().key()))
            return decodeTagged(json.begin().key(), json.begin().value(), depth);
        auto dictionary = decodeObject(json, depth);
        if (!dictionary) return std::nullopt;
        return Value(std::move(*dictionary));
    }
    default:
        return std::nullopt;
    }
}

std::string errnoText() {
    return std::strerror(errno);
}

// For example, "a/b/s.json" gives "a/b", "/s.json" gives "/", and "s.json" gives ".".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts `text` in place of the file as `SettingsFile::save` describes; answers what failed,
// or an empty text. The folder is made unless `folderMade` says it was, and again when the
// write finds it gone.
std::string replaceFile(const std::string& path, const std::string& text, FileFlush flush,
                        std::atomic<bool>& folderMade) {
    // Read once at the start. If the folder was assumed made and the write fails with ENOENT or
    // ENOTDIR, the flag is cleared and the call repeats. In that repeat `assumed` is false, so a
    // second failure is returned instead of retried again.
    const bool assumed = folderMade.load();
    if (!assumed) {
        if (!makePrivateFolder(folderOf(path))) return "can't make the folder: " + errnoText();
        folderMade = true;
    }
    ErrorInfo error;
    if (writeFileAtomically(path, text, &error, flush)) return {};
    if (!assumed || (error.code != ENOENT && error.code != ENOTDIR)) return error.description;
    // Someone removed the folder since the last save.
    folderMade = false;
    return replaceFile(path, text, flush, folderMade);
}

} // namespace

bool SettingsFile::makeFolder() const {
    const bool made = makePrivateFolder(folderOf(path_));
    if (made) folderMade_ = true;
    return made;
}

std::optional<Value::Dictionary> SettingsFile::load(Damaged damaged, bool* wasDamaged) const {
    if (wasDamaged) *wasDamaged = false;
    int errorNumber = 0;
    // Reads at most 16 << 20 = 16,777,216 bytes; the reason for a failed read comes back through
    // errorNumber.
    const auto contents = readRegularFileContents(path_, maxFileBytes, &errorNumber);
    if (!contents) {
        // ENOTDIR: a part of the folder path is a file, so there is no settings file either.
        if (errorNumber == ENOENT || errorNumber == ENOTDIR) return Value::Dictionary();
        // EINVAL and EFBIG get their own wording; any other error uses the text from strerror.
        const std::string reason = errorNumber == EINVAL ? "not a regular file"
                                   : errorNumber == EFBIG
                                       ? "larger than " + std::to_string(maxFileBytes) + " bytes"
                                       : std::strerror(errorNumber);
        systemLog("Can't read user defaults from '" + path_ + "': " + reason +
                  "; changes are kept in memory only");
        // Nullopt here tells the caller that a file exists which must not be replaced.
        return std::nullopt;
    }

    const char* problem = nullptr;
    auto values = decode(contents->view(), &problem);
    if (values) return values;

    if (wasDamaged) *wasDamaged = true;
    if (damaged == Damaged::keepQuietly) return std::nullopt;
    if (damaged == Damaged::keep) {
        systemLog("User defaults file '" + path_ + "' can't be read (" + problem +
                  "); the settings in use stay until it is mended");
        return std::nullopt;
    }
    // After the rename, or after a failed rename, the defaults (an empty dictionary) are returned.
    // A file that could not be moved is overwritten by the next save.
    std::string aside = asideFileName(path_, "damaged");
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
        systemLog("User defaults file '" + path_ + "' is damaged (" + problem + "); moved it to '" +
                  aside + "' and went on with the defaults");
    } else {
        systemLog("User defaults file '" + path_ + "' is damaged (" + problem +
                  ") and can't be moved aside: " + errnoText() +
                  "; went on with the defaults, the next change replaces it");
    }
    return Value::Dictionary();
}

std::optional<Value::Dictionary> SettingsFile::decode(std::string_view text, const char** problem) {
    // Parsing reports bad JSON as a discarded value instead of throwing, and the branches below
    // check for that.
    Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    std::optional<Value::Dictionary> values;
    const char* found = nullptr;
    if (json.is_discarded())
        found = "not valid JSON";
    else if (!json.is_object())
        found = "not a JSON object";
    else if (!(values = decodeObject(json, 1)))
        found = "holds a value that can't be read";
    else {
        // A null at the top level rejects the whole file, although nulls inside arrays and
        // dictionaries are accepted.
        for (const auto& [key, value] : *values)
            if (value.isNull()) found = "holds a null setting";
    }
    if (problem) *problem = found;
    if (found) return std::nullopt;
    return values;
}

std::string SettingsFile::encode(const Value::Dictionary& values) {
    Json json = Json::object();
    for (const auto& [key, value] : values)
        json[key] = encodeValue(value);
    // Texts are UTF-8 by contract; a stray invalid byte is written as U+FFFD rather than
    // losing every setting of the file.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool SettingsFile::save(const Value::Dictionary& values, FileFlush flush) const {
    // replaceFile answers an empty text on success.
    std::string failure = replaceFile(path_, encode(values), flush, folderMade_);
    if (failure.empty()) return true;
    systemLog("Can't save user defaults to '" + path_ + "': " + failure +
              "; the changes are kept in memory");
    return false;
}

} // namespace platform
