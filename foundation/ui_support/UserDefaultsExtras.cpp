/*
 * Small helpers over platform::UserDefaults that keep no state of their own. Each reads one key,
 * may write it back, and answers what it read or stored.
 */
#include "foundation/ui_support/UserDefaultsExtras.h"

#include "platform/base/Date.h"
#include "platform/base/LocalTime.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <ctime>

namespace OV {

bool toggleBool(platform::UserDefaults& defaults, const std::string& key) {
    const bool toggled = !defaults.boolForKey(key);
    defaults.set(key, toggled);
    return toggled;
}

std::optional<platform::Value> pullObjectForKey(platform::UserDefaults& defaults,
                                                const std::string& key,
                                                const platform::UserDefaults& from) {
    auto value = from.object(key);
    if (value) defaults.set(key, *value);
    return value;
}

void adjustStringSet(std::set<std::string>& set, const platform::UserDefaults& defaults,
                     const std::string& key) {
    // An absent or non-array value reads as an empty array, which leaves the set as it was.
    // Entries apply in array order, so ["-a", "a"] ends with "a" in the set and ["a", "-a"] ends
    // without it.
    for (const auto& value : defaults.arrayForKey(key).value_or(platform::Value::Array())) {
        if (!value.isString()) continue;
        const std::string& text = value.asString();
        // A lone "-" erases the empty text.
        if (text.starts_with("-"))
            set.erase(text.substr(1));
        else
            set.insert(text);
    }
}

std::int64_t incrementDailyCount(platform::UserDefaults& defaults, const std::string& key) {
    std::time_t now = std::time_t(platform::Date::now().secondsSince1970());
    const std::tm local = platform::localTime(now);
    // Room for "yyyy-mm-dd" and its terminator, which take 11 bytes with a four-digit year.
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    std::int64_t count = 1;
    auto stored = defaults.arrayForKey(key);
    // Only a two-element [text, integer] pair stamped with today carries over, so a pair holding
    // today's text and 4 gives 5. A count from an earlier day, a malformed value or no value
    // starts again at 1.
    if (stored && stored->size() == 2 && (*stored)[0].isString() &&
        (*stored)[0].asString() == today && (*stored)[1].isInteger())
        count = (*stored)[1].asInteger() + 1;
    // The pair is rewritten on every call, so the stored day always becomes today.
    defaults.set(key, platform::Value(
                          platform::Value::Array{platform::Value(today), platform::Value(count)}));
    return count;
}

} // namespace OV
