#pragma once

#include "foundation/data/ByteBuffer.h"
#include "foundation/runtime/Error.h"
#include "sync/LocalAppData.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Local data in a map of local ID to text. It refuses data it is told to refuse (the
// change stays pending) and throws on the text "unreadable" (data that fails to convert).
// An object not in the map is gone, unless listed as unsaved.
class FakeLocalData : public OV::Sync::LocalAppData {
public:
    std::string writeRemoteData(const std::shared_ptr<OV::Bytes>& data,
                                const OV::Sync::Change::DataLocations&,
                                const std::string& globalDataID, const std::string& localDataID,
                                bool replacesLiveData) override {
        if (willWrite) willWrite(globalDataID);
        if (refused.contains(globalDataID)) return {};
        if (replacesLiveData && !localDataID.empty() && !objects.contains(localDataID)) return {};
        const std::string text(reinterpret_cast<const char*>(data->bytes()), data->length());
        if (text == "unreadable") throw OV::Error("Can't read record", 0);
        const std::string id = objects.contains(localDataID)
                                   ? localDataID
                                   : "local:" + std::to_string(++lastID) + ":" + globalDataID;
        objects[id] = text;
        return id;
    }
    bool deleteLocalData(const std::string& localDataID, const std::string&) override {
        return objects.erase(localDataID) != 0;
    }
    std::shared_ptr<OV::Bytes> readLocalData(const std::string& localDataID, const std::string&,
                                             OV::Sync::Change::DataLocations&) override {
        ++reads;
        if (readingAhead && windows.back().contains(localDataID)) ++readsAhead;
        const auto found = objects.find(localDataID);
        if (found == objects.end()) return nullptr;
        return bytes(found->second);
    }
    // Notes the windows read ahead; reads of a piece of the open window count as read ahead.
    void readAhead(const std::vector<DataIDs>& pieces) override {
        windows.emplace_back();
        for (const DataIDs& piece : pieces)
            windows.back().insert(piece.localDataID);
        readingAhead = true;
    }
    void doneReadingAhead() override {
        ++windowsDone;
        readingAhead = false;
    }
    NoData whyNoLocalData(const std::string& localDataID, const std::string&) override {
        return unsaved.contains(localDataID) ? NoData::notReadableNow : NoData::gone;
    }
    std::uint64_t localDataSize(const std::string& localDataID, const std::string&) override {
        const auto found = objects.find(localDataID);
        return found == objects.end() ? 0 : found->second.size();
    }
    std::uint32_t resolveConflict(const std::string&, const std::string&, std::int64_t,
                                  const std::shared_ptr<OV::Bytes>&, std::int64_t) override {
        ++conflictQuestions;
        return preference;
    }

    static std::shared_ptr<OV::Bytes> bytes(const std::string& text) {
        return std::make_shared<OV::ByteBuffer>(text.data(), text.size());
    }

    std::map<std::string, std::string> objects;
    // Runs at the start of each write (for tests that race one).
    std::function<void(const std::string& globalDataID)> willWrite;
    std::set<std::string> refused;
    // Local IDs of objects not readable yet (not saved): absent objects else are gone.
    std::set<std::string> unsaved;
    std::uint32_t preference = 0;
    int conflictQuestions = 0;
    int lastID = 0;
    // The local IDs of each window read ahead, how many were let go, and the reads.
    std::vector<std::set<std::string>> windows;
    int windowsDone = 0;
    bool readingAhead = false;
    int reads = 0, readsAhead = 0;
};
