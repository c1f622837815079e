#pragma once

#include "platform/base/Data.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform::cloud {

// A file that travels with a record, outside the record's size limit. To save one, point
// `path` at a readable file: its bytes are read when the record is saved. A fetched record
// carries each asset as a new file in the client's asset folder (Configuration), which
// then belongs to the caller.
struct Asset {
    std::string path;

    bool operator==(const Asset&) const = default;
};

// The value of one field. Unsigned 64-bit counts travel as the same bit pattern in the
// signed form (static_cast both ways), as the stores of this program keep them.
using FieldValue = std::variant<std::int64_t, double, std::string, Data, Asset,
                                std::vector<std::string>, std::vector<Asset>>;

// One record of a zone: its type, its name (unique in the zone), the change tag of the
// version it was read or last saved as, and its fields.
//
// A record that was never saved has an empty change tag. Saving with the
// "if server record unchanged" policy uses the tag to tell an update of the version the
// caller has (same tag) from a conflict (another tag); a caller that cached a record may
// rebuild it from its type, name and tag alone.
//
// Names are any bytes. Names of up to CloudDatabase::maxPlainNameBytes bytes are kept as
// they are; longer ones are stored under a fixed-length hash of the name, consistently, so
// they work the same (see CloudDatabase.h).
struct Record {
    std::string type;
    std::string name;
    std::string changeTag;
    std::map<std::string, FieldValue> fields;

    bool operator==(const Record&) const = default;
};

} // namespace platform::cloud
