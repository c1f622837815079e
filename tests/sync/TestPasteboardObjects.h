#pragma once

// The pasteboard-object source of the sync tests and benchmarks: clippings, lists and
// applications of the clipping store as plain records of length-prefixed fields. The
// record reader fails on anything it does not expect, so the tests can feed it garbage.
//
//     OV::Sync::LocalAppDataSet set;
//     OV::Sync::SyncEngine engine(set, ...);
//     set.addLocalAppData(std::make_unique<TestPasteboardObjects>(engine, store),
//                         OV::Sync::isPasteboardObjectGlobalID);

#include "foundation/Bytes.h"
#include "sync/LocalCoreData.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::store {
class Context;
class ManagedObject;
} // namespace platform::store

class TestPasteboardObjects : public OV::Sync::LocalCoreData {
public:
    TestPasteboardObjects(OV::Sync::SyncEngine& engine,
                          std::shared_ptr<platform::store::Store> store);

    // Calls `visit` with every clipping, list and application of the store, on a context
    // of its own.
    static void forEachObject(const std::shared_ptr<platform::store::Store>& store,
                              const std::function<void(platform::store::ManagedObject&)>& visit);
    // The global data ID an object of the store has; empty for other entities.
    static std::string globalIDOf(platform::store::ManagedObject& object);
    // The record of an object, and a record made of fields (for tests of bad input).
    static std::shared_ptr<OV::Bytes> record(platform::store::ManagedObject& object);
    static std::shared_ptr<OV::Bytes> recordOf(const std::vector<std::string>& fields);

protected:
    MO moFromBytes(const std::string& globalDataID, const std::shared_ptr<OV::Bytes>& data,
                   platform::store::Context& context, const MO& existing) override;
    std::shared_ptr<OV::Bytes> bytesFromMO(const MO& object) override;
    std::uint64_t estimatedSizeOfMO(const MO& object) override;
    MO moWithGlobalDataID(const std::string& globalDataID,
                          platform::store::Context& context) override;

private:
    bool isOrphanPlaceholder(const MO& object);
};
