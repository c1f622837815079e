// Not used by the program yet: the rate-the-app window, which draws its stars.
#pragma once

#include "platform/base/Date.h"

#include <string>
#include <vector>

namespace OV {

// The names of the icons a list can wear (image resources of the application under these
// names): twelve stars, then coloured balls, diamonds and rings, then shapes in ten colours.
// The order is fixed; stored lists refer to icons by name.
class StarIcons {
public:
    // All 106 names, in their fixed order. Made on first use, kept for the process's life.
    static const std::vector<std::string>& iconNames();

    // A name picked by the C library's generator, seeded with the whole seconds since
    // 2001-01-01, so calls within the same second agree. Reseeds the process-wide generator.
    static std::string randomIconName();
    // The same for the given moment instead of now.
    static std::string randomIconName(platform::Date now);
};

} // namespace OV
