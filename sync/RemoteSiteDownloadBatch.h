#pragma once

// A batch of changes downloaded from a remote site, handed to the engine by the site's
// client. The engine takes the changes out one by one and then tells the client, through
// RemoteSiteClient::finishIntegration, that the batch is integrated.

#include "sync/Change.h"

#include <cstdint>
#include <memory>

namespace OV::Sync {

class RemoteSiteDownloadBatch {
public:
    virtual ~RemoteSiteDownloadBatch() = default;

    // How many changes the batch holds; releasing them does not change it.
    virtual std::uint64_t count() = 0;
    // The next change in download order; null once every change was released.
    virtual std::unique_ptr<Change> releaseNextChange() = 0;
};

} // namespace OV::Sync
