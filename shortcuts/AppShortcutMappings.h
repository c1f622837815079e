#pragma once

#include "shortcuts/AppShortcutRecord.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
} // namespace platform

// The keystroke records of all applications (AppShortcutRecord.h), by bundle identifier,
// as kept in user defaults under "AppShortcutMappings". The paste and copy operations ask it
// for the record of the front application:
//
//     if (auto record = AppShortcutMappings::singleton().recordForBundleID(front.bundleIdentifier))
//         if (record->keyCodes && record->keyCodes->contains("Paste")) ...
//
// Changes through addRecord and removeRecordForBundleID stay in memory until
// syncToUserDefaults writes them all.
//
// Stored form: a dictionary from bundle identifier to a dictionary with "AppPath" and
// "AppName" (texts), "KeyCodes" (command name to an array of key codes),
// "PressModifierKeysLiterally" (Boolean) and "Delay" (seconds). What doesn't have that form
// is left out when the records are read: an entry that isn't a dictionary, a value of
// another type (read as missing), a command whose keys aren't all key codes from 0 to 65535.
class AppShortcutMappings {
public:
    // The records of the standard user defaults, read on first use.
    static AppShortcutMappings& singleton();

    // Reads the records of these defaults.
    explicit AppShortcutMappings(std::shared_ptr<platform::UserDefaults> userDefaults);

    // Replaces the records in memory with the stored ones.
    void reloadFromUserDefaults();
    // Replaces the stored records with those in memory.
    void syncToUserDefaults() const;

    // The record of the bundle identifier (matched exactly), or nullptr. The record is
    // shared: changes to it are part of the next syncToUserDefaults.
    std::shared_ptr<AppShortcutRecord> recordForBundleID(const std::string& bundleID) const;
    // Every record, in no particular order.
    std::vector<std::shared_ptr<AppShortcutRecord>> recordsArray() const;
    void addRecord(std::shared_ptr<AppShortcutRecord> record, const std::string& bundleID);
    void removeRecordForBundleID(const std::string& bundleID);

private:
    std::shared_ptr<platform::UserDefaults> userDefaults_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<AppShortcutRecord>> recordsDict_;
};
