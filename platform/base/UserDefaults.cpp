#include "platform/base/UserDefaults.h"

#include "platform/base/ASCII.h"
#include "platform/base/Data.h"
#include "platform/base/FileDescriptorWatcher.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SettingsFile.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Value.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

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
    for (; i < text.size() && isAsciiDigit(text[i]); ++i) {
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

// A setting read as a switch whatever its stored type: hand-edited files say "yes" or 1.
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
        return equalsIgnoringAsciiCase(text, "yes") || equalsIgnoringAsciiCase(text, "true") ||
               text == "1";
    }
    default:
        return false;
    }
}

// A setting read as an integer: reals cut toward zero, text by its leading number.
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

// A setting read as a number: switches as 0 or 1, text by its leading number.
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

// A number as stringForKey() answers it: the shortest text that reads back the same, in
// any locale.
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

// The folder of the program's state, by the same rules with XDG_STATE_HOME.
std::optional<std::string> stateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/Tovrelle";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/Tovrelle";
    return std::nullopt;
}

// Key lists are given as whole names and as prefixes of families of keys.
bool matchesNameOrPrefix(const std::string& key, const std::set<std::string>& names,
                         const std::vector<std::string>& prefixes) {
    if (names.count(key)) return true;
    for (const std::string& prefix : prefixes)
        if (key.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

std::optional<Value> valueIn(const Value::Dictionary& values, const std::string& key) {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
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

// inotify on the settings file's folder: editors replace the file by a rename, which a
// watch on the file itself would not follow.
struct UserDefaults::FileWatch {
    ~FileWatch() {
        watcher.reset();
        if (descriptor >= 0) ::close(descriptor);
    }
    int descriptor = -1;
    std::unique_ptr<FileDescriptorWatcher> watcher;
    std::atomic<bool> reloadPending{false};
};

struct UserDefaults::Private {
    Private(std::optional<SettingsFile> file, std::optional<SettingsFile> stateFile)
        : file_(std::move(file)), stateFile_(std::move(stateFile)) {}

    // All with mutex_ held.
    bool isStateKeyLocked(const std::string& key) const;
    bool writesAtOnce(const std::string& key) const;
    std::optional<Value> effectiveValue(const std::string& key) const;
    // Moves state keys and renamed keys out of `settings` into their places; the keys that
    // must be written again go to dirty_.
    void moveStrayKeys(Value::Dictionary& settings);
    // Puts this program's changes not yet written (dirty_) over `settings` read from the
    // file, then moves its stray keys; answers whether that moved keys into the state.
    bool keepUnwrittenChanges(Value::Dictionary& settings);
    // Replaces stored_ with `settings` and adds the keys whose answer changed to `changed`.
    void adoptSettings(Value::Dictionary settings, std::vector<std::string>& changed);

    // Set once while opening; none for values kept in memory only.
    std::optional<SettingsFile> file_;
    std::optional<SettingsFile> stateFile_;

    mutable std::mutex mutex_;
    Value::Dictionary registered_;
    Value::Dictionary stored_;
    // The settings file as last read or written, and the keys the program changed since.
    Value::Dictionary onDisk_;
    std::set<std::string> dirty_;
    // The settings file could not be read as settings at the last write: the changes in
    // dirty_ wait for it (said once in the log).
    bool waitingForFile_ = false;
    Value::Dictionary state_;
    std::set<std::string> stateKeys_;
    std::vector<std::string> statePrefixes_;
    std::set<std::string> atOnceKeys_;
    std::vector<std::string> atOncePrefixes_;
    std::vector<std::pair<std::string, std::string>> renamedKeys_;
    // Bumped with each change of state_, so that a write of an older snapshot is skipped.
    std::uint64_t stateGeneration_ = 0;
    RunLoop* stateLoop_ = nullptr;
    double stateInterval_ = 0;
    bool stateWriteScheduled_ = false;
    std::map<std::string, std::map<std::uint64_t, std::shared_ptr<Registration>>> observers_;
    std::uint64_t nextObserverId_ = 0;

    // Held while reading and writing the settings file: saves run outside mutex_, so reads
    // never wait for the disk.
    std::mutex saveMutex_;
    std::mutex stateSaveMutex_;
    std::uint64_t savedStateGeneration_ = 0;
    std::unique_ptr<FileWatch> watch_;
};

UserDefaults::UserDefaults(std::optional<SettingsFile> file, std::optional<SettingsFile> stateFile)
    : private_(std::make_unique<Private>(std::move(file), std::move(stateFile))) {}

UserDefaults::~UserDefaults() {
    private_->watch_.reset();
    flushState();
}

const std::string& UserDefaults::path() const {
    static const std::string none;
    return private_->file_ ? private_->file_->path() : none;
}

const std::string& UserDefaults::statePath() const {
    static const std::string none;
    return private_->stateFile_ ? private_->stateFile_->path() : none;
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt, std::nullopt));
}

std::shared_ptr<UserDefaults> UserDefaults::openFile(const std::string& path,
                                                     const std::string& statePath) {
    std::lock_guard lock(openFilesMutex);
    if (auto open = openFiles[path].lock()) return open;
    std::erase_if(openFiles, [](const auto& entry) { return entry.second.expired(); });
    SettingsFile file(path);
    auto values = file.load();
    std::optional<SettingsFile> stateFile;
    std::optional<Value::Dictionary> state;
    if (!statePath.empty()) {
        stateFile.emplace(statePath);
        state = stateFile->load();
        if (!state) stateFile.reset();
    }
    // A file that is there but can't be read must not be replaced: this run's changes then
    // stay in memory.
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(
        values ? std::optional(std::move(file)) : std::nullopt, std::move(stateFile)));
    if (values) {
        defaults->private_->stored_ = *values;
        defaults->private_->onDisk_ = std::move(*values);
    }
    if (state) defaults->private_->state_ = std::move(*state);
    openFiles[path] = defaults;
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const std::string& path,
                                                   const std::string& statePath) {
    return openFile(path, statePath);
}

namespace {

// A suite names a file in the settings folder: a name that could reach outside it is refused
// (and logged), and the suite then stays in memory.
bool isSuiteName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos) {
        systemLog("Can't use '" + name +
                  "' as the name of a user defaults suite; its settings are kept in memory only");
        return false;
    }
    return true;
}

// Moves `from` to `to` (copying across file systems); false with a log line on failure.
bool moveFile(const std::string& from, const std::string& to) {
    std::error_code failed;
    std::filesystem::rename(from, to, failed);
    if (failed == std::errc::cross_device_link) {
        failed.clear();
        std::filesystem::copy_file(from, to, failed);
        if (!failed) std::filesystem::remove(from, failed);
    }
    if (!failed) return true;
    systemLog("Can't move '" + from + "' to '" + to + "': " + failed.message() +
              "; it is read where it is");
    return false;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::machineSuite(const std::string& name) {
    if (!isSuiteName(name)) return inMemory();
    auto state = stateFolder();
    if (!state) {
        systemLog("Can't find the state folder (neither XDG_STATE_HOME nor HOME is set); the "
                  "values of '" +
                  name + "' are kept in memory only");
        return inMemory();
    }
    const std::string path = *state + "/" + name + ".json";
    std::error_code failed;
    if (auto settings = settingsFolder();
        settings && !std::filesystem::exists(path, failed) && !failed) {
        const std::string old = *settings + "/" + name + ".json";
        if (std::filesystem::is_regular_file(old, failed) && SettingsFile(path).makeFolder()) {
            if (moveFile(old, path)) {
                systemLog("Moved '" + old + "' to '" + path +
                          "': it belongs to this machine, not to the settings");
            } else {
                return openFile(old, {});
            }
        }
    }
    return openFile(path, {});
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    if (!isSuiteName(name)) return inMemory();
    auto folder = settingsFolder();
    if (!folder) {
        systemLog("Can't find the settings folder (neither XDG_CONFIG_HOME nor HOME is set); "
                  "the settings of '" +
                  name + "' are kept in memory only");
        return inMemory();
    }
    auto state = stateFolder();
    std::string statePath;
    if (state) statePath = *state + "/" + (name == "Defaults" ? "State" : name) + ".json";
    return openFile(*folder + "/" + name + ".json", statePath);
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

bool UserDefaults::Private::isStateKeyLocked(const std::string& key) const {
    return matchesNameOrPrefix(key, stateKeys_, statePrefixes_);
}

bool UserDefaults::Private::writesAtOnce(const std::string& key) const {
    return matchesNameOrPrefix(key, atOnceKeys_, atOncePrefixes_);
}

bool UserDefaults::isStateKey(const std::string& key) const {
    std::lock_guard lock(private_->mutex_);
    return private_->isStateKeyLocked(key);
}

std::optional<Value> UserDefaults::Private::effectiveValue(const std::string& key) const {
    const Value::Dictionary& values = isStateKeyLocked(key) ? state_ : stored_;
    if (auto stored = values.find(key); stored != values.end()) return stored->second;
    if (auto registered = registered_.find(key); registered != registered_.end())
        return registered->second;
    return std::nullopt;
}

std::optional<Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(private_->mutex_);
    return private_->effectiveValue(key);
}

std::optional<Value> UserDefaults::storedObject(const std::string& key) const {
    std::lock_guard lock(private_->mutex_);
    return valueIn(private_->isStateKeyLocked(key) ? private_->state_ : private_->stored_, key);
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
        std::lock_guard lock(private_->mutex_);
        for (const auto& [key, value] : defaults) {
            auto before = private_->effectiveValue(key);
            if (value.isNull())
                private_->registered_.erase(key);
            else
                private_->registered_.insert_or_assign(key, value);
            if (private_->effectiveValue(key) != before) changed.push_back(key);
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
    bool saveSettingsNow = false;
    bool saveStateNow = false;
    bool effectiveChanged = false;
    {
        std::lock_guard lock(private_->mutex_);
        const bool isState = private_->isStateKeyLocked(key);
        Value::Dictionary& values = isState ? private_->state_ : private_->stored_;
        auto stored = values.find(key);
        bool unchanged =
            value ? stored != values.end() && stored->second == *value : stored == values.end();
        if (unchanged) return;
        auto before = private_->effectiveValue(key);
        if (value)
            values.insert_or_assign(key, std::move(*value));
        else
            values.erase(stored);
        effectiveChanged = private_->effectiveValue(key) != before;
        if (isState) {
            ++private_->stateGeneration_;
            if (private_->stateFile_) {
                if (!private_->stateLoop_ || private_->writesAtOnce(key))
                    saveStateNow = true;
                else
                    scheduleStateWrite();
            }
        } else if (private_->file_) {
            private_->dirty_.insert(key);
            saveSettingsNow = true;
        }
    }
    if (saveSettingsNow) saveSettings();
    if (saveStateNow) saveState();
    if (effectiveChanged) notify({key});
}

// ---- The settings file ----

void UserDefaults::Private::moveStrayKeys(Value::Dictionary& settings) {
    for (const auto& [oldKey, newKey] : renamedKeys_) {
        auto old = settings.find(oldKey);
        if (old == settings.end()) continue;
        Value::Dictionary& target = isStateKeyLocked(newKey) ? state_ : settings;
        if (!target.count(newKey)) {
            target.emplace(newKey, old->second);
            if (&target == &settings) dirty_.insert(newKey);
        }
        settings.erase(old);
        dirty_.insert(oldKey);
    }
    for (auto entry = settings.begin(); entry != settings.end();) {
        if (!isStateKeyLocked(entry->first)) {
            ++entry;
            continue;
        }
        if (!state_.count(entry->first)) {
            state_.emplace(entry->first, entry->second);
            ++stateGeneration_;
        }
        dirty_.insert(entry->first);
        entry = settings.erase(entry);
    }
}

void UserDefaults::Private::adoptSettings(Value::Dictionary settings,
                                          std::vector<std::string>& changed) {
    std::set<std::string> keys;
    for (const auto& entry : stored_)
        keys.insert(entry.first);
    for (const auto& entry : settings)
        keys.insert(entry.first);
    std::vector<std::pair<std::string, std::optional<Value>>> before;
    for (const std::string& key : keys)
        before.emplace_back(key, effectiveValue(key));
    stored_ = std::move(settings);
    for (const auto& [key, value] : before)
        if (effectiveValue(key) != value) changed.push_back(key);
}

void UserDefaults::saveSettings() {
    std::vector<std::string> changed;
    bool stateMoved = false;
    {
        std::lock_guard saving(private_->saveMutex_);
        // The file as it is now, with what others changed since the last read. One that
        // can't be read as settings now is someone's edit under way: it is never replaced,
        // and this program's changes wait (in dirty_) until it reads again.
        bool damaged = false;
        auto disk = private_->file_->load(SettingsFile::Damaged::keepQuietly, &damaged);
        Value::Dictionary merged;
        std::set<std::string> written;
        bool tellWaiting = false;
        bool tellMerged = false;
        {
            std::lock_guard lock(private_->mutex_);
            if (private_->dirty_.empty()) return;
            if (!disk) {
                // A damaged file says nothing yet; an unreadable one was logged by load.
                tellWaiting = damaged && !private_->waitingForFile_;
                private_->waitingForFile_ = true;
            } else {
                tellMerged = private_->waitingForFile_;
                private_->waitingForFile_ = false;
                merged = std::move(*disk);
            }
        }
        if (tellWaiting)
            systemLog("User defaults file '" + private_->file_->path() +
                      "' can't be read as settings now (it is left as it is); this program's "
                      "changes wait in memory and are merged into it once it reads again");
        if (!disk) return;
        if (tellMerged)
            systemLog("User defaults file '" + private_->file_->path() +
                      "' reads again; merged the changes made meanwhile into it");
        {
            std::lock_guard lock(private_->mutex_);
            if (private_->dirty_.empty()) return;
            stateMoved = private_->keepUnwrittenChanges(merged);
            written.swap(private_->dirty_);
            private_->adoptSettings(merged, changed);
        }
        if (private_->file_->save(merged)) {
            std::lock_guard lock(private_->mutex_);
            private_->onDisk_ = std::move(merged);
        } else {
            std::lock_guard lock(private_->mutex_);
            private_->dirty_.insert(written.begin(), written.end());
        }
    }
    if (stateMoved) saveState();
    notify(changed);
}

bool UserDefaults::Private::keepUnwrittenChanges(Value::Dictionary& settings) {
    for (const std::string& key : dirty_) {
        if (auto value = valueIn(stored_, key))
            settings.insert_or_assign(key, *value);
        else
            settings.erase(key);
    }
    const std::uint64_t stateBefore = stateGeneration_;
    moveStrayKeys(settings);
    return stateGeneration_ != stateBefore;
}

void UserDefaults::reloadFile() {
    if (!private_->file_) return;
    std::vector<std::string> changed;
    bool mustWrite = false;
    bool stateMoved = false;
    {
        std::lock_guard saving(private_->saveMutex_);
        auto disk = private_->file_->load(SettingsFile::Damaged::keep);
        if (!disk) return;
        std::lock_guard lock(private_->mutex_);
        // This program's own write, or nothing new (changes waiting for a readable file
        // are written even when it reads as it did before).
        if (*disk == private_->onDisk_ && private_->dirty_.empty()) return;
        private_->onDisk_ = *disk;
        Value::Dictionary settings = std::move(*disk);
        // Changes of this program that could not be written yet stay.
        stateMoved = private_->keepUnwrittenChanges(settings);
        mustWrite = !private_->dirty_.empty();
        private_->adoptSettings(std::move(settings), changed);
    }
    if (mustWrite) saveSettings();
    if (stateMoved) saveState();
    notify(changed);
}

void UserDefaults::watchFile(RunLoop& loop, double settleSeconds) {
    if (!private_->file_) return;
    auto watch = std::make_unique<FileWatch>();
    watch->descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string& path = private_->file_->path();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (watch->descriptor < 0 || !private_->file_->makeFolder() ||
        ::inotify_add_watch(watch->descriptor, folder.c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
        systemLog("Can't watch the settings file '" + path + "' for changes: " +
                  std::strerror(errno) + "; outside changes are read at the next start");
        return;
    }
    FileWatch* raw = watch.get();
    std::weak_ptr<UserDefaults> weakSelf = weak_from_this();
    {
        std::lock_guard lock(private_->mutex_);
        private_->watch_ = std::move(watch);
    }
    raw->watcher = std::make_unique<FileDescriptorWatcher>(
        loop, raw->descriptor, [raw, name, weakSelf, &loop, settleSeconds] {
            alignas(inotify_event) char buffer[4096];
            bool ours = false;
            for (;;) {
                const ssize_t n = ::read(raw->descriptor, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len && name == event->name) ours = true;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            // Editors write in steps (a rename away, a new file): read once it is quiet.
            if (!ours || raw->reloadPending.exchange(true)) return;
            loop.postAfter(settleSeconds, [weakSelf] {
                auto self = weakSelf.lock();
                if (!self || !self->private_->watch_) return;
                self->private_->watch_->reloadPending = false;
                self->reloadFile();
            });
        });
}

void UserDefaults::stopWatchingFile() {
    std::unique_ptr<FileWatch> watch;
    {
        std::lock_guard lock(private_->mutex_);
        watch.swap(private_->watch_);
    }
}

// ---- State, renamed keys ----

void UserDefaults::registerStateKeys(const std::vector<std::string>& keys, StateWrite write) {
    std::vector<std::string> changed;
    bool moved = false;
    {
        std::lock_guard lock(private_->mutex_);
        std::vector<std::pair<std::string, std::optional<Value>>> before;
        for (const std::string& key : keys) {
            const bool prefix = !key.empty() && key.back() == '*';
            const std::string name = prefix ? key.substr(0, key.size() - 1) : key;
            if (!prefix) before.emplace_back(name, private_->effectiveValue(name));
            (prefix ? private_->statePrefixes_.push_back(name)
                    : (void)private_->stateKeys_.insert(name));
            if (write == StateWrite::atOnce)
                (prefix ? private_->atOncePrefixes_.push_back(name)
                        : (void)private_->atOnceKeys_.insert(name));
        }
        const size_t dirtyBefore = private_->dirty_.size();
        private_->moveStrayKeys(private_->stored_);
        moved = private_->dirty_.size() != dirtyBefore;
        for (const auto& [key, value] : before)
            if (private_->effectiveValue(key) != value) changed.push_back(key);
        if (!private_->file_) private_->dirty_.clear();
    }
    if (moved && private_->file_) saveSettings();
    if (moved) saveState();
    notify(changed);
}

void UserDefaults::registerRenamedKey(const std::string& oldKey, const std::string& newKey) {
    std::vector<std::string> changed;
    bool moved = false;
    {
        std::lock_guard lock(private_->mutex_);
        private_->renamedKeys_.emplace_back(oldKey, newKey);
        auto before = private_->effectiveValue(newKey);
        const size_t dirtyBefore = private_->dirty_.size();
        private_->moveStrayKeys(private_->stored_);
        moved = private_->dirty_.size() != dirtyBefore;
        if (private_->effectiveValue(newKey) != before) changed.push_back(newKey);
        if (!private_->file_) private_->dirty_.clear();
    }
    if (moved && private_->file_) saveSettings();
    if (moved) saveState();
    notify(changed);
}

void UserDefaults::batchStateWrites(RunLoop& loop, double intervalSeconds) {
    std::lock_guard lock(private_->mutex_);
    private_->stateLoop_ = &loop;
    private_->stateInterval_ = intervalSeconds;
}

void UserDefaults::scheduleStateWrite() {
    if (private_->stateWriteScheduled_) return;
    private_->stateWriteScheduled_ = true;
    private_->stateLoop_->postAfter(private_->stateInterval_, [weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) self->saveState();
    });
}

void UserDefaults::flushState() {
    saveState();
}

void UserDefaults::saveState() {
    std::lock_guard saving(private_->stateSaveMutex_);
    Value::Dictionary snapshot;
    std::uint64_t generation;
    {
        std::lock_guard lock(private_->mutex_);
        private_->stateWriteScheduled_ = false;
        if (!private_->stateFile_ || private_->stateGeneration_ == private_->savedStateGeneration_)
            return;
        snapshot = private_->state_;
        generation = private_->stateGeneration_;
    }
    // State is cheap to lose in a system crash and written often: no waiting for the disk.
    if (private_->stateFile_->save(snapshot, FileFlush::none))
        private_->savedStateGeneration_ = generation;
}

// ---- Observing ----

ObserverToken UserDefaults::addObserver(const std::string& key, Observer observer) {
    auto registration = std::make_shared<Registration>(std::move(observer));
    std::uint64_t id;
    {
        std::lock_guard lock(private_->mutex_);
        id = private_->nextObserverId_++;
        private_->observers_[key][id] = registration;
    }
    return ObserverToken(
        [weakSelf = weak_from_this(), weakRegistration = std::weak_ptr(registration), key, id] {
            if (auto registration = weakRegistration.lock()) registration->active = false;
            auto self = weakSelf.lock();
            if (!self) return;
            std::lock_guard lock(self->private_->mutex_);
            auto forKey = self->private_->observers_.find(key);
            if (forKey == self->private_->observers_.end()) return;
            forKey->second.erase(id);
            if (forKey->second.empty()) self->private_->observers_.erase(forKey);
        });
}

void UserDefaults::notify(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        std::vector<std::shared_ptr<Registration>> registrations;
        {
            std::lock_guard lock(private_->mutex_);
            auto forKey = private_->observers_.find(key);
            if (forKey == private_->observers_.end()) continue;
            for (const auto& [id, registration] : forKey->second)
                registrations.push_back(registration);
        }
        for (const auto& registration : registrations)
            if (registration->active) registration->observer(key);
    }
}

} // namespace platform
