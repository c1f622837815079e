#pragma once

// The clipping store as a data source of the sync engine: clippings, lists and source
// applications go to and from the records (ClippingRecord.h) that travel in changes. A
// clipping names its list and application by their global data IDs; one that arrives
// before them gets a placeholder, "(List...)" or "(App...)", which their own change later
// fills in.
//
//     OV::Sync::LocalAppDataSet sources;
//     std::vector<std::unique_ptr<OV::Sync::LocalChangeLogger>> loggers;
//     auto added = OV::Sync::addNewLocalPOAndLogger(sources, loggers, engine, mainContext);
//
// Integrated saves of the sync context are merged into the main context, with the logger,
// so that what arrived is not logged again as a local change.

#include "sync/GlobalDataID.h"
#include "sync/LocalStoreData.h"

#include <memory>
#include <vector>

class PasteboardContentsApp;

namespace OV::Sync {

class LocalAppDataSet;
class LocalChangeLogger;
class LocalPasteboardObjectChangeLogger;

class LocalPasteboardObjects : public LocalStoreData {
public:
    LocalPasteboardObjects(SyncEngine& engine, std::shared_ptr<platform::store::Store> store);

    // No preference: the engine's own rule decides between concurrent edits.
    std::uint32_t resolveConflict(const std::string& localDataID, const std::string& globalDataID,
                                  std::int64_t localPhysicalTime,
                                  const std::shared_ptr<Bytes>& remoteData,
                                  std::int64_t remotePhysicalTime) override {
        return 0;
    }

    // An application: a clipping kept elsewhere may name it after every site that held it
    // deleted it with its last clipping here.
    bool keepsRecordOfDeletedData(const std::string& globalDataID) override {
        return isApplicationGlobalID(globalDataID);
    }

protected:
    MO moFromBytes(const std::string& globalDataID, const std::shared_ptr<Bytes>& data,
                   platform::store::Context& context, const MO& existing) override;
    // Detaches what deleting the object would otherwise take along: a clipping lets go of
    // its application, an application of all its clippings.
    void beforeDeletingMO(const MO& object) override;
    // An application that lost its last clipping in the part goes with it (see
    // appsLosingClippings_).
    void finishIntegrationPart() override;
    void forgetIntegrationPart() override { appsLosingClippings_.clear(); }
    // An application goes only with its last clipping, here as on the machine that deleted
    // it: while a clipping here names it, it stays and is sent again.
    bool isReferencedMO(const MO& object) override;
    // An application of the same program that the user's save stored meanwhile (the user
    // copied from it while the merge made it): the merge's clippings move over to it.
    MO storedTwinOfNewMO(const MO& made, platform::store::Context& context,
                         const std::function<bool(const MO& stored)>& mayTake) override;
    std::shared_ptr<Bytes> bytesFromMO(const MO& object) override;
    std::vector<std::string> keyPathsReadWithMO() const override;
    std::uint64_t estimatedSizeOfMO(const MO& object) override;
    MO moWithGlobalDataID(const std::string& globalDataID,
                          platform::store::Context& context) override;

private:
    // A placeholder a crashed integration saved before its log committed: still linked
    // from the clipping found again, and named by no log entry.
    bool isOrphanPlaceholder(const MO& object);

    // Applications the running part took a clipping from. Whether one lost its last is
    // decided once the part is written, not at the deletion: a clipping of the part still to
    // come may name it (its data then stays rather than becoming a placeholder nobody fills),
    // and one it made (or kept against a deletion) goes too when the part took all of its
    // clippings.
    std::vector<std::shared_ptr<PasteboardContentsApp>> appsLosingClippings_;
};

// The data source over the main context's store; what its sync context saves is merged
// into the main context, the logger leaving the merged deletions out of its next save.
std::unique_ptr<LocalPasteboardObjects>
standardLocalPasteboardObjects(SyncEngine& engine,
                               const std::shared_ptr<platform::store::Context>& mainContext,
                               LocalPasteboardObjectChangeLogger& logger);

struct NewLocalPOAndLogger {
    LocalPasteboardObjects* localData;
    LocalPasteboardObjectChangeLogger* logger;
};

// Makes the change logger of the main context (appended to `loggers`) and the data source
// (added to `sources`, owning the global data IDs of clippings, lists and applications).
// Both stay owned by the set and the list.
NewLocalPOAndLogger
addNewLocalPOAndLogger(LocalAppDataSet& sources,
                       std::vector<std::unique_ptr<LocalChangeLogger>>& loggers, SyncEngine& engine,
                       const std::shared_ptr<platform::store::Context>& mainContext);

} // namespace OV::Sync
