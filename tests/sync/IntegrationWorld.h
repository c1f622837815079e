#pragma once

// A change log with its site time and local change manager (local site "L"), an
// integrator over a local data double, and a remote site client to name as the source.
// Remote changes are handed in as batches of changes. One world per case of a table.

#include "sync/ChangeLog.h"
#include "sync/ChangeSequencer.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/LocalChangeManager.h"
#include "sync/RemoteChangeIntegrator.h"
#include "sync/TimeManager.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/FakeLocalData.h"
#include "tests/sync/MemorySiteInfo.h"
#include "tests/sync/VectorBatch.h"

class IntegrationWorld {
public:
    IntegrationWorld() { integrator_.setKeyStore(keyStore_); }

    // A remote data change: creator time, clock, physical time, and its data text (none
    // for a tombstone when `tombstone`, none at all with an empty text).
    static OV::Sync::Change remote(const std::string& site, std::uint64_t count,
                                   const OV::VectorClock& clock, std::int64_t time,
                                   const std::string& globalID, const std::string& text,
                                   bool tombstone = false) {
        return OV::Sync::Change(OV::Sync::DataChange, site, count, clock, time, "", globalID,
                                tombstone, false,
                                text.empty() ? nullptr : FakeLocalData::bytes(text));
    }

    // A local data change of the global ID at the physical time, with an object behind it.
    OV::Sync::Change local(const std::string& globalID, std::int64_t time,
                           const std::string& text = "local") {
        const std::string localID = "local:mine:" + globalID;
        data_.objects[localID] = text;
        OV::Sync::Change change(localID, globalID);
        changes_.prepareNewLocalChange(change, time);
        if (auto existing = log_.changeOfGlobalDataID(OV::Sync::DataChange, globalID)) {
            changes_.replaceDataChange(*existing, change);
        } else {
            changes_.addChange(change);
        }
        return change;
    }

    void integrate(std::vector<OV::Sync::Change> changes) {
        VectorBatch batch(std::move(changes));
        integrator_.integrateRemoteChanges(client_, batch);
    }

public:
    std::unique_ptr<OV::Sync::Change> logged(const std::string& globalID) {
        return log_.changeOfGlobalDataID(OV::Sync::DataChange, globalID);
    }

    // The text of the object the log maps the global ID to; empty when there is none.
    std::string objectText(const std::string& globalID) {
        auto change = logged(globalID);
        if (!change) return {};
        const auto found = data_.objects.find(change->localDataID());
        return found == data_.objects.end() ? std::string() : found->second;
    }

    // A change of the local site that has seen `clock`: a base history first, then the
    // data change, so the change comes after everything in `clock`.
    OV::Sync::Change localAfterSeeing(const OV::VectorClock& clock, const std::string& globalID,
                                      std::int64_t time) {
        time_.advanceSiteVectorClock(clock);
        OV::Sync::Change base(OV::Sync::BaseHistoryChange);
        changes_.prepareNewLocalChange(base, time);
        changes_.addChange(base);
        return local(globalID, time);
    }

    // A change logged as another site's, without integrating it.
    void loggedFrom(const std::string& site, std::uint64_t count, const std::string& globalID,
                    const std::string& text) {
        const std::string localID = "local:theirs:" + globalID;
        data_.objects[localID] = text;
        OV::Sync::Change change(OV::Sync::DataChange, site, count, {}, 50, localID, globalID, false,
                                false, nullptr);
        changes_.addChange(change);
    }

    ScratchFolder folder_;
    OV::Sync::ChangeLog log_{folder_ / "ChangeLog.db", false};
    MemorySiteInfo siteInfo_{"L"};
    OV::Sync::TimeManager time_{siteInfo_, log_};
    OV::Sync::LocalChangeManager changes_{time_, log_};
    FakeLocalData data_;
    std::shared_ptr<platform::UserDefaults> keyStore_ = platform::UserDefaults::inMemory();
    OV::Sync::RemoteChangeIntegrator integrator_{data_, log_, changes_, time_};
    OV::Sync::InMemoryRemoteSite server_;
    OV::Sync::InMemoryRemoteSiteClient client_{server_, "R"};
};
