// Feeds arbitrary text to the vector-clock reader, which reads what other machines wrote.
// A clock it accepts must print back to a text that reads to an equal clock, with no count
// above the largest a log can hold.

#include "foundation/runtime/Error.h"
#include "sync/VectorClock.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::unique_ptr<OV::VectorClock> clock;
    try {
        clock = OV::VectorClock::fromString(text);
    } catch (const OV::Error&) {
        return 0;
    }
    for (const auto& [site, count] : clock->components())
        if (count > OV::VectorClock::maxCount) std::abort();
    // Site IDs with blanks can't be told apart in the text; the reader never makes them.
    for (const auto& [site, count] : clock->components())
        if (site.find(' ') != std::string::npos) std::abort();
    const auto again = OV::VectorClock::fromString(OV::description(*clock));
    if (!OV::isEqual(*again, *clock)) std::abort();
    return 0;
}
