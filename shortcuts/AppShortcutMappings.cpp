/*
 * Holds every application's keystroke record in memory, keyed by bundle identifier, and moves the
 * records to and from a single user-defaults dictionary. Reading goes entry by entry through
 * recordFromEntry, which keeps only fields of the expected type, and writing goes through
 * entryFromRecord. A mutex guards the map, but callers receive shared pointers to the records
 * themselves. The lock therefore covers which records exist, not what they contain, and nothing
 * reaches the defaults until syncToUserDefaults runs.
 */
#include "shortcuts/AppShortcutMappings.h"

#include "platform/base/UserDefaults.h"
#include "shortcuts/StoredValues.h"

#include <limits>
#include <utility>

namespace {

constexpr const char* mappingsKey = "AppShortcutMappings";

// Returns a pointer into entry, valid only while entry lives, or nullptr when the key is absent.
const platform::Value* field(const platform::Value::Dictionary& entry, const char* key) {
    const auto value = entry.find(key);
    return value == entry.end() ? nullptr : &value->second;
}

// A value of another type reads the same as a missing one.
std::optional<std::string> stringField(const platform::Value::Dictionary& entry, const char* key) {
    const platform::Value* value = field(entry, key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

// The key lists of "KeyCodes". A list with anything but key codes would press keys nobody
// chose, so its command is left out.
std::optional<AppShortcutRecord::KeyCodes> keyCodesField(const platform::Value::Dictionary& entry) {
    // If "KeyCodes" is not a dictionary, keyCodes stays empty. A dictionary with no usable command
    // gives an empty map rather than nullopt.
    const platform::Value* value = field(entry, "KeyCodes");
    if (!value || !value->isDictionary()) return std::nullopt;
    AppShortcutRecord::KeyCodes keyCodes;
    for (const auto& [command, list] : value->asDictionary()) {
        if (!list.isArray()) continue;
        std::vector<std::uint16_t> codes;
        for (const platform::Value& code : list.asArray()) {
            // Stops at the first value that is not an integer in 0...65535.
            if (!code.isInteger() || code.asInteger() < 0 ||
                code.asInteger() > std::numeric_limits<std::uint16_t>::max())
                break;
            codes.push_back(static_cast<std::uint16_t>(code.asInteger()));
        }
        // This whole-list check drops a command with any bad element. [55, "V", 9] stops after one
        // code, and 1 ≠ 3, so the command is dropped. An empty list is kept as an empty list.
        if (codes.size() == list.asArray().size()) keyCodes[command] = std::move(codes);
    }
    return keyCodes;
}

std::shared_ptr<AppShortcutRecord> recordFromEntry(const std::string& bundleID,
                                                   const platform::Value::Dictionary& entry) {
    // Any field missing from the entry keeps the record's default: nullopt, false or 0.
    auto record = std::make_shared<AppShortcutRecord>();
    record->appBundleID = bundleID;
    record->appPath = stringField(entry, "AppPath");
    record->appName = stringField(entry, "AppName");
    record->keyCodes = keyCodesField(entry);
    // Only the presence of the key is checked here; the conversion of its value is left to
    // storedBool.
    if (const platform::Value* literally = field(entry, "PressModifierKeysLiterally"))
        record->pressesModifierKeysLiterally = storedBool(*literally);
    if (const platform::Value* delay = field(entry, "Delay")) record->delay = storedDouble(*delay);
    return record;
}

platform::Value::Dictionary entryFromRecord(const AppShortcutRecord& record) {
    platform::Value::Dictionary entry;
    if (record.appPath) entry["AppPath"] = *record.appPath;
    if (record.appName) entry["AppName"] = *record.appName;
    if (record.keyCodes) {
        platform::Value::Dictionary commands;
        for (const auto& [command, codes] : *record.keyCodes)
            commands[command] = platform::Value::Array(codes.begin(), codes.end());
        entry["KeyCodes"] = std::move(commands);
    }
    // Unlike the optional fields, these two are always written, so a stored entry always has them.
    entry["PressModifierKeysLiterally"] = record.pressesModifierKeysLiterally;
    entry["Delay"] = record.delay;
    return entry;
}

} // namespace

AppShortcutMappings& AppShortcutMappings::singleton() {
    // A function-local static is built once, on the first call, and the language makes that
    // initialization thread-safe.
    static AppShortcutMappings mappings(platform::UserDefaults::standardShared());
    return mappings;
}

AppShortcutMappings::AppShortcutMappings(std::shared_ptr<platform::UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
    reloadFromUserDefaults();
}

void AppShortcutMappings::reloadFromUserDefaults() {
    std::map<std::string, std::shared_ptr<AppShortcutRecord>> records;
    // Parses before taking the lock, so the lock is held only for the swap. A missing or
    // non-dictionary key leaves the map empty.
    if (const auto stored = userDefaults_->dictionaryForKey(mappingsKey))
        for (const auto& [bundleID, entry] : *stored)
            if (entry.isDictionary())
                records[bundleID] = recordFromEntry(bundleID, entry.asDictionary());
    std::lock_guard lock(mutex_);
    recordsDict_ = std::move(records);
}

void AppShortcutMappings::syncToUserDefaults() const {
    platform::Value::Dictionary stored;
    {
        std::lock_guard lock(mutex_);
        // Copies the records into a Value under the lock, then writes to the defaults after
        // releasing it.
        for (const auto& [bundleID, record] : recordsDict_)
            stored[record->appBundleID] = entryFromRecord(*record);
    }
    userDefaults_->set(mappingsKey, std::move(stored));
}

std::shared_ptr<AppShortcutRecord>
AppShortcutMappings::recordForBundleID(const std::string& bundleID) const {
    std::lock_guard lock(mutex_);
    const auto record = recordsDict_.find(bundleID);
    // Returns the shared record, not a copy, so a caller's edits change what the map holds.
    return record == recordsDict_.end() ? nullptr : record->second;
}

std::vector<std::shared_ptr<AppShortcutRecord>> AppShortcutMappings::recordsArray() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<AppShortcutRecord>> records;
    for (const auto& [bundleID, record] : recordsDict_)
        records.push_back(record);
    return records;
}

void AppShortcutMappings::addRecord(std::shared_ptr<AppShortcutRecord> record,
                                    const std::string& bundleID) {
    std::lock_guard lock(mutex_);
    // Replaces any record already under this bundle identifier.
    recordsDict_[bundleID] = std::move(record);
}

void AppShortcutMappings::removeRecordForBundleID(const std::string& bundleID) {
    std::lock_guard lock(mutex_);
    // Does nothing when no record has this bundle identifier.
    recordsDict_.erase(bundleID);
}
