// Feeds arbitrary text to the readers of the change log's data-locations column, which
// may come from a log another version or machine wrote. Whatever the reader makes of it
// must write back to a text that reads to the same locations.

#include "sync/ChangeLog.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto locations = OV::Sync::ChangeLog::dataLocationsFromText(text);
    const std::string written = OV::Sync::ChangeLog::dataLocationsText(locations);
    if (OV::Sync::ChangeLog::dataLocationsFromText(written) != locations) std::abort();
    return 0;
}
