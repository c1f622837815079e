// Feeds the remote change integrator a download made of arbitrary changes: any creator,
// counts up to 2^64 - 1, clocks read from arbitrary text, tombstone and pending flags, and
// arbitrary record bytes for the clipping store. Integration may refuse a change, but it
// must neither crash nor fail, since one bad change would otherwise stop every later round,
// and what it logged must read back.

#include "foundation/data/ByteBuffer.h"
#include "foundation/runtime/DispatchRunQueue.h"
#include "foundation/runtime/Error.h"
#include "model/PasteboardModel.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Store.h"
#include "sync/ChangeLog.h"
#include "sync/GlobalDataID.h"
#include "sync/InMemoryRemoteSite.h"
#include "sync/InMemoryRemoteSiteClient.h"
#include "sync/LocalAppDataSet.h"
#include "sync/LocalPasteboardObjects.h"
#include "sync/SyncEngine.h"
#include "tests/sync/MemorySiteInfo.h"
#include "tests/sync/VectorBatch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Reads the input front to back; past its end, zeros and empty texts.
class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint8_t byte() { return position_ < size_ ? bytes_[position_++] : 0; }
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int i = byte() % 9; i > 0; --i)
            value = value << 8 | byte();
        return value;
    }
    std::string text() {
        std::string text;
        for (int length = byte() % 48; length > 0 && position_ < size_; --length)
            text += static_cast<char>(byte());
        return text;
    }
    bool atEnd() const { return position_ >= size_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
};

const char* const sites[] = {"A", "B", "L", "", "A B", "Z"};
const char* const globalIDs[] = {"CLIP_a1_2023-11-14 22:13:20 +0000",
                                 "LIST_Work_2023-11-14 22:13:20 +0000", "APP_com.example", "",
                                 "SETTING_x"};

OV::Sync::Change change(Reader& in) {
    const std::uint32_t type = in.byte() % 3;
    const std::string creator = sites[in.byte() % std::size(sites)];
    const std::uint64_t count = in.number();
    OV::VectorClock clock;
    try {
        clock = *OV::VectorClock::fromString(in.text());
    } catch (const OV::Error&) {
    }
    if (in.byte() % 2) clock.components()[sites[in.byte() % std::size(sites)]] = in.number();
    const std::int64_t time = static_cast<std::int64_t>(in.number());
    const std::string globalID = globalIDs[in.byte() % std::size(globalIDs)];
    const std::uint8_t flags = in.byte();
    const std::string data = in.text();
    std::shared_ptr<OV::Bytes> bytes;
    // The change log keeps empty data as none, so only non-empty data travels as bytes.
    if (!(flags & 8) && !data.empty()) {
        bytes = std::make_shared<OV::ByteBuffer>(data.data(), data.size());
    }
    return OV::Sync::Change(type, creator, count, clock, time, "", globalID, flags & 1, flags & 2,
                            bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const std::string folder = [] {
        std::string pattern = "/tmp/fuzz-remote-changes-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());
        return pattern;
    }();
    std::filesystem::remove(folder + "/ChangeLog.db");
    std::filesystem::remove(folder + "/ChangeLog.db-wal");
    std::filesystem::remove(folder + "/ChangeLog.db-shm");

    Reader in(bytes, size);
    std::vector<OV::Sync::Change> changes;
    while (!in.atEnd() && changes.size() < 32)
        changes.push_back(change(in));

    auto queue = OV::Async::DispatchRunQueue::create("SyncQueue");
    OV::Sync::LocalAppDataSet set;
    OV::Sync::SyncEngine engine(set, std::make_unique<MemorySiteInfo>("L"), folder, *queue);
    engine.integrator().setKeyStore(platform::UserDefaults::inMemory());
    engine.integrator().setIntegrationCommitThreshold(static_cast<long>(size % 3));
    set.addLocalAppData(std::make_unique<OV::Sync::LocalPasteboardObjects>(
                            engine, platform::store::Store::openInMemory(pasteboardModel())),
                        OV::Sync::isPasteboardObjectGlobalID);
    OV::Sync::InMemoryRemoteSite server;
    OV::Sync::InMemoryRemoteSiteClient client(server, "Server");

    VectorBatch batch(std::move(changes));
    try {
        engine.integrator().integrateRemoteChanges(client, batch);
    } catch (const OV::Error& error) {
        // Only the commit itself may fail, and nothing here makes it.
        std::abort();
    }
    // Everything logged reads back.
    OV::Sync::ChangeLog log(folder + "/ChangeLog.db", true);
    for (const std::string& creator : log.allCreatorIDs()) {
        auto query = log.changeQuery(creator, 0, true, false);
        while (query->next()) {
        }
    }
    queue->sync([] {});
    return 0;
}
