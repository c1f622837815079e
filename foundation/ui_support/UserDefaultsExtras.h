#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace platform {
class UserDefaults;
class Value;
} // namespace platform

namespace OV {

// Stores the opposite of the Boolean setting under `key` (read as boolForKey reads it, so a
// missing value counts as false) and returns the new value. A hot key that shows or hides
// something toggles its setting this way.
//
//     bool nowShown = OV::toggleBool(platform::UserDefaults::standard(), "ShowQueueWindow");
bool toggleBool(platform::UserDefaults& defaults, const std::string& key);

// Copies the value under `key` in `from` into `defaults` when there is one, and answers it
// (nullopt, leaving `defaults` as it was, when there is none).
std::optional<platform::Value> pullObjectForKey(platform::UserDefaults& defaults,
                                                const std::string& key,
                                                const platform::UserDefaults& from);

// Adjusts a built-in set of texts by the array of texts under `key`: "-name" takes "name"
// out, any other text adds itself. Values that are no text are skipped.
//
//     std::set<std::string> avoided = {"com.apple.flat-rtfd"};
//     OV::adjustStringSet(avoided, defaults, "PasteboardTypesToAvoidWriting");
void adjustStringSet(std::set<std::string>& set, const platform::UserDefaults& defaults,
                     const std::string& key);

// Counts calls per day under `key` (stored as [today's "yyyy-MM-dd", count], in the local
// time zone): 1 on the first call of a day, then one more each time. Answers the new count.
std::int64_t incrementDailyCount(platform::UserDefaults& defaults, const std::string& key);

} // namespace OV
