#pragma once

#include "platform/base/UserDefaults.h"

#include <string>

namespace OV {

// Stores the opposite of the Boolean setting under `key` (read as boolForKey reads it, so a
// missing value counts as false) and returns the new value. A hot key that shows or hides
// something toggles its setting this way.
//
//     bool nowShown = OV::toggleBool(platform::UserDefaults::standard(), "ShowQueueWindow");
bool toggleBool(platform::UserDefaults& defaults, const std::string& key);

} // namespace OV
