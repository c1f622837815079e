/*
 * A typed GoogleTest suite that every CloudDatabase backend must pass, mostly through the public
 * client API and, in a few tests, through the RecordStorage and PushChannel beneath it. SetUp
 * skips when the backend cannot run, builds it, opens the fixture's client db and creates the zone
 * "Sync" that the tests work in. Helpers wrap modifyRecords into saves and removals, drain
 * fetchChanges by following moreComing while advancing a caller's token, and poll the backend
 * until a call on another thread blocks on its write lock. Further clients come from open() and
 * see the same records, which the concurrency, push and cancellation tests rely on.
 */
#pragma once

// The contract of platform::cloud::CloudDatabase, one typed suite for every backend. A test
// binary includes this header once and instantiates the suite with its backend type:
//
//     struct Backend {
//         static std::string unavailable();        // why the backend can't run, or ""
//         Configuration configuration() const;     // a fresh, empty database of one user
//         CloudStatus setQuota(std::optional<std::int64_t> bytes);
//         std::shared_ptr<void> holdWriteLock();   // blocks writers until released
//         bool callWaits(pid_t thread) const;     // the thread's call waits for that lock
//         CloudStatus damageRecord(const std::string& name); // its stored fields unreadable
//     };

#include "platform/base/ManualRunLoop.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/RecordStorage.h"
#include "tests/support/ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <variant>
#include <vector>

namespace platform::cloud {

// How the expectations show the values of this suite (not as their bytes).
inline void PrintTo(const ChangeToken& token, std::ostream* out) {
    *out << "ChangeToken{zone " << token.zoneID() << ", life " << token.incarnation()
         << ", sequence " << token.sequence() << "}";
}
inline void PrintTo(const Asset& asset, std::ostream* out) {
    *out << "Asset{" << testing::PrintToString(asset.path) << "}";
}
// PrintTo overloads in the types' own namespace are found by GoogleTest through argument-dependent
// lookup. Fields come out in the map's iteration order, and Data shows only its length, so a large
// binary field keeps failure messages short.
inline void PrintTo(const Record& record, std::ostream* out) {
    *out << "Record{" << testing::PrintToString(record.type) << ", "
         << testing::PrintToString(record.name) << ", tag "
         << testing::PrintToString(record.changeTag) << ", {";
    const char* separator = "";
    for (const auto& [key, value] : record.fields) {
        *out << separator << key << ": ";
        separator = ", ";
        std::visit(
            [out](const auto& field) {
                using Field = std::decay_t<decltype(field)>;
                // The branch is picked at compile time for each variant alternative; anything
                // other than Data, Asset or a list of assets goes through GoogleTest's own
                // printer.
                if constexpr (std::is_same_v<Field, Data>)
                    *out << field.size() << " bytes";
                else if constexpr (std::is_same_v<Field, Asset>)
                    PrintTo(field, out);
                else if constexpr (std::is_same_v<Field, std::vector<Asset>>) {
                    *out << "[";
                    for (std::size_t i = 0; i < field.size(); ++i) {
                        if (i > 0) *out << ", ";
                        PrintTo(field[i], out);
                    }
                    *out << "]";
                } else
                    *out << testing::PrintToString(field);
            },
            value);
    }
    *out << "}}";
}
inline void PrintTo(const Push& push, std::ostream* out) {
    *out << "Push{" << testing::PrintToString(push.subscriptionID) << ", "
         << testing::PrintToString(push.zone) << "}";
}
inline void PrintTo(const Subscription& subscription, std::ostream* out) {
    *out << "Subscription{" << testing::PrintToString(subscription.id) << ", "
         << testing::PrintToString(subscription.zone) << "}";
}

} // namespace platform::cloud

namespace platform::cloud::contract {

inline Record textRecord(const std::string& name, const std::string& text) {
    // The type is "Changes", the change tag empty and the only field "text", so a first save under
    // the default conditional policy creates the record.
    return Record{"Changes", name, {}, {{"text", text}}};
}

inline std::string textOf(const Record& record) {
    // Marker strings instead of a throwing lookup let an EXPECT_EQ on the text fail with a
    // readable value when the field is absent or of another type.
    auto it = record.fields.find("text");
    if (it == record.fields.end()) return "<none>";
    const auto* text = std::get_if<std::string>(&it->second);
    return text ? *text : "<not text>";
}

inline std::optional<CloudErrorCode> codeOf(const std::optional<CloudError>& error) {
    // An empty result means success, so comparing with std::nullopt both checks for success and
    // prints the code when there was an error.
    if (!error) return std::nullopt;
    return error->code;
}

// The storage below a client of `configuration`, as CloudDatabase::open makes it.
inline CloudResult<std::unique_ptr<RecordStorage>> openStorage(const Configuration& configuration) {
    // A postgres configuration connects to configuration.server; every other backend opens the
    // embedded database at databasePath.
    if (configuration.backend == Configuration::Backend::postgres)
        return openPostgresStorage(configuration.server, nullptr);
    return openEmbeddedStorage(configuration.databasePath);
}

template <class Backend> class CloudDatabaseContract : public testing::Test {
protected:
    void SetUp() override {
        // The skip comes before the backend is built, so an unavailable backend is never
        // constructed; a fatal failure here keeps the test body from running, and every test
        // assumes the zone exists.
        if (auto why = Backend::unavailable(); !why.empty()) GTEST_SKIP() << why;
        backend = std::make_unique<Backend>();
        db = open();
        ASSERT_TRUE(db);
        ASSERT_EQ(codeOf(db->saveZone(zone)), std::nullopt);
    }

    std::unique_ptr<CloudDatabase> open() {
        // Each call opens a further client; the tests treat all clients opened from one backend as
        // sharing one database.
        auto opened = CloudDatabase::open(backend->configuration());
        // GoogleTest builds the message after << only when the expectation fails, so error is read
        // only when it is set; the same holds throughout this suite.
        EXPECT_TRUE(opened.ok()) << opened.error->description;
        return std::move(opened.value);
    }

    CloudResult<ModifyResult> save(std::vector<Record> records,
                                   SavePolicy policy = SavePolicy::ifServerRecordUnchanged,
                                   bool atomic = true, CloudDatabase* client = nullptr) {
        ModifyRequest request;
        request.saves = std::move(records);
        request.policy = policy;
        request.atomic = atomic;
        // The defaults give a conditional, atomic save through db; passing another client lets a
        // test make a different writer's change in the same zone.
        return (client ? client : db.get())->modifyRecords(zone, request);
    }

    CloudResult<ModifyResult> remove(std::vector<RecordDeletion> deletions) {
        ModifyRequest request;
        request.deletes = std::move(deletions);
        // Deletions keep the request's default policy and atomicity and always go through db.
        return db->modifyRecords(zone, request);
    }

    // The saved version of a new record.
    Record saved(const std::string& name, const std::string& text) {
        auto result = save({textRecord(name, text)});
        EXPECT_TRUE(result.ok()) << result.error->description;
        EXPECT_EQ(result.value.saved.size(), 1u);
        // A failed save records the failure and yields an empty Record, so the caller continues
        // without reading front() of an empty vector.
        return result.value.saved.empty() ? Record{} : result.value.saved.front();
    }

    // Every change after `token` in batches of `limit`, following moreComing; `token`
    // becomes the last one reported.
    std::vector<RecordChange> fetchAll(std::optional<ChangeToken>& token, std::uint32_t limit,
                                       CloudDatabase* client = nullptr) {
        std::vector<RecordChange> changes;
        // The round cap stops a backend that never clears moreComing from hanging the test.
        for (int round = 0; round < 10'000; ++round) {
            auto batch = (client ? client : db.get())->fetchChanges(zone, token, limit);
            EXPECT_TRUE(batch.ok()) << batch.error->description;
            if (!batch.ok()) break;
            EXPECT_LE(batch.value.changes.size(), limit);
            changes.insert(changes.end(), batch.value.changes.begin(), batch.value.changes.end());
            // The token advances after every batch, empty ones included, so the caller resumes
            // from the last token reported; after an error it stays at the previous one.
            token = batch.value.token;
            if (!batch.value.moreComing) break;
        }
        return changes;
    }

    // Whether the call running on `thread` (its id set by the call's thread as it starts)
    // comes to wait for the write lock that holdWriteLock() holds, within 30 s.
    bool callComesToWait(const std::atomic<pid_t>& thread) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Zero means the caller thread has not yet stored its gettid() id, so the backend is
            // asked only once the id is known; yielding rather than sleeping notices the wait
            // quickly.
            if (thread != 0 && backend->callWaits(thread)) return true;
            std::this_thread::yield();
        }
        return false;
    }

    // Built in SetUp after the availability check; its configuration() is what every client here
    // opens.
    std::unique_ptr<Backend> backend;
    std::unique_ptr<CloudDatabase> db;
    // Created by SetUp; tests that need other zones name them directly.
    const std::string zone = "Sync";
};

// Declares the parameterized suite; every TYPED_TEST_P below runs once for each backend type a
// test binary instantiates it with.
TYPED_TEST_SUITE_P(CloudDatabaseContract);

TYPED_TEST_P(CloudDatabaseContract, SavesFetchesAndDeletesRecordsWithEveryKindOfField) {
    ScratchFolder files;
    const std::string blob(3000, '\x01');
    // One field per kind of value. The all-ones unsigned value cast to int64 checks that all 64
    // bits survive. The Data, built with an explicit length of 7 so its leading zero byte is kept,
    // holds a zero and a 0xff byte. The string list includes an empty string, and the asset list
    // an empty file.
    Record record{"Changes",
                  "CLIP_1f_2024",
                  {},
                  {{"type", std::int64_t{0}},
                   {"creatorCount", static_cast<std::int64_t>(~std::uint64_t{0})},
                   {"physicalTime", 1.5e9},
                   {"creatorID", std::string("site A")},
                   {"serializedData", Data::fromString(std::string("\0bytes\xff", 7))},
                   {"serializedAsset", Asset{files.writeFile("a", blob)}},
                   {"fileAssetsURLStrings", std::vector<std::string>{"x", "", "z?isFolder"}},
                   {"fileAssets", std::vector<Asset>{Asset{files.writeFile("b", "B")},
                                                     Asset{files.writeFile("c", "")}}}}};
    auto result = this->save({record});
    ASSERT_TRUE(result.ok()) << result.error->description;
    ASSERT_EQ(result.value.saved.size(), 1u);
    // The change tag comes from the server, not from the request, and the fetch below must report
    // the same one.
    EXPECT_FALSE(result.value.saved[0].changeTag.empty());

    auto fetched = this->db->fetchRecord(this->zone, record.name);
    ASSERT_TRUE(fetched.ok()) << fetched.error->description;
    EXPECT_EQ(fetched.value.changeTag, result.value.saved[0].changeTag);
    EXPECT_EQ(fetched.value.type, "Changes");
    // Assets come back as new files with the same bytes; everything else as it was.
    auto assetOf = [](const Record& r, const std::string& key) {
        return std::get<Asset>(r.fields.at(key));
    };
    EXPECT_EQ(ScratchFolder::readFile(assetOf(fetched.value, "serializedAsset").path), blob);
    const auto assets = std::get<std::vector<Asset>>(fetched.value.fields.at("fileAssets"));
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(ScratchFolder::readFile(assets[0].path), "B");
    EXPECT_EQ(ScratchFolder::readFile(assets[1].path), "");
    // Fetched assets are new files at new paths, so after their bytes were compared the records
    // are compared without them and without the tag, which the sent record lacks.
    auto withoutAssets = [](Record r) {
        r.fields.erase("serializedAsset");
        r.fields.erase("fileAssets");
        r.changeTag.clear();
        return r;
    };
    EXPECT_EQ(withoutAssets(fetched.value), withoutAssets(record));

    // A deletion whose second member is empty carries no change tag, so it removes whatever
    // version is stored.
    auto removed = this->remove({{record.name, {}}});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value.deleted, std::vector<std::string>{record.name});
    EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, record.name).error),
              CloudErrorCode::unknownItem);

    // Deleting again, or deleting what never was, succeeds and changes nothing.
    std::optional<ChangeToken> token;
    // Draining first puts token past the deletion, so the next drain shows whether the repeated
    // deletions added any change.
    this->fetchAll(token, 100);
    auto again = this->remove({{record.name, {}}, {"never saved", {}}});
    ASSERT_TRUE(again.ok());
    // Both names count as deleted although neither exists any more.
    EXPECT_EQ(again.value.deleted.size(), 2u);
    auto token2 = token;
    EXPECT_TRUE(this->fetchAll(token2, 100).empty());
    EXPECT_EQ(token2, token);
}

TYPED_TEST_P(CloudDatabaseContract, ConditionalSavesReportConflictsWithTheServerRecord) {
    // first keeps the original tag, and the update gets a new one with text "two", so first serves
    // as a stale base for the cases.
    const Record first = this->saved("r", "one");
    Record update = first;
    update.fields["text"] = std::string("two");
    const Record second = this->save({update}).value.saved.at(0);
    EXPECT_NE(second.changeTag, first.changeTag);

    struct Case {
        const char* what;
        Record record;
        SavePolicy policy;
        std::optional<CloudErrorCode> expected;
    };
    Record stale = first;
    stale.fields["text"] = std::string("stale");
    Record fresh = textRecord("r", "new");
    Record unknown = textRecord("missing", "x");
    unknown.changeTag = first.changeTag;
    const std::vector<Case> cases = {
        {"an older version", stale, SavePolicy::ifServerRecordUnchanged,
         CloudErrorCode::serverRecordChanged},
        {"a new record over an existing one", fresh, SavePolicy::ifServerRecordUnchanged,
         CloudErrorCode::serverRecordChanged},
        {"a version of a record the server lacks", unknown, SavePolicy::ifServerRecordUnchanged,
         CloudErrorCode::unknownItem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = this->save({c.record}, c.policy);
        // A refused item fails the whole request as partialFailure and lists its own error under
        // its name in itemErrors.
        EXPECT_EQ(codeOf(result.error), CloudErrorCode::partialFailure);
        ASSERT_EQ(result.value.itemErrors.count(c.record.name), 1u);
        const CloudError& item = result.value.itemErrors.at(c.record.name);
        EXPECT_EQ(item.code, *c.expected);
        // Only a conflict carries the server's current record, which must be the "two" version
        // with its tag.
        if (item.code == CloudErrorCode::serverRecordChanged) {
            ASSERT_TRUE(item.serverRecord);
            EXPECT_EQ(textOf(*item.serverRecord), "two");
            EXPECT_EQ(item.serverRecord->changeTag, second.changeTag);
        }
    }
    EXPECT_EQ(textOf(this->db->fetchRecord(this->zone, "r").value), "two");

    // The server record of a conflict is the base of a save that goes through; the
    // all-keys policy overwrites whatever is there.
    auto conflict = this->save({stale}).value.itemErrors.at("r");
    // Its tag is the current one, so the conditional save of the edited copy succeeds; allKeys
    // then ignores tags and lets even the stale record overwrite it.
    Record merged = *conflict.serverRecord;
    merged.fields["text"] = std::string("merged");
    ASSERT_TRUE(this->save({merged}).ok());
    ASSERT_TRUE(this->save({stale}, SavePolicy::allKeys).ok());
    EXPECT_EQ(textOf(this->db->fetchRecord(this->zone, "r").value), "stale");
}

TYPED_TEST_P(CloudDatabaseContract, AtomicRequestsFailAsAWholeOthersItemByItem) {
    const Record existing = this->saved("taken", "server");
    for (bool atomic : {true, false}) {
        SCOPED_TRACE(atomic ? "atomic" : "not atomic");
        // Each round uses names of its own so that what one round saved cannot turn into a
        // conflict in the next.
        const std::string a = atomic ? "a1" : "a2";
        const std::string b = atomic ? "b1" : "b2";
        auto result =
            this->save({textRecord(a, "A"), textRecord("taken", "mine"), textRecord(b, "B")},
                       SavePolicy::ifServerRecordUnchanged, atomic);
        EXPECT_EQ(codeOf(result.error), CloudErrorCode::partialFailure);
        EXPECT_EQ(result.value.itemErrors.at("taken").code, CloudErrorCode::serverRecordChanged);
        // In an atomic request the valid records fail too, as batchRequestFailed, and nothing is
        // stored; otherwise only "taken" fails and the other two are saved.
        if (atomic) {
            EXPECT_EQ(result.value.itemErrors.at(a).code, CloudErrorCode::batchRequestFailed);
            EXPECT_EQ(result.value.itemErrors.at(b).code, CloudErrorCode::batchRequestFailed);
            EXPECT_TRUE(result.value.saved.empty());
            EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, a).error),
                      CloudErrorCode::unknownItem);
        } else {
            EXPECT_EQ(result.value.itemErrors.size(), 1u);
            EXPECT_EQ(result.value.saved.size(), 2u);
            EXPECT_EQ(textOf(this->db->fetchRecord(this->zone, b).value), "B");
        }
        // In both cases the record that caused the conflict keeps the server's text.
        EXPECT_EQ(textOf(this->db->fetchRecord(this->zone, "taken").value), "server");
    }
}

TYPED_TEST_P(CloudDatabaseContract, ConditionalDeletesNeedTheServersVersion) {
    const Record first = this->saved("r", "one");
    Record update = first;
    // Saving the record unchanged still gives it a new tag, so the deletion below with first's tag
    // conflicts.
    const Record second = this->save({update}).value.saved.at(0);

    // A conditional delete with an old tag is refused like a save, returns the server's record and
    // leaves it stored.
    auto stale = this->remove({{"r", first.changeTag}});
    EXPECT_EQ(codeOf(stale.error), CloudErrorCode::partialFailure);
    const CloudError& item = stale.value.itemErrors.at("r");
    EXPECT_EQ(item.code, CloudErrorCode::serverRecordChanged);
    ASSERT_TRUE(item.serverRecord);
    EXPECT_EQ(item.serverRecord->changeTag, second.changeTag);
    EXPECT_TRUE(this->db->fetchRecord(this->zone, "r").ok());

    EXPECT_TRUE(this->remove({{"r", second.changeTag}}).ok());
    EXPECT_FALSE(this->db->fetchRecord(this->zone, "r").ok());
    // Gone already: a conditional delete of it succeeds too.
    EXPECT_TRUE(this->remove({{"r", second.changeTag}}).ok());
}

TYPED_TEST_P(CloudDatabaseContract, FetchesChangesInBatchesInCommitOrderOncePerRecord) {
    // a to e are saved in order, then b changed and c deleted. The feed reports each record once,
    // at its latest commit, so the order becomes a, d, e, b, c, with b's new text and no record
    // for the deleted c.
    for (const char* name : {"a", "b", "c", "d", "e"})
        this->saved(name, std::string(name) + "1");
    Record b = this->db->fetchRecord(this->zone, "b").value;
    b.fields["text"] = std::string("b2");
    ASSERT_TRUE(this->save({b}).ok());
    ASSERT_TRUE(this->remove({{"c", {}}}).ok());

    std::optional<ChangeToken> token;
    std::vector<std::string> order;
    // Tokens of the batches: fetching from each gives exactly the rest.
    std::vector<std::pair<ChangeToken, std::size_t>> midway;
    // Batches of two; after each one, its token and the number of names reported so far are kept.
    for (;;) {
        auto batch = this->db->fetchChanges(this->zone, token, 2);
        ASSERT_TRUE(batch.ok());
        for (const auto& change : batch.value.changes) {
            order.push_back(change.name);
            if (change.name == "b") {
                EXPECT_EQ(textOf(*change.record), "b2");
            }
            EXPECT_EQ(change.record.has_value(), change.name != "c");
        }
        token = batch.value.token;
        midway.emplace_back(*token, order.size());
        if (!batch.value.moreComing) break;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "e", "b", "c"}));
    // Resuming from any batch's token with another batch size, here 3, must give exactly the names
    // after that point, so tokens do not depend on how the feed was cut.
    for (const auto& [midToken, seen] : midway) {
        std::optional<ChangeToken> from = midToken;
        std::vector<std::string> rest;
        for (const auto& change : this->fetchAll(from, 3))
            rest.push_back(change.name);
        EXPECT_EQ(rest,
                  std::vector<std::string>(order.begin() + static_cast<long>(seen), order.end()));
    }

    // Nothing new: no changes, the same token; then exactly the new change.
    auto idle = this->db->fetchChanges(this->zone, token);
    ASSERT_TRUE(idle.ok());
    EXPECT_TRUE(idle.value.changes.empty());
    EXPECT_FALSE(idle.value.moreComing);
    EXPECT_EQ(idle.value.token, *token);
    this->saved("f", "f1");
    auto next = this->fetchAll(token, 10);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].name, "f");
    // A token survives its bytes.
    EXPECT_EQ(ChangeToken::fromData(token->data()), token);
    EXPECT_EQ(ChangeToken::fromData(Data::fromString("not a token")), std::nullopt);
}

// A record stored with its fields counts its name, its type and its encoded fields: 20
// bytes over its asset's for these names (2 bytes) and assets of 16 KB to 2 MB.
TYPED_TEST_P(CloudDatabaseContract, BatchesBoundedInBytesEndBeforeTheRecordThatWouldPassTheBound) {
    ScratchFolder files;
    const std::vector<std::size_t> sizes = {300'000, 300'000, 900'000, 100'000, 100'000, 50'000};
    std::vector<Record> records;
    // Each record has one asset "a" of the listed size, filled with its own letter, so its stored
    // size is the asset's plus 20.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = "r" + std::to_string(i);
        records.push_back(
            Record{"Changes",
                   name,
                   {},
                   {{"a", Asset{files.writeFile(name, std::string(sizes[i], char('a' + i)))}}}});
    }
    ASSERT_TRUE(this->save(records).ok());
    struct Case {
        std::uint32_t limit;
        std::uint64_t maxBytes;
        std::vector<std::vector<std::string>> batches;
    };
    // r0 and r1 together are 600,040 bytes, so a bound of 600,040 takes both and 600,039 splits
    // them; r2 at 900,020 passes 700,000 on its own, r3 to r5 total 250,060, a count limit of 2
    // cuts off r5, and a bound of 0 means none.
    const std::vector<Case> cases = {
        // r2 alone is over the bound: it goes alone, and ends the batch before it.
        {10, 700'000, {{"r0", "r1"}, {"r2"}, {"r3", "r4", "r5"}}},
        // Exactly at the bound still fits.
        {10, 600'040, {{"r0", "r1"}, {"r2"}, {"r3", "r4", "r5"}}},
        {10, 600'039, {{"r0"}, {"r1"}, {"r2"}, {"r3", "r4", "r5"}}},
        // The count limit holds beside it.
        {2, 700'000, {{"r0", "r1"}, {"r2"}, {"r3", "r4"}, {"r5"}}},
        // No bound.
        {10, 0, {{"r0", "r1", "r2", "r3", "r4", "r5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", bound " + std::to_string(c.maxBytes));
        std::optional<ChangeToken> token;
        std::vector<std::vector<std::string>> batches;
        // The round cap keeps a feed that never ends from hanging the test.
        for (int round = 0; round < 20; ++round) {
            auto batch = this->db->fetchChanges(this->zone, token, c.limit, c.maxBytes);
            ASSERT_TRUE(batch.ok()) << batch.error->description;
            batches.emplace_back();
            for (const auto& change : batch.value.changes) {
                batches.back().push_back(change.name);
                // Each asset arrives whole.
                const auto index = static_cast<std::size_t>(change.name[1] - '0');
                EXPECT_TRUE(
                    ScratchFolder::readFile(std::get<Asset>(change.record->fields.at("a")).path) ==
                    std::string(sizes[index], char('a' + index)))
                    << change.name;
            }
            token = batch.value.token;
            if (!batch.value.moreComing) break;
        }
        EXPECT_EQ(batches, c.batches);
    }
}

TYPED_TEST_P(CloudDatabaseContract, ALargeAssetArrivesWholeAndAFetchThatFailsMidwayLeavesNoFile) {
    ScratchFolder files;
    // 24,000,000 bytes from a 64-bit linear congruential recurrence, keeping the top byte of each
    // step, so the contents do not repeat in short stretches and a missing or misplaced chunk
    // changes them.
    std::string large(24'000'000, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (auto& byte : large) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        byte = static_cast<char>(state >> 56);
    }
    ASSERT_TRUE(
        this->save({Record{"Changes", "large", {}, {{"a", Asset{files.writeFile("l", large)}}}},
                    Record{"Changes", "small", {}, {{"a", Asset{files.writeFile("s", "s")}}}}})
            .ok());
    // Fetched assets are written into this folder.
    const std::string assets = this->backend->configuration().assetFolder;
    std::optional<ChangeToken> none;
    // Without a token or limits the fetch starts at the beginning and reports both records,
    // expected in the order of the request.
    auto whole = this->db->fetchChanges(this->zone, none);
    ASSERT_TRUE(whole.ok()) << whole.error->description;
    ASSERT_EQ(whole.value.changes.size(), 2u);
    const Record& fetched = *whole.value.changes[0].record;
    EXPECT_EQ(fetched.name, "large");
    EXPECT_TRUE(ScratchFolder::readFile(std::get<Asset>(fetched.fields.at("a")).path) == large);
    // Emptying the folder lets the check after the failed fetch see only what that fetch left
    // behind.
    for (const auto& entry : std::filesystem::directory_iterator(assets))
        std::filesystem::remove(entry.path());

    // The second record's stored fields are damaged: the fetch fails after the first
    // record's file was written, and removes it.
    ASSERT_EQ(codeOf(this->backend->damageRecord("small")), std::nullopt);
    auto failed = this->db->fetchChanges(this->zone, none);
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(std::filesystem::is_empty(assets));
}

TYPED_TEST_P(CloudDatabaseContract, ATokenReportedCoversEverythingBeforeItUnderConcurrentWriters) {
    // Two more clients each save 60 records on their own thread, named by writer letter and index,
    // while db drains the feed in batches of 7.
    constexpr int perWriter = 60;
    auto writerA = this->open();
    auto writerB = this->open();
    std::atomic<int> running{2};
    auto write = [&](CloudDatabase* client, const std::string& prefix) {
        for (int i = 0; i < perWriter; ++i) {
            auto result = this->save({textRecord(prefix + std::to_string(i), "x")},
                                     SavePolicy::ifServerRecordUnchanged, true, client);
            EXPECT_TRUE(result.ok());
        }
        --running;
    };
    std::thread a(write, writerA.get(), "a");
    std::thread b(write, writerB.get(), "b");
    std::optional<ChangeToken> token;
    std::multiset<std::string> seen;
    std::map<std::string, int> lastOfWriter;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool finalRound = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // running is read before the drain, so the round that sees 0 starts after both writers
        // have finished and must catch every remaining commit before the loop ends.
        finalRound = running.load() == 0;
        for (const auto& change : this->fetchAll(token, 7)) {
            seen.insert(change.name);
            // Each writer's records arrive in the order it wrote them.
            const std::string writer = change.name.substr(0, 1);
            const int index = std::stoi(change.name.substr(1));
            // emplace reports fresh for a writer's first record; each later one must carry a
            // larger index.
            auto [it, fresh] = lastOfWriter.emplace(writer, index);
            if (!fresh) {
                EXPECT_GT(index, it->second) << change.name;
                it->second = index;
            }
        }
        if (finalRound) break;
    }
    a.join();
    b.join();
    // Every record appears, and the multiset's counts show that none came twice, so a reported
    // token never skipped a commit that became visible after it.
    EXPECT_EQ(seen.size(), 2u * perWriter);
    for (const auto& name : seen)
        EXPECT_EQ(seen.count(name), 1u) << name;
}

TYPED_TEST_P(CloudDatabaseContract, ZonesDeletedOrPurgedStayGoneUntilSavedAgain) {
    struct Case {
        const char* what;
        // A pointer to either removal member, both taking the zone name and returning a
        // CloudStatus.
        CloudStatus (CloudDatabase::*remove)(const std::string&);
        CloudErrorCode code;
    };
    const std::vector<Case> cases = {
        {"deleted", &CloudDatabase::deleteZone, CloudErrorCode::zoneNotFound},
        {"purged by the user", &CloudDatabase::purgeZone, CloudErrorCode::userDeletedZone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A CloudStatus tests false when there is no error. The zone is saved at the start of each
        // round, so the second case runs on the zone the first one removed and re-created.
        ASSERT_FALSE(this->db->saveZone(this->zone));
        this->saved("r", "before");
        std::optional<ChangeToken> token;
        this->fetchAll(token, 10);
        ASSERT_FALSE(((*this->db).*c.remove)(this->zone));

        // Every call on the removed zone fails with the case's code, and the failed save does not
        // re-create the zone.
        EXPECT_EQ(codeOf(this->db->fetchZone(this->zone)), c.code);
        EXPECT_EQ(codeOf(this->save({textRecord("s", "x")}).error), c.code);
        EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, "r").error), c.code);
        EXPECT_EQ(codeOf(this->db->fetchChanges(this->zone, token).error), c.code);
        // The failed save did not bring the zone back.
        EXPECT_EQ(codeOf(this->db->fetchZone(this->zone)), c.code);

        // A zone saved again starts a new life: tokens from before it expire, a fresh token sees
        // none of the old records, and "r" is gone.
        ASSERT_FALSE(this->db->saveZone(this->zone));
        EXPECT_FALSE(this->db->fetchZone(this->zone));
        EXPECT_EQ(codeOf(this->db->fetchChanges(this->zone, token).error),
                  CloudErrorCode::changeTokenExpired);
        std::optional<ChangeToken> fresh;
        EXPECT_TRUE(this->fetchAll(fresh, 10).empty());
        EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, "r").error),
                  CloudErrorCode::unknownItem);
    }
    // Deleting a missing zone succeeds; a missing zone is not found; a token of another
    // zone has expired there.
    EXPECT_FALSE(this->db->deleteZone("never"));
    EXPECT_EQ(codeOf(this->db->fetchZone("never")), CloudErrorCode::zoneNotFound);
    ASSERT_FALSE(this->db->saveZone("other"));
    std::optional<ChangeToken> token;
    this->fetchAll(token, 10);
    EXPECT_EQ(codeOf(this->db->fetchChanges("other", token).error),
              CloudErrorCode::changeTokenExpired);
}

TYPED_TEST_P(CloudDatabaseContract, SavesStopAtTheQuotaAndDeletesFreeIt) {
    // With 20,000 bytes, "small" fits, but 16,000 more on top of its 5,000 do not, so "big" is
    // refused and not stored. Once "small" is deleted, "big" fits, and growing its text to 17,000
    // adds about 1,000 where counting the new size on top of the old would reach about 33,000.
    ASSERT_FALSE(this->backend->setQuota(20'000));
    this->saved("small", std::string(5'000, 's'));
    auto big = this->save({textRecord("big", std::string(16'000, 'b'))});
    EXPECT_EQ(codeOf(big.error), CloudErrorCode::partialFailure);
    EXPECT_EQ(big.value.itemErrors.at("big").code, CloudErrorCode::quotaExceeded);
    EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, "big").error), CloudErrorCode::unknownItem);

    ASSERT_TRUE(this->remove({{"small", {}}}).ok());
    EXPECT_TRUE(this->save({textRecord("big", std::string(16'000, 'b'))}).ok());
    // Replacing a record counts its growth only.
    Record bigger = this->db->fetchRecord(this->zone, "big").value;
    bigger.fields["text"] = std::string(17'000, 'b');
    EXPECT_TRUE(this->save({bigger}).ok());
}

// A deleted record stays as a row (so that readers learn of the deletion) until its zone
// goes: its name and type count against the quota until then.
TYPED_TEST_P(CloudDatabaseContract, DeletedRecordsCountUntilTheirZoneGoes) {
    ASSERT_FALSE(this->backend->setQuota(2'000));
    std::optional<CloudErrorCode> refused;
    int kept = 0;
    // Each round saves and then deletes a record with a 191-byte name. Deleted rows keep their
    // name and type "Changes", so ten rows hold at least 1,980 bytes, and the next save passes
    // 2,000.
    for (; kept < 20 && !refused; ++kept) {
        const std::string name = std::string(190, 'n') + std::to_string(kept);
        auto result = this->save({textRecord(name, "x")});
        if (!result.ok()) {
            refused = result.value.itemErrors.at(name).code;
            break;
        }
        ASSERT_TRUE(this->remove({{name, {}}}).ok());
    }
    EXPECT_EQ(refused, CloudErrorCode::quotaExceeded);
    EXPECT_LE(kept, 10);
    // Deleting and re-saving the zone drops those rows, so a name of the same length saves again.
    ASSERT_FALSE(this->db->deleteZone(this->zone));
    ASSERT_FALSE(this->db->saveZone(this->zone));
    EXPECT_TRUE(this->save({textRecord(std::string(190, 'n'), "x")}).ok());
}

// The usage the quota is checked against grows by the sum of the stored rows' sizes after
// new rows, rows replaced by larger and smaller ones, a name saved twice in one request and
// deletions, in requests long enough to be written many rows at a time (from what the zone
// itself may count).
TYPED_TEST_P(CloudDatabaseContract, UsageIsWhatTheStoredRowsAddUpTo) {
    // A separate storage on the same configuration reads the rows the client writes.
    auto storage = openStorage(this->backend->configuration());
    ASSERT_TRUE(storage.ok()) << storage.error->description;
    // The baseline usage is read inside a transaction that is rolled back, so reading it changes
    // nothing.
    ASSERT_FALSE(storage.value->begin(true));
    const auto empty = storage.value->usage();
    storage.value->rollback();
    ASSERT_TRUE(empty.ok());
    // Sums storedSize over every row the zone's change list returns from the start, including rows
    // of deleted records, and compares the sum with the growth of usage over the empty baseline;
    // rollback then leaves the storage as it was.
    const auto expectUsageOfRows = [&](const char* after) {
        RecordStorage& rows = *storage.value;
        ASSERT_FALSE(rows.begin(true)) << after;
        auto zone = rows.zone(this->zone, false);
        ASSERT_TRUE(zone.ok() && zone.value) << after;
        std::int64_t sum = 0;
        std::size_t count = 0;
        auto read = rows.changesAfter(zone.value->id, 0, 100'000, 0, [&](StoredRecord&& row) {
            sum += storedSize(row);
            ++count;
            return CloudStatus();
        });
        ASSERT_TRUE(read.ok()) << after;
        auto usage = rows.usage();
        ASSERT_TRUE(usage.ok()) << after;
        EXPECT_EQ(usage.value.used - empty.value.used, sum) << after << ", " << count << " rows";
        rows.rollback();
    };
    // Lengths run from 10 to 309 and differ between rounds, so replacements both grow and shrink
    // rows: r3 has 121 bytes in round 0 and 222 in round 1.
    const auto text = [](int i, int round) {
        return std::string(static_cast<std::size_t>(10 + (i * 37 + round * 101) % 300),
                           'a' + i % 26);
    };

    std::vector<Record> first;
    for (int i = 0; i < 70; ++i)
        first.push_back(textRecord("r" + std::to_string(i), text(i, 0)));
    ASSERT_TRUE(this->save(first, SavePolicy::allKeys).ok());
    expectUsageOfRows("new rows");

    std::vector<Record> second;
    for (int i = 0; i < 75; ++i)
        second.push_back(textRecord("r" + std::to_string(i), text(i, 1)));
    // r3 appears twice in this request, the second time with 1,000 bytes; r0 to r69 are replaced,
    // and r70 to r74 are new.
    second.push_back(textRecord("r3", std::string(1'000, 'z')));
    ASSERT_TRUE(this->save(second, SavePolicy::allKeys).ok());
    expectUsageOfRows("replaced rows");

    std::vector<RecordDeletion> deletions;
    // Deletes r0, r3 and so on up to r39, 14 names.
    for (int i = 0; i < 40; i += 3)
        deletions.push_back({"r" + std::to_string(i), {}});
    ASSERT_TRUE(this->remove(deletions).ok());
    expectUsageOfRows("deletions");

    // r0 was deleted and comes back; r1 gets empty text.
    ASSERT_TRUE(
        this->save({textRecord("r0", "back"), textRecord("r1", "")}, SavePolicy::allKeys).ok());
    expectUsageOfRows("a deleted row saved again");
}

TYPED_TEST_P(CloudDatabaseContract, AnyNameWorksAndLongNamesAreHashedConsistently) {
    // Names of 255, 256 and 20,000 bytes, bytes that are not UTF-8, an embedded zero byte kept by
    // the explicit length of 9, non-ASCII text and the empty name. Each must come back unchanged
    // from the feed and from fetchRecord, and must be updatable.
    const std::vector<std::string> names = {
        std::string(255, 'a'),
        std::string(256, 'a'),
        std::string(20'000, 'n'),
        "\xff\xfe not UTF-8",
        std::string("\xff") + std::string(32, 'x'),
        std::string("with\0zero", 9),
        "Grüße 🙂",
        "",
    };
    std::vector<Record> records;
    for (const auto& name : names)
        records.push_back(textRecord(name, "v1"));
    auto result = this->save(records);
    ASSERT_TRUE(result.ok()) << result.error->description;

    std::optional<ChangeToken> token;
    std::set<std::string> seen;
    for (const auto& change : this->fetchAll(token, 3))
        seen.insert(change.name);
    EXPECT_EQ(seen, std::set<std::string>(names.begin(), names.end()));
    for (const auto& savedRecord : result.value.saved) {
        auto fetched = this->db->fetchRecord(this->zone, savedRecord.name);
        ASSERT_TRUE(fetched.ok()) << savedRecord.name.size();
        EXPECT_EQ(fetched.value.name, savedRecord.name);
        Record update = fetched.value;
        update.fields["text"] = std::string("v2");
        EXPECT_TRUE(this->save({update}).ok()) << savedRecord.name.size();
    }
    // 256 and 257 'a's are two records, not one.
    EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, std::string(257, 'a')).error),
              CloudErrorCode::unknownItem);
}

TYPED_TEST_P(CloudDatabaseContract, RequestsAndRecordsBeyondTheLimitsAreRefused) {
    std::vector<Record> many;
    // One record over maxRecordsPerRequest refuses the whole request with limitExceeded; at
    // exactly the maximum it passes.
    for (std::size_t i = 0; i <= CloudDatabase::maxRecordsPerRequest; ++i)
        many.push_back(textRecord("r" + std::to_string(i), "x"));
    EXPECT_EQ(codeOf(this->save(many).error), CloudErrorCode::limitExceeded);
    many.pop_back();
    EXPECT_TRUE(this->save(many).ok());

    ScratchFolder files;
    // 1,000,001 bytes of Data exceed the per-record limit, while a 1,200,000-byte asset is
    // accepted, so asset bytes are not counted toward that limit; the asset whose file does not
    // exist fails on its own.
    Record heavy{"Changes",
                 "heavy",
                 {},
                 {{"serializedData", Data(std::vector<std::uint8_t>(1'000'001, 7))}}};
    Record withAsset{
        "Changes",
        "asset",
        {},
        {{"serializedAsset", Asset{files.writeFile("big", std::string(1'200'000, 'a'))}}}};
    Record missingFile{"Changes", "missing", {}, {{"serializedAsset", Asset{files / "none"}}}};
    // Not atomic, so the one valid record is stored beside the two failures.
    auto result = this->save({heavy, withAsset, missingFile}, SavePolicy::allKeys, false);
    EXPECT_EQ(codeOf(result.error), CloudErrorCode::partialFailure);
    EXPECT_EQ(result.value.itemErrors.at("heavy").code, CloudErrorCode::limitExceeded);
    EXPECT_EQ(result.value.itemErrors.at("missing").code, CloudErrorCode::assetFileNotFound);
    EXPECT_EQ(result.value.itemErrors.count("asset"), 0u);
    EXPECT_TRUE(this->db->fetchRecord(this->zone, "asset").ok());
}

TYPED_TEST_P(CloudDatabaseContract, PushesReachOtherClientsOnTheirRunLoop) {
    // A ManualRunLoop runs its handlers only while the test drives it with runUntil or runPending.
    auto loop = std::make_shared<ManualRunLoop>();
    auto listener = this->open();
    // Subscriptions saved by one client show in another client's fetch; deleting one that was
    // never made succeeds.
    ASSERT_FALSE(listener->saveSubscription({"ChangeSubscriptionV2", this->zone}));
    ASSERT_FALSE(listener->saveSubscription({"Other", "elsewhere"}));
    ASSERT_FALSE(listener->deleteSubscription("Other"));
    ASSERT_FALSE(listener->deleteSubscription("never made"));
    EXPECT_EQ(this->db->fetchSubscriptions().value,
              (std::vector<Subscription>{{"ChangeSubscriptionV2", this->zone}}));

    std::vector<Push> pushes;
    bool onLoop = true;
    ASSERT_FALSE(listener->startPushes(*loop, [&](const Push& push) {
        onLoop = onLoop && RunLoop::current() == loop.get();
        pushes.push_back(push);
    }));
    // The listener's own change makes it no push; the other client's does.
    ASSERT_TRUE(
        this->save({textRecord("own", "x")}, SavePolicy::allKeys, true, listener.get()).ok());
    this->saved("theirs", "x");
    ASSERT_TRUE(loop->runUntil([&] { return !pushes.empty(); }, 30));
    EXPECT_EQ(pushes, (std::vector<Push>{{"ChangeSubscriptionV2", this->zone}}));
    EXPECT_TRUE(onLoop);

    this->saved("more", "x");
    ASSERT_TRUE(loop->runUntil([&] { return pushes.size() == 2; }, 30));
    // After stopPushes, a handler that stops pushes from within itself still receives the one push
    // that ran it.
    listener->stopPushes();
    // A handler may end the client's pushes; destroying the client ends them too.
    ASSERT_FALSE(listener->startPushes(*loop, [&](const Push& push) {
        pushes.push_back(push);
        listener->stopPushes();
    }));
    this->saved("last", "x");
    ASSERT_TRUE(loop->runUntil([&] { return pushes.size() == 3; }, 30));
    // Pushes are started again and the client is destroyed while they are on; runPending then
    // drains the loop with the client gone.
    ASSERT_FALSE(listener->startPushes(*loop, [&](const Push&) {}));
    listener.reset();
    loop->runPending();
}

// What a push look asks the push connection: it reads each subscribed zone's last number,
// then whether others changed the zone up to that number. A change committed in between
// lies beyond the number and is left to the next look; counted now as well, it would be
// pushed twice.
TYPED_TEST_P(CloudDatabaseContract, APushLookCountsTheChangesUpToTheNumberItReadOnly) {
    // Subscribing makes "Sync" one of the channel's subscribed zones.
    ASSERT_FALSE(this->db->saveSubscription({"ChangeSubscriptionV2", this->zone}));
    auto storage = openStorage(this->backend->configuration());
    ASSERT_TRUE(storage.ok()) << storage.error->description;
    auto opened = storage.value->openPushChannel();
    ASSERT_TRUE(opened.ok()) << opened.error->description;
    PushChannel& channel = *opened.value;
    // The zone's id and last number, as a look reads them.
    const auto look = [&]() -> std::pair<std::int64_t, std::int64_t> {
        auto zones = channel.subscribedZones();
        EXPECT_TRUE(zones.ok()) << zones.error->description;
        EXPECT_EQ(zones.value.size(), 1u);
        if (zones.value.empty()) return {0, 0};
        EXPECT_EQ(zones.value[0].subscription, (Subscription{"ChangeSubscriptionV2", this->zone}));
        return {zones.value[0].zoneID, zones.value[0].lastSequence};
    };
    // The last number grows with every commit: empty before "first", first after it, and third
    // after "third".
    const auto [zoneID, empty] = look();
    this->saved("first", "x");
    const std::int64_t first = look().second;
    this->saved("second", "x");
    this->saved("third", "x");
    const std::int64_t third = look().second;
    ASSERT_LT(empty, first);
    ASSERT_LT(first, third);

    // Every change here is another writer's than "listener"'s, none is "listener"'s own.
    struct Case {
        std::int64_t after;
        std::int64_t upTo;
        bool changed;
        const char* what;
    };
    // changedByOthers counts changes numbered above after and up to upTo. (empty, first] holds
    // "first", while (first, first] holds nothing although "second" and "third" exist, and (first,
    // third] holds both.
    const Case cases[] = {
        {empty, empty, false, "read before \"first\": the changes since don't count"},
        {empty, first, true, "\"first\""},
        {first, first, false, "\"second\" and \"third\" lie beyond"},
        {first, third, true, "\"second\" and \"third\""},
        {third, third, false, "nothing since"},
    };
    for (const Case& c : cases) {
        auto changed = channel.changedByOthers(zoneID, c.after, c.upTo, "listener");
        ASSERT_TRUE(changed.ok()) << changed.error->description;
        EXPECT_EQ(changed.value, c.changed) << c.what;
    }
}

TYPED_TEST_P(CloudDatabaseContract, CancelEndsACallThatWaitsForTheServer) {
    // Holding the write lock makes saveZone wait, so the call is still running when cancel()
    // reaches it.
    auto lock = this->backend->holdWriteLock();
    ASSERT_TRUE(lock);
    std::atomic<bool> done{false};
    CloudStatus status;
    std::thread caller([&] {
        status = this->db->saveZone("blocked");
        done = true;
    });
    // Cancel until the call has started and ended (a cancel before it starts leaves it be).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        this->db->cancel();
        std::this_thread::yield();
    }
    caller.join();
    // The lock is held until after join, so only cancellation can have ended the call.
    EXPECT_EQ(codeOf(status), CloudErrorCode::operationCancelled);
    lock.reset();
    // Later calls run, and nothing of the cancelled one was written.
    EXPECT_EQ(codeOf(this->db->fetchZone("blocked")), CloudErrorCode::zoneNotFound);
}

// The calls inside a CancelScope count as started when it began: a cancel() that comes
// after that, before they start, ends them without their waiting for another writer, and
// nested scopes keep the outermost's start. Calls of another client, and calls after the
// scope, run.
TYPED_TEST_P(CloudDatabaseContract, ACancelScopeEndsItsCallsThatACancelPrecedes) {
    auto other = this->open();
    struct Case {
        const char* what;
        bool cancelBefore; // just before the scope begins
        bool cancelWithin; // once it has begun, before its calls (another writer holds the
                           // lock meanwhile: a call that started would wait for it)
        std::optional<CloudErrorCode> code;
    };
    const Case cases[] = {
        {"no cancel", false, false, std::nullopt},
        {"a cancel before the scope", true, false, std::nullopt},
        {"a cancel within the scope", false, true, CloudErrorCode::operationCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts without "scoped", so fetching it afterwards shows whether the save
        // wrote.
        ASSERT_EQ(codeOf(this->db->deleteZone("scoped")), std::nullopt);
        // A cancel before the scope began does not count against its calls, so this case expects
        // success.
        if (c.cancelBefore) this->db->cancel();
        CloudStatus saved, fetched, nested, others;
        {
            CloudDatabase::CancelScope scope(*this->db);
            std::shared_ptr<void> lock;
            if (c.cancelWithin) {
                // The lock stays held until the block ends, so a save that had started would wait;
                // the cancel after the scope began ends saveZone, fetchZone and the nested scope's
                // call instead.
                lock = this->backend->holdWriteLock();
                ASSERT_TRUE(lock);
                this->db->cancel();
            }
            saved = this->db->saveZone("scoped");
            fetched = this->db->fetchZone(this->zone);
            {
                CloudDatabase::CancelScope inner(*this->db);
                nested = this->db->fetchZone(this->zone);
            }
            // The other client's call, made inside the same scope, is untouched.
            others = other->fetchZone(this->zone);
        }
        EXPECT_EQ(codeOf(saved), c.code);
        EXPECT_EQ(codeOf(fetched), c.code);
        EXPECT_EQ(codeOf(nested), c.code);
        EXPECT_EQ(codeOf(others), std::nullopt);
        // Later calls run; a cancelled save wrote nothing.
        EXPECT_EQ(codeOf(this->db->fetchZone("scoped")),
                  c.code ? std::optional(CloudErrorCode::zoneNotFound) : std::nullopt);
    }
}

TYPED_TEST_P(CloudDatabaseContract, DestroyingAClientCancelsAndJoinsItsRunningCall) {
    auto lock = this->backend->holdWriteLock();
    ASSERT_TRUE(lock);
    std::atomic<pid_t> thread{0};
    CloudStatus status;
    // The thread keeps a raw pointer because db.reset() below clears the unique_ptr while the call
    // is still running on the client.
    std::thread caller([&, client = this->db.get()] {
        thread = gettid();
        status = client->saveZone("blocked");
    });
    // The lock is still held when the client is destroyed, so the call can only end because
    // destruction cancelled it.
    EXPECT_TRUE(this->callComesToWait(thread));
    // Returns once the call has returned.
    this->db.reset();
    caller.join();
    EXPECT_EQ(codeOf(status), CloudErrorCode::operationCancelled);
}

// A save's asset files are measured before it waits for the other writers and read once it
// writes: a file that grew or shrank in between fails the save, which then writes nothing
// (never a record whose size the quota did not count).
TYPED_TEST_P(CloudDatabaseContract, AnAssetFileThatChangesWhileTheSaveWaitsFailsIt) {
    ScratchFolder files;
    // The file is rewritten larger (9,000 bytes) and then smaller (10 bytes) than the 1,000 bytes
    // first written.
    for (const std::size_t later : {std::size_t{9'000}, std::size_t{10}}) {
        const std::string name = "asset" + std::to_string(later);
        const std::string path = files.writeFile(name, std::string(1'000, 'a'));
        auto lock = this->backend->holdWriteLock();
        ASSERT_TRUE(lock);
        std::atomic<pid_t> thread{0};
        CloudResult<ModifyResult> result;
        std::thread caller([&] {
            thread = gettid();
            result = this->save({Record{"Changes", name, {}, {{"file", Asset{path}}}}},
                                SavePolicy::allKeys);
        });
        // Rewriting only after the call waits on the lock puts the change between measuring the
        // file and reading it.
        EXPECT_TRUE(this->callComesToWait(thread));
        files.writeFile(name, std::string(later, 'b'));
        lock.reset();
        caller.join();
        // The changed file fails the save as assetFileNotFound, and no record is stored.
        EXPECT_EQ(codeOf(result.error), CloudErrorCode::assetFileNotFound) << later;
        EXPECT_EQ(codeOf(this->db->fetchRecord(this->zone, name).error),
                  CloudErrorCode::unknownItem)
            << later;
    }
}

// Each TYPED_TEST_P above must be named here to belong to the suite that a test binary
// instantiates.
REGISTER_TYPED_TEST_SUITE_P(
    CloudDatabaseContract, DestroyingAClientCancelsAndJoinsItsRunningCall,
    AnAssetFileThatChangesWhileTheSaveWaitsFailsIt,
    SavesFetchesAndDeletesRecordsWithEveryKindOfField,
    ConditionalSavesReportConflictsWithTheServerRecord, AtomicRequestsFailAsAWholeOthersItemByItem,
    ConditionalDeletesNeedTheServersVersion, FetchesChangesInBatchesInCommitOrderOncePerRecord,
    BatchesBoundedInBytesEndBeforeTheRecordThatWouldPassTheBound,
    ALargeAssetArrivesWholeAndAFetchThatFailsMidwayLeavesNoFile,
    ATokenReportedCoversEverythingBeforeItUnderConcurrentWriters,
    ZonesDeletedOrPurgedStayGoneUntilSavedAgain, SavesStopAtTheQuotaAndDeletesFreeIt,
    DeletedRecordsCountUntilTheirZoneGoes, UsageIsWhatTheStoredRowsAddUpTo,
    AnyNameWorksAndLongNamesAreHashedConsistently, RequestsAndRecordsBeyondTheLimitsAreRefused,
    PushesReachOtherClientsOnTheirRunLoop, APushLookCountsTheChangesUpToTheNumberItReadOnly,
    CancelEndsACallThatWaitsForTheServer, ACancelScopeEndsItsCallsThatACancelPrecedes);

} // namespace platform::cloud::contract
