#pragma once

#include "platform/base/Data.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/SettingsFile.h"
#include "platform/base/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program's settings: named values that outlive the process, with defaults that answer
// when the user never chose a value.
//
// Two layers: the registered defaults (`registerDefaults`, in memory only, made by each
// class before it reads its settings) and the stored values (`set`, saved at once). A read
// answers the stored value, else the registered one. Read a setting at the moment of use
// rather than caching it, and observe a key to hear about changes:
//
//     auto& defaults = platform::UserDefaults::standard();
//     defaults.registerDefaults({{"MaxRecents", 20}, {"PlaySounds", true}});
//     int64_t maxRecents = defaults.integerForKey("MaxRecents");
//     platform::ObserverToken token = defaults.addObserver("PlaySounds", [](auto& key) {...});
//     defaults.set("PlaySounds", false);   // saved, then the observer runs
//
// `standard()` is saved in "$XDG_CONFIG_HOME/Tovrelle/Defaults.json" (without
// XDG_CONFIG_HOME: "~/.config/Tovrelle/"), a `suite` in "<name>.json" beside it. One
// process has one instance per file, so all holders of a suite see the same values. Each
// change replaces the file atomically; a file that can't be read as settings is moved
// aside as "<file>.damaged-<YYYYMMDD-HHMMSS>" and the program goes on with the defaults.
// Failures are written to the system log and never stop the program: the values stay in
// memory. Tests use `inMemory()` instances, or `atPath` in a temporary folder.
//
// Every member may be called from any thread. Observers run on the thread that made the
// change, after it is stored and with no lock held, so they may read and write defaults.
class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    using Observer = std::function<void(const std::string& key)>;

    // The program's own settings. The reference stays valid for the life of the process,
    // also after `setStandard` (the replaced instance is kept alive, unused).
    static UserDefaults& standard();
    // The same instance, for objects that keep their defaults store.
    static std::shared_ptr<UserDefaults> standardShared();
    // Replaces what `standard()` answers (tests); nullptr goes back to the settings file.
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

    // A store that never touches the disk.
    static std::shared_ptr<UserDefaults> inMemory();
    // The settings saved under `name` beside the standard ones. A name that is empty or
    // holds "/", ".." or a zero byte is refused with a log line: the suite is then kept in
    // memory only.
    static std::shared_ptr<UserDefaults> suite(const std::string& name);
    // Settings saved in the file at `path` (the folder is made when first written).
    static std::shared_ptr<UserDefaults> atPath(const std::string& path);

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    ~UserDefaults();

    // The settings file; empty when the values are kept in memory only.
    const std::string& path() const;

    // Adds the values to the registered defaults, replacing registered values of the same
    // keys (a null value removes the key's registration). Never saved.
    void registerDefaults(const Value::Dictionary& defaults);

    // The stored value of the key, else its registered value, else nullopt.
    std::optional<Value> object(const std::string& key) const;
    // The stored value of the key only (what the user or the program set), else nullopt.
    std::optional<Value> storedObject(const std::string& key) const;

    // Typed reads, converting as settings readers expect:
    // - bool: a bool; a number that is not zero; the strings "YES", "true" or "1" (any
    //   case). Anything else, or nothing, is false.
    // - integer: an integer; a double cut toward zero (and held within the int64 range); a
    //   bool as 1 or 0; the leading integer of a string ("42", " -7", "3.9" as 3).
    //   Anything else is 0.
    // - float and double: a number; a bool as 1 or 0; the leading number of a string.
    //   Anything else is 0.
    // - string: a string; a number as its decimal text ("42", "2.5"); a bool as "1" or "0".
    // - data, array, dictionary: only a value of that kind.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<Value::Array> arrayForKey(const std::string& key) const;
    std::optional<Value::Dictionary> dictionaryForKey(const std::string& key) const;

    // Stores the value and saves; a null value removes the key as `removeObject` does.
    void set(const std::string& key, Value value);
    // Removes the stored value, so the registered default (if any) answers again.
    void removeObject(const std::string& key);

    // Runs `observer` after each change of what `object(key)` answers: a set, a removal or
    // a registration that changes it. Setting the value a key already has runs nothing.
    // The observer runs until the token is reset or destroyed.
    ObserverToken addObserver(const std::string& key, Observer observer);

private:
    struct Registration;

    explicit UserDefaults(std::optional<SettingsFile> file);
    static std::shared_ptr<UserDefaults> openFile(const std::string& path);

    std::optional<Value> effectiveValue(const std::string& key) const; // mutex_ held
    // Stores the value of the key, or with nullopt removes it; then saves and notifies.
    void change(const std::string& key, std::optional<Value> value);
    void save(Value::Dictionary snapshot, std::uint64_t generation);
    void notify(const std::vector<std::string>& keys);

    // Set once while opening; none for values kept in memory only.
    std::optional<SettingsFile> file_;

    mutable std::mutex mutex_;
    Value::Dictionary registered_;
    Value::Dictionary stored_;
    // Incremented with each change of stored_, so that `save` can skip snapshots older than
    // the one already on disk.
    std::uint64_t generation_ = 0;
    std::map<std::string, std::map<std::uint64_t, std::shared_ptr<Registration>>> observers_;
    std::uint64_t nextObserverId_ = 0;

    // Held while writing the file: saves run outside mutex_, so reads never wait for disk.
    std::mutex saveMutex_;
    std::uint64_t savedGeneration_ = 0;
};

} // namespace platform
