#pragma once

// A change log in a scratch folder, with helpers to make changes and to look at the file
// through a connection of its own.

#include "foundation/data/ByteBuffer.h"
#include "foundation/data/SQLite.h"
#include "foundation/data/SQLiteRow.h"
#include "foundation/data/SQLiteStatement.h"
#include "sync/Change.h"
#include "sync/ChangeLog.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class ChangeLogFixture : public ::testing::Test {
protected:
    static OV::Sync::Change dataChange(const std::string& site, std::uint64_t count,
                                       const std::string& globalID, const std::string& localID = "",
                                       std::int64_t time = 0, bool tombstone = false) {
        return OV::Sync::Change(OV::Sync::DataChange, site, count, {}, time, localID, globalID,
                                tombstone, false, nullptr);
    }

    static std::shared_ptr<OV::Bytes> bytesOf(const std::string& text) {
        return std::make_shared<OV::ByteBuffer>(text.data(), text.size());
    }

    static OV::Sync::Change baseHistoryChange(const std::string& site, std::uint64_t count,
                                              const OV::VectorClock& vc) {
        return OV::Sync::Change(OV::Sync::BaseHistoryChange, site, count, vc, 0, "", "", false,
                                false, nullptr);
    }

    static std::string dataText(const OV::Sync::Change& change) {
        const auto& data = change.serializedData();
        return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                    : std::string();
    }

    // Runs SQL on a connection of its own and answers the first column of every row as text
    // ("NULL" for NULL).
    std::vector<std::string> rawQuery(const std::string& sql) const {
        auto db = OV::SQLite::open(path_, false);
        std::vector<std::string> values;
        db->prepare(sql)->forEachRow([&](OV::SQLiteRow& row, bool*) {
            const unsigned char* text = row.text(0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        });
        return values;
    }

    void rawExecute(const std::string& sql) const { OV::SQLite::open(path_, false)->execute(sql); }

    // The global IDs of the logged changes, in creator-time order.
    std::vector<std::string> loggedGlobalIDs() const {
        return rawQuery("select ifnull(globalDataID, 'NULL') from Changes order by (select "
                        "siteID from Sites where site = creatorID), creatorCount");
    }

    ScratchFolder folder_;
    const std::string path_ = folder_ / "ChangeLog.db";
};
