// Feeds arbitrary text to the settings decoder, as a damaged or hostile settings file would
// reach it at start. What it accepts must encode and decode back to equal values.

#include "platform/base/SettingsFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto values = platform::SettingsFile::decode(text);
    if (!values) return 0;
    const auto again = platform::SettingsFile::decode(platform::SettingsFile::encode(*values));
    if (!again || *again != *values) std::abort();
    for (const auto& [key, value] : *values)
        value.description();
    return 0;
}
