/*
 * Default answers of LocalAppData: an ID is ignored only when a filter is set and accepts it, and
 * every conflict gets no preference.
 */
#include "sync/LocalAppData.h"

namespace OV::Sync {

bool LocalAppData::ignoresGlobalDataID(const std::string& globalDataID) {
    return ignoreFilter_ && ignoreFilter_(globalDataID);
}

std::uint32_t LocalAppData::resolveConflict(const std::string&, const std::string&, std::int64_t,
                                            const std::shared_ptr<Bytes>&, std::int64_t) {
    return 0;
}

} // namespace OV::Sync
