#pragma once

// The local data of the sync manager: sources in the order added, each with a test of the
// global data IDs it owns; the first source whose test accepts an ID answers for it.
//
//     set.addLocalAppData(std::move(pasteboardObjects), isPasteboardObjectGlobalID);

#include "sync/LocalAppDataDispatcher.h"

#include <functional>
#include <memory>
#include <vector>

namespace OV::Sync {

class LocalAppDataSet : public LocalAppDataDispatcher {
public:
    using OwnershipTest = std::function<bool(const std::string& globalDataID)>;

    void addLocalAppData(std::unique_ptr<LocalAppData> data, OwnershipTest owns);
    LocalAppData* localAppDataFor(const std::string& globalDataID) override;
    void setRecoversInterruptedIntegration(bool recovers) override;

private:
    struct Entry {
        std::unique_ptr<LocalAppData> data;
        OwnershipTest owns;
    };
    std::vector<Entry> entries_;
};

} // namespace OV::Sync
