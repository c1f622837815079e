// The contract suite on the embedded backend, and what is particular to it: several
// processes sharing one file, and the pieces below the backends.

#include "platform/cloud/EmbeddedServer.h"
#include "platform/cloud/RecordCoding.h"
#include "tests/platform/cloud/CloudDatabaseContract.h"
#include "tests/platform/cloud/EmbeddedBackend.h"

#include <atomic>
#include <filesystem>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::cloud {
using contract::codeOf;
using contract::textRecord;

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Embedded, CloudDatabaseContract, EmbeddedBackend);
} // namespace contract

namespace {

TEST(EmbeddedCloudDatabaseTest, AWriterInAnotherProcessIsSeenAndPushed) {
    EmbeddedBackend backend;
    constexpr int childRecords = 40;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: waits for the parent's word, then saves record by record.
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(2);
        auto opened = CloudDatabase::open(backend.configuration());
        if (!opened.ok()) _exit(3);
        for (int i = 0; i < childRecords; ++i) {
            ModifyRequest request;
            request.saves = {textRecord("child" + std::to_string(i), "x")};
            if (!opened.value->modifyRecords("Sync", request).ok()) _exit(4);
        }
        _exit(0);
    }
    close(go[0]);

    // The loop outlives the client that delivers pushes on it.
    auto loop = std::make_shared<ManualRunLoop>();
    auto opened = CloudDatabase::open(backend.configuration());
    ASSERT_TRUE(opened.ok());
    auto& db = *opened.value;
    ASSERT_FALSE(db.saveZone("Sync"));
    ASSERT_FALSE(db.saveSubscription({"ChangeSubscriptionV2", "Sync"}));
    int pushes = 0;
    ASSERT_FALSE(db.startPushes(*loop, [&](const Push&) { ++pushes; }));
    ASSERT_EQ(write(go[1], "!", 1), 1);
    close(go[1]);

    std::optional<ChangeToken> token;
    std::vector<std::string> names;
    // Reads what is new, in batches of 7; whether everything has come.
    const auto fetched = [&] {
        for (bool more = true; more;) {
            auto batch = db.fetchChanges("Sync", token, 7);
            EXPECT_TRUE(batch.ok());
            for (const auto& change : batch.value.changes)
                names.push_back(change.name);
            token = batch.value.token;
            more = batch.value.moreComing;
        }
        return names.size() == childRecords;
    };
    // Each push is followed by a fetch; the last change of the child makes a push too.
    EXPECT_TRUE(loop->runUntil([&] { return pushes > 0 && fetched(); }, 60));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int i = 0; i < childRecords && i < static_cast<int>(names.size()); ++i)
        EXPECT_EQ(names[static_cast<std::size_t>(i)], "child" + std::to_string(i));
}

TEST(CloudConfigurationTest, NoBackendOrNoFileIsNotAuthenticated) {
    Configuration none;
    EXPECT_EQ(codeOf(CloudDatabase::open(none).error), CloudErrorCode::notAuthenticated);
    Configuration noFile;
    noFile.backend = Configuration::Backend::embedded;
    EXPECT_EQ(codeOf(CloudDatabase::open(noFile).error), CloudErrorCode::notAuthenticated);
}

TEST(CloudConfigurationTest, OnlyLocalServersGoWithoutVerifiedTLS) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "disable"},
        {"/run/postgresql", "disable"},
        {"localhost", "disable"},
        {"127.0.0.1", "disable"},
        {"::1", "disable"},
        {"db.example.org", "verify-full"},
        {"10.0.0.5", "verify-full"},
        {"localhost.example.org", "verify-full"},
    };
    for (const auto& [host, mode] : cases)
        EXPECT_EQ(sslModeFor(host), mode) << host;
}

// The user's synced clippings are theirs only, as the store is, whatever the umask: the
// database file with its -wal, and the folders and files fetched assets are written to.
TEST(EmbeddedCloudDatabaseTest, TheFileAndTheFetchedAssetsAreTheUsersOnly) {
    ScratchFolder folder;
    Configuration configuration;
    configuration.backend = Configuration::Backend::embedded;
    configuration.databasePath = folder / "Cloud.db";
    configuration.assetFolder = folder / "cache/Tovrelle/CloudAssets";
    const mode_t previous = ::umask(022);
    {
        auto db = std::move(CloudDatabase::open(configuration).value);
        ASSERT_TRUE(db);
        ASSERT_FALSE(db->saveZone("Z"));
        ModifyRequest request;
        request.saves = {
            Record{"Changes",
                   "one",
                   {},
                   {{"serializedAsset", Asset{folder.writeFile("a", "picture")}},
                    {"fileAssets", std::vector<Asset>{Asset{folder.writeFile("b", "file")}}}}}};
        ASSERT_TRUE(db->modifyRecords("Z", request).ok());
        auto fetched = db->fetchRecord("Z", "one");
        ASSERT_TRUE(fetched.ok());
        const auto modeOf = [](const std::string& path) {
            struct stat status {};
            EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
            return status.st_mode & 0777;
        };
        const std::string asset = std::get<Asset>(fetched.value.fields.at("serializedAsset")).path;
        const std::string file =
            std::get<std::vector<Asset>>(fetched.value.fields.at("fileAssets")).at(0).path;
        struct Case {
            std::string path;
            mode_t mode;
        };
        const Case cases[] = {
            {configuration.databasePath, 0600},
            {configuration.databasePath + "-wal", 0600},
            {folder / "cache", 0700},
            {folder / "cache/Tovrelle", 0700},
            {configuration.assetFolder, 0700},
            {asset, 0600},
            {file, 0600},
        };
        for (const Case& c : cases)
            EXPECT_EQ(modeOf(c.path), c.mode) << c.path;
        EXPECT_EQ(ScratchFolder::readFile(asset), "picture");
    }
    ::umask(previous);
}

// The first start of sync opens a new file from several connections at once (the client,
// its push channel, the subscriber's): each waits for the others, none fails with "database
// is locked". A failed open of the push channel went unnoticed until its retry.
TEST(EmbeddedCloudDatabaseTest, ConnectionsOpeningANewFileAtOnceAllOpenIt) {
    ScratchFolder folder;
    constexpr int files = 30;
    constexpr int connections = 6;
    for (int file = 0; file < files; ++file) {
        Configuration configuration;
        configuration.backend = Configuration::Backend::embedded;
        configuration.databasePath = folder / ("Cloud" + std::to_string(file) + ".db");
        configuration.assetFolder = folder / "assets";
        std::atomic<bool> go{false};
        std::vector<std::optional<CloudError>> failures(connections);
        std::vector<std::thread> threads;
        for (int i = 0; i < connections; ++i)
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                auto opened = CloudDatabase::open(configuration);
                failures[static_cast<std::size_t>(i)] = opened.error;
            });
        go = true;
        for (auto& thread : threads)
            thread.join();
        for (const auto& failure : failures)
            EXPECT_FALSE(failure) << configuration.databasePath << ": " << failure->description;
    }
}

TEST(RecordCodingTest, NamesAreKeptUpToTheLimitAndHashedBeyond) {
    EXPECT_EQ(recordKey("CLIP_1_2"), "CLIP_1_2");
    EXPECT_EQ(recordKey(std::string(255, 'a')), std::string(255, 'a'));
    // The marker byte, then SHA-256 of the name: the same in every process and version.
    const std::string hashed = recordKey(std::string(256, 'a'));
    const std::string digest = "02d7160d77e18c6447be80c2e355c7ed4388545271702c50253b0914c65ce5fe";
    std::string expected(1, '\xff');
    for (std::size_t i = 0; i < digest.size(); i += 2)
        expected += static_cast<char>(std::stoi(digest.substr(i, 2), nullptr, 16));
    EXPECT_EQ(hashed, expected);
    EXPECT_NE(recordKey(std::string(257, 'a')), hashed);
    // A short name that looks like a hashed key is hashed itself.
    EXPECT_NE(recordKey(hashed), hashed);
}

TEST(RecordCodingTest, DamagedBlobsAreRefusedNotRead) {
    ScratchFolder folder;
    std::size_t fieldBytes = 0;
    auto blob = encodeFields({{"a", std::string("text")},
                              {"b", std::vector<std::string>{"x", "y"}},
                              {"c", std::int64_t{-5}},
                              {"d", 2.5}},
                             fieldBytes);
    ASSERT_TRUE(blob.ok());
    EXPECT_EQ(fieldBytes, blob.value.size());
    auto decoded = decodeFields(blob.value, folder.path());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(std::get<std::int64_t>(decoded.value.at("c")), -5);
    // Every truncation, and bytes added at the end, fail cleanly.
    for (std::size_t length = 0; length < blob.value.size(); ++length)
        EXPECT_EQ(codeOf(decodeFields(blob.value.subdata(0, length), folder.path()).error),
                  CloudErrorCode::internalError)
            << length;
    std::string longer(blob.value.view());
    longer += '\0';
    EXPECT_FALSE(decodeFields(Data::fromString(longer), folder.path()).ok());
    // A length that runs past the end.
    std::string huge(blob.value.view().substr(0, 5));
    huge += std::string("\x01\xff\xff\xff\xff\x0f", 6);
    EXPECT_FALSE(decodeFields(Data::fromString(huge), folder.path()).ok());
}

// A record is measured before its files are read (what a save plans with), and a damaged
// record that names files leaves none of them behind.
TEST(RecordCodingTest, TheMeasuredSizeIsTheEncodedOneAndAFailedDecodeLeavesNoFile) {
    ScratchFolder folder;
    const std::map<std::string, FieldValue> fields = {
        {"a", Asset{folder.writeFile("a", std::string(200'000, 'a'))}},
        {"b", std::vector<Asset>{Asset{folder.writeFile("b", "b")},
                                 Asset{folder.writeFile("c", std::string(20, 'c'))}}},
        {"t", std::string("text")}};
    std::size_t measuredFieldBytes = 0;
    std::size_t fieldBytes = 0;
    auto size = encodedSize(fields, measuredFieldBytes);
    auto blob = encodeFields(fields, fieldBytes);
    ASSERT_TRUE(size.ok() && blob.ok());
    EXPECT_EQ(size.value, blob.value.size());
    EXPECT_EQ(measuredFieldBytes, fieldBytes);
    EXPECT_EQ(codeOf(encodedSize({{"x", Asset{folder / "missing"}}}, fieldBytes).error),
              CloudErrorCode::assetFileNotFound);

    const std::string assets = folder / "assets";
    // Cut inside the last file: the first files were written before the damage showed.
    auto cut = decodeFields(blob.value.subdata(0, blob.value.size() - 10), assets);
    EXPECT_EQ(codeOf(cut.error), CloudErrorCode::internalError);
    EXPECT_TRUE(std::filesystem::is_empty(assets));
    auto whole = decodeFields(blob.value, assets);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(assetPaths(whole.value).size(), 3u);
}

} // namespace
} // namespace platform::cloud
