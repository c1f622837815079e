/*
 * Negates a stored Boolean setting, writes it back and returns the new value.
 */
#include "foundation/UserDefaultsExtras.h"

namespace OV {

bool toggleBool(platform::UserDefaults& defaults, const std::string& key) {
    const bool toggled = !defaults.boolForKey(key);
    defaults.set(key, toggled);
    return toggled;
}

} // namespace OV
