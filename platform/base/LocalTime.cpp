#include "platform/base/LocalTime.h"

namespace platform {

void prepareLocalTime() {
    // A function-local static is made once; every caller that passes it is ordered after it.
    static const bool prepared = [] {
        tzset();
        return true;
    }();
    (void)prepared;
}

std::tm localTime(std::time_t seconds) {
    prepareLocalTime();
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

} // namespace platform
