#include "platform/base/UserDefaults.h"

#include "platform/base/SystemLog.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform {

struct UserDefaults::Registration {
    explicit Registration(Observer observer) : observer(std::move(observer)) {}
    Observer observer;
    // Cleared when the token goes, so a notification round already under way skips it.
    std::atomic<bool> active{true};
};

namespace {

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

UserDefaults::UserDefaults(std::optional<SettingsFile> file) : file_(std::move(file)) {}

UserDefaults::~UserDefaults() = default;

const std::string& UserDefaults::path() const {
    static const std::string none;
    return file_ ? file_->path() : none;
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt));
}

std::shared_ptr<UserDefaults> UserDefaults::openFile(const std::string& path) {
    std::lock_guard lock(openFilesMutex);
    if (auto open = openFiles[path].lock()) return open;
    std::erase_if(openFiles, [](const auto& entry) { return entry.second.expired(); });
    SettingsFile file(path);
    auto values = file.load();
    // A file that is there but can't be read must not be replaced: this run's changes then
    // stay in memory.
    std::shared_ptr<UserDefaults> defaults(
        new UserDefaults(values ? std::optional(std::move(file)) : std::nullopt));
    if (values) defaults->stored_ = std::move(*values);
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

std::optional<Value> UserDefaults::storedObject(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto stored = stored_.find(key); stored != stored_.end()) return stored->second;
    return std::nullopt;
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
        if (file_) {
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

void UserDefaults::save(Value::Dictionary snapshot, std::uint64_t generation) {
    std::lock_guard lock(saveMutex_);
    // A later change may have been saved while this one waited; its snapshot holds this one.
    if (generation <= savedGeneration_) return;
    savedGeneration_ = generation;
    file_->save(snapshot);
}

} // namespace platform
