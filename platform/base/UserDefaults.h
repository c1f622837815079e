#pragma once

#include "platform/base/ObserverToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class Data;
class RunLoop;
class SettingsFile;
class Value;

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
// process has one instance per file, so all holders of a suite see the same values. A
// file that can't be read as settings at the start is moved aside as
// "<file>.damaged-<YYYYMMDD-HHMMSS>" and the program goes on with the defaults. Later the
// program never replaces a file it can't read (someone is typing it): its changes wait in
// memory and are merged into the file once it reads again.
// Failures are written to the system log and never stop the program: the values stay in
// memory. Tests use `inMemory()` instances, or `atPath` in a temporary folder.
//
// The settings file is the user's too: people edit it while the program runs. So each
// change the program makes is merged into the file as it is on disk (only the keys the
// program changed are written; what someone else changed since the last read stays), and
// with `watchFile` an outside change is read at once and its observers run as for any
// change.
//
// What the program keeps for itself (change counts, usage counters, crash markers, sizes of
// windows) is no setting: keys registered with `registerStateKeys` live in a state file,
// "$XDG_STATE_HOME/Tovrelle/State.json" for `standard()` (without XDG_STATE_HOME:
// "~/.local/state/Tovrelle/"), "<name>.json" there for a suite. A value of such a key found
// in the settings file is moved to the state file. The state file is replaced without
// waiting for the disk, and with `batchStateWrites` at most once per interval.
//
// Every member may be called from any thread. Observers run on the thread that made the
// change, after it is stored and with no lock held, so they may read and write defaults;
// for an outside change of the file, on the loop given to `watchFile`.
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
    // Values of this machine alone (its identity in shared data, say), which must not
    // travel with the settings when a person copies their configuration to another
    // machine: saved in "<name>.json" in the state folder, each change waiting for the
    // disk as settings do. A file of that name that an earlier version kept in the settings
    // folder is moved there once. Names are refused as `suite` refuses them.
    static std::shared_ptr<UserDefaults> machineSuite(const std::string& name);
    // Settings saved in the file at `path` (the folder is made when first written), the
    // state in the file at `statePath` (in memory only when empty).
    static std::shared_ptr<UserDefaults> atPath(const std::string& path,
                                                const std::string& statePath = {});

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    ~UserDefaults();

    // The settings file; empty when the values are kept in memory only.
    const std::string& path() const;
    // The state file; empty when the state is kept in memory only.
    const std::string& statePath() const;

    // Adds the values to the registered defaults, replacing registered values of the same
    // keys (a null value removes the key's registration). Never saved.
    void registerDefaults(const std::map<std::string, Value>& defaults);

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
    std::optional<std::vector<Value>> arrayForKey(const std::string& key) const;
    std::optional<std::map<std::string, Value>> dictionaryForKey(const std::string& key) const;

    // Stores the value and saves; a null value removes the key as `removeObject` does.
    void set(const std::string& key, Value value);
    // Removes the stored value, so the registered default (if any) answers again.
    void removeObject(const std::string& key);

    // Runs `observer` after each change of what `object(key)` answers: a set, a removal or
    // a registration that changes it. Setting the value a key already has runs nothing.
    // The observer runs until the token is reset or destroyed.
    ObserverToken addObserver(const std::string& key, Observer observer);

    // ---- State, outside changes, renamed keys ----

    // How a state key reaches its file. `batched` may wait for the next batch (see
    // `batchStateWrites`); `atOnce` is written before `set` returns, for markers that must
    // be found after the program died in what they guard. Neither waits for the disk.
    enum class StateWrite { batched, atOnce };
    // Keys whose values are the program's state rather than settings, kept in the state
    // file; a name ending in "*" stands for every key that begins with what precedes it.
    // A stored value of such a key in the settings file is moved to the state file (the
    // state file's own value wins when both have one).
    void registerStateKeys(const std::vector<std::string>& keys,
                           StateWrite write = StateWrite::batched);
    bool isStateKey(const std::string& key) const;

    // A key that an earlier version called `oldKey`: a stored value under `oldKey` moves to
    // `newKey` (unless `newKey` has one of its own), now and whenever the file is read again.
    void registerRenamedKey(const std::string& oldKey, const std::string& newKey);

    // Watches the settings file for changes by other programs (editors replace it by a
    // rename, scripts rewrite it in place): once it has been quiet for `settleSeconds` on
    // `loop`, it is read again, and observers of the keys whose value changed run there.
    // A file that can't be read as settings then is left alone (the values in use stay).
    // The loop must outlive this instance. Without a settings file, nothing happens.
    void watchFile(RunLoop& loop, double settleSeconds = 0.2);
    // Stops what `watchFile` started (before its loop goes).
    void stopWatchingFile();
    // Reads the settings file again now, as `watchFile` does on a change.
    void reloadFile();

    // From now on a batched state change is written `intervalSeconds` later on `loop`,
    // with the changes made meanwhile. Without it each state change is written at once.
    // The loop must outlive this instance, or `flushState` must be called before it goes.
    void batchStateWrites(RunLoop& loop, double intervalSeconds);
    // Writes state changes that wait for their batch (at quit; the destructor does too).
    void flushState();

private:
    struct Registration;
    struct FileWatch;
    // What an instance holds, defined with its functions: this header then needs no Value.
    struct Private;

    UserDefaults(std::optional<SettingsFile> file, std::optional<SettingsFile> stateFile);
    static std::shared_ptr<UserDefaults> openFile(const std::string& path,
                                                  const std::string& statePath);

    // Stores the value of the key, or with nullopt removes it; then saves and notifies.
    void change(const std::string& key, std::optional<Value> value);
    // Merges the program's changed keys into the file as it is on disk, and takes the
    // outside changes found there.
    void saveSettings();
    void saveState();
    void scheduleStateWrite();
    void notify(const std::vector<std::string>& keys);

    std::unique_ptr<Private> private_;
};

} // namespace platform
