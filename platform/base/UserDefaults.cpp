#include "platform/base/UserDefaults.h"

#include "platform/base/SystemLog.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct UserDefaults::Registration {
    explicit Registration(Observer observer) : observer(std::move(observer)) {}
    Observer observer;
    // Cleared when the token goes, so a notification round already under way skips it.
    std::atomic<bool> active{true};
};

namespace {

using Json = nlohmann::json;

// ---- Conversions of the typed getters ----

// The integer at the start of `text` after white space, as settings readers take "42",
// "-7 apples" or "3.9" (3); 0 when there is none; held within the int64 range.
std::int64_t leadingInteger(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string_view::npos) return 0;
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// The number at the start of `text` after white space ("2.5", "-1e3 units"); 0 when none.
double leadingDouble(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string_view::npos) return 0;
    if (text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
    double value = 0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

// A double cut toward zero, held within the int64 range (NaN as 0): the plain cast is
// undefined for values outside it.
std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (value < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

bool boolOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::boolean:
        return value.asBool();
    case Value::Type::integer:
        return value.asInteger() != 0;
    case Value::Type::real:
        return value.asDouble() != 0;
    case Value::Type::string: {
        const std::string& text = value.asString();
        return equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true") || text == "1";
    }
    default:
        return false;
    }
}

std::int64_t integerOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::boolean:
        return value.asBool() ? 1 : 0;
    case Value::Type::integer:
        return value.asInteger();
    case Value::Type::real:
        return truncated(value.asDouble());
    case Value::Type::string:
        return leadingInteger(value.asString());
    default:
        return 0;
    }
}

double doubleOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::boolean:
        return value.asBool() ? 1 : 0;
    case Value::Type::integer:
        return static_cast<double>(value.asInteger());
    case Value::Type::real:
        return value.asDouble();
    case Value::Type::string:
        return leadingDouble(value.asString());
    default:
        return 0;
    }
}

template <typename Number> std::string decimalText(Number number) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, number).ptr);
}

// ---- The settings file ----
//
// A JSON object of key -> value. JSON's own types carry null, bool, integers, doubles
// (written with a fraction or exponent, so they read back as doubles), strings and
// arrays; the other kinds are objects with a single "$" key: {"$data": base64},
// {"$date": ISO 8601}, {"$double": "nan" | "inf" | "-inf"} for what JSON numbers can't
// hold, and {"$dictionary": {...}} for a dictionary whose only key begins with "$".

Json encode(const Value& value) {
    switch (value.type()) {
    case Value::Type::null:
        return nullptr;
    case Value::Type::boolean:
        return value.asBool();
    case Value::Type::integer:
        return value.asInteger();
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
            array.push_back(encode(element));
        return array;
    }
    case Value::Type::dictionary: {
        Json object = Json::object();
        for (const auto& [key, element] : value.asDictionary())
            object[key] = encode(element);
        const auto& dictionary = value.asDictionary();
        if (dictionary.size() == 1 && dictionary.begin()->first.starts_with('$'))
            return {{"$dictionary", std::move(object)}};
        return object;
    }
    }
    return nullptr;
}

std::optional<Value> decode(const Json& json);

std::optional<Value::Dictionary> decodeObject(const Json& json) {
    Value::Dictionary dictionary;
    for (const auto& [key, element] : json.items()) {
        auto value = decode(element);
        if (!value) return std::nullopt;
        dictionary.emplace(key, std::move(*value));
    }
    return dictionary;
}

// A tagged object ({"$data": ...} and the like); nullopt when the payload is not what the
// tag promises.
std::optional<Value> decodeTagged(const std::string& tag, const Json& payload) {
    if (tag == "$dictionary") {
        if (!payload.is_object()) return std::nullopt;
        auto dictionary = decodeObject(payload);
        if (!dictionary) return std::nullopt;
        return Value(std::move(*dictionary));
    }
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
    if (text == "nan") return Value(std::numeric_limits<double>::quiet_NaN());
    if (text == "inf") return Value(std::numeric_limits<double>::infinity());
    if (text == "-inf") return Value(-std::numeric_limits<double>::infinity());
    return std::nullopt;
}

bool isTag(const std::string& key) {
    return key == "$data" || key == "$date" || key == "$double" || key == "$dictionary";
}

std::optional<Value> decode(const Json& json) {
    switch (json.type()) {
    case Json::value_t::null:
        return Value();
    case Json::value_t::boolean:
        return Value(json.get<bool>());
    case Json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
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
            auto value = decode(element);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return Value(std::move(array));
    }
    case Json::value_t::object: {
        if (json.size() == 1 && isTag(json.begin().key()))
            return decodeTagged(json.begin().key(), json.begin().value());
        auto dictionary = decodeObject(json);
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

// Makes the folder and its missing parents (mode 0700: settings are the user's own).
bool makeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Replaces the file with `text` so that a crash at any moment leaves either the old or the
// new file, never a part: write a temporary file in the same folder, flush it to the disk,
// then rename it over the old one. Answers the failure, or an empty text.
std::string replaceFile(const std::string& path, const std::string& text) {
    std::string folder = folderOf(path);
    if (!makeFolders(folder)) return "can't make the folder: " + errnoText();
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return "can't create a temporary file: " + errnoText();
    std::string failure;
    if (!writeAll(fd, text))
        failure = "can't write: " + errnoText();
    else if (::fsync(fd) != 0)
        failure = "can't flush to disk: " + errnoText();
    if (::close(fd) != 0 && failure.empty()) failure = "can't close: " + errnoText();
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = "can't rename the temporary file: " + errnoText();
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return failure;
    }
    // The rename lives in the folder: flush it too, or a crash could bring the old file back.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

enum class ReadResult { read, missing, failed };

ReadResult readFile(const std::string& path, std::string* text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // ENOTDIR: a part of the folder path is a file, so there is no settings file either.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::failed;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return ReadResult::failed;
        }
        if (n == 0) break;
        text->append(buffer, size_t(n));
    }
    ::close(fd);
    return ReadResult::read;
}

// "<path>.damaged-20261212-183001", with "-2", "-3"... when a file of that name is there
// already, so an earlier damaged file is never overwritten.
std::string damagedFileName(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    for (int n = 2; ::access(name.c_str(), F_OK) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// The folder of the program's settings; nullopt when neither XDG_CONFIG_HOME nor HOME says
// where it is. A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
std::optional<std::string> settingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/Tovrelle";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/Tovrelle";
    return std::nullopt;
}

// One instance per file, so that two holders of the same settings never overwrite each
// other's changes.
std::mutex openFilesMutex;
std::map<std::string, std::weak_ptr<UserDefaults>> openFiles;

std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardDefaults;
// Instances that `setStandard` replaced: references handed out by `standard()` stay valid.
std::vector<std::shared_ptr<UserDefaults>> replacedStandards;

} // namespace

// ---- Making instances ----

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(""));
}

std::shared_ptr<UserDefaults> UserDefaults::openFile(const std::string& path) {
    std::lock_guard lock(openFilesMutex);
    if (auto open = openFiles[path].lock()) return open;
    std::erase_if(openFiles, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(path));
    defaults->load();
    openFiles[path] = defaults;
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const std::string& path) {
    return openFile(path);
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        systemLog("Can't use '" + name +
                  "' as the name of a user defaults suite; its settings are kept in memory only");
        return inMemory();
    }
    auto folder = settingsFolder();
    if (!folder) {
        systemLog("Can't find the settings folder (neither XDG_CONFIG_HOME nor HOME is set); "
                  "the settings of '" +
                  name + "' are kept in memory only");
        return inMemory();
    }
    return openFile(*folder + "/" + name + ".json");
}

std::shared_ptr<UserDefaults> UserDefaults::standardShared() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) standardDefaults = suite("Defaults");
    return standardDefaults;
}

UserDefaults& UserDefaults::standard() {
    return *standardShared();
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(standardMutex);
    if (standardDefaults) replacedStandards.push_back(std::move(standardDefaults));
    standardDefaults = std::move(defaults);
}

// ---- Reading ----

std::optional<Value> UserDefaults::effectiveValue(const std::string& key) const {
    if (auto stored = stored_.find(key); stored != stored_.end()) return stored->second;
    if (auto registered = registered_.find(key); registered != registered_.end())
        return registered->second;
    return std::nullopt;
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return effectiveValue(key);
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = object(key);
    return value && boolOf(*value);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = object(key);
    return value ? integerOf(*value) : 0;
}

float UserDefaults::floatForKey(const std::string& key) const {
    return static_cast<float>(doubleForKey(key));
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = object(key);
    return value ? doubleOf(*value) : 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    switch (value->type()) {
    case Value::Type::string:
        return value->asString();
    case Value::Type::integer:
        return decimalText(value->asInteger());
    case Value::Type::real:
        return decimalText(value->asDouble());
    case Value::Type::boolean:
        return value->asBool() ? "1" : "0";
    default:
        return std::nullopt;
    }
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->isData()) return std::nullopt;
    return value->asData();
}

std::optional<Value::Array> UserDefaults::arrayForKey(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->isArray()) return std::nullopt;
    return value->asArray();
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->asDictionary();
}

// ---- Changing ----

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) {
            auto before = effectiveValue(key);
            if (value.isNull())
                registered_.erase(key);
            else
                registered_.insert_or_assign(key, value);
            if (effectiveValue(key) != before) changed.push_back(key);
        }
    }
    notify(changed);
}

void UserDefaults::set(const std::string& key, Value value) {
    if (value.isNull())
        change(key, std::nullopt);
    else
        change(key, std::move(value));
}

void UserDefaults::removeObject(const std::string& key) {
    change(key, std::nullopt);
}

void UserDefaults::change(const std::string& key, std::optional<Value> value) {
    std::optional<Value::Dictionary> snapshot;
    std::uint64_t generation = 0;
    bool effectiveChanged = false;
    {
        std::lock_guard lock(mutex_);
        auto stored = stored_.find(key);
        bool unchanged =
            value ? stored != stored_.end() && stored->second == *value : stored == stored_.end();
        if (unchanged) return;
        auto before = effectiveValue(key);
        if (value)
            stored_.insert_or_assign(key, std::move(*value));
        else
            stored_.erase(stored);
        effectiveChanged = effectiveValue(key) != before;
        if (!path_.empty()) {
            snapshot = stored_;
            generation = ++generation_;
        }
    }
    if (snapshot) save(std::move(*snapshot), generation);
    if (effectiveChanged) notify({key});
}

// ---- Observing ----

ObserverToken UserDefaults::addObserver(const std::string& key, Observer observer) {
    auto registration = std::make_shared<Registration>(std::move(observer));
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextObserverId_++;
        observers_[key][id] = registration;
    }
    return ObserverToken(
        [weakSelf = weak_from_this(), weakRegistration = std::weak_ptr(registration), key, id] {
            if (auto registration = weakRegistration.lock()) registration->active = false;
            auto self = weakSelf.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            auto forKey = self->observers_.find(key);
            if (forKey == self->observers_.end()) return;
            forKey->second.erase(id);
            if (forKey->second.empty()) self->observers_.erase(forKey);
        });
}

void UserDefaults::notify(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        std::vector<std::shared_ptr<Registration>> registrations;
        {
            std::lock_guard lock(mutex_);
            auto forKey = observers_.find(key);
            if (forKey == observers_.end()) continue;
            for (const auto& [id, registration] : forKey->second)
                registrations.push_back(registration);
        }
        for (const auto& registration : registrations)
            if (registration->active) registration->observer(key);
    }
}

// ---- The file ----

void UserDefaults::load() {
    std::string text;
    switch (readFile(path_, &text)) {
    case ReadResult::missing:
        return;
    case ReadResult::failed:
        // Writing would replace a file we never read: keep this run's changes in memory.
        systemLog("Can't read user defaults from '" + path_ + "': " + errnoText() +
                  "; changes are kept in memory only");
        path_.clear();
        return;
    case ReadResult::read:
        break;
    }

    Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    std::optional<Value::Dictionary> values;
    const char* problem = nullptr;
    if (json.is_discarded())
        problem = "not valid JSON";
    else if (!json.is_object())
        problem = "not a JSON object";
    else if (!(values = decodeObject(json)))
        problem = "holds a value that can't be read";
    else {
        for (const auto& [key, value] : *values)
            if (value.isNull()) problem = "holds a null setting";
    }
    if (!problem) {
        stored_ = std::move(*values);
        return;
    }

    std::string aside = damagedFileName(path_);
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
        systemLog("User defaults file '" + path_ + "' is damaged (" + problem + "); moved it to '" +
                  aside + "' and went on with the defaults");
    } else {
        systemLog("User defaults file '" + path_ + "' is damaged (" + problem +
                  ") and can't be moved aside: " + errnoText() +
                  "; went on with the defaults, the next change replaces it");
    }
}

void UserDefaults::save(Value::Dictionary snapshot, std::uint64_t generation) {
    std::lock_guard lock(saveMutex_);
    // A later change may have been saved while this one waited; its snapshot holds this one.
    if (generation <= savedGeneration_) return;
    savedGeneration_ = generation;
    Json json = Json::object();
    for (const auto& [key, value] : snapshot)
        json[key] = encode(value);
    // Texts are UTF-8 by contract; a stray invalid byte is written as U+FFFD rather than
    // losing every setting of the file.
    std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::string failure = replaceFile(path_, text);
    if (!failure.empty())
        systemLog("Can't save user defaults to '" + path_ + "': " + failure +
                  "; the changes are kept in memory");
}

} // namespace platform
