// Two machines: two `tovrelle` programs on one private X server, each with a home, settings,
// data and runtime folder of its own, with sync switched on. A text copied while A's queue
// window is shown becomes a clipping in B's store (read from B's store file), and leaves it
// once A pasted it, through one embedded sync file; then through the PostgreSQL test server
// (a user of its own), also after the connection to the server was cut and restored and
// after B's change token stopped being accepted.
//
// Every wait is for a condition, with a deadline.
#include "tests/capture/x11/PastingProbe.h"
#include "tests/cloudsync/ExpiredChangeToken.h"
#include "tests/e2e/TestDesktop.h"
#include "tests/e2e/UnixSocketProxy.h"
#include "tests/platform/cloud/PostgresBackend.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace {

using namespace e2e;

// How long a copy may take to reach the other machine, retries after a cut included.
constexpr double syncDeadline = 60;

struct Machine {
    ScratchFolder root;
    Environment environment;
    std::unique_ptr<ChildProcess> program;

    std::string storePath() const { return root / "data/Tovrelle/Pasteboard.storedata"; }
    std::string downloadLogPath() const {
        return root / "data/Tovrelle/Sync/Sync Server/DownloadLog.db";
    }

    // The answer of a query of one number on the store file; -1 when it can't be read.
    int count(const std::string& sql, const std::string& text = "") const {
        sqlite3* db = nullptr;
        int found = -1;
        if (sqlite3_open_v2(storePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK) {
                if (!text.empty()) sqlite3_bind_text(query, 1, text.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(query) == SQLITE_ROW) found = sqlite3_column_int(query, 0);
            }
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return found;
    }
    int clippings() const { return count("SELECT count(*) FROM \"PasteboardContents\""); }
    // Whether a clipping of this text is in the store file.
    bool holds(const std::string& text) const {
        return count("SELECT count(*) FROM \"PasteboardContentsItemsWrapper\" WHERE \"string\" = ?",
                     text) > 0;
    }
};

class SyncProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "trayer", "xclip", "xdotool"})
            if (!isInstalled(program)) GTEST_SKIP() << program << " isn't installed";
        if (!display_.isRunning()) GTEST_SKIP() << display_.problem();
        ASSERT_TRUE(desktop_.start()) << "trayer didn't come up";
    }
    void TearDown() override {
        // The programs end before the server settings they use go.
        for (Machine* machine : {&a_, &b_})
            machine->program.reset();
    }

    std::string shownQueueWindowName() { return desktop_.shownQueueWindowName(); }

    // A machine's folders and settings (a JSON object's members, sync switched on).
    void prepare(Machine& machine, const std::string& settings) {
        machine.environment = desktop_.userEnvironment(machine.root.path());
        std::ofstream(machine.root / "config/Tovrelle/Defaults.json")
            << R"({"iCloudSyncEnabled": true, "SPeriod": 2, )" << settings << "}";
    }

    void start(Machine& machine) {
        machine.program = std::make_unique<ChildProcess>(
            std::vector<std::string>{TOVRELLE_EXECUTABLE}, machine.environment);
        ASSERT_TRUE(machine.program->isStarted());
        // Running once its store file is there.
        ASSERT_TRUE(waitUntil([&] {
            return std::filesystem::exists(machine.storePath()) || !machine.program->isRunning();
        }));
        ASSERT_TRUE(machine.program->isRunning());
    }

    // Both running; A's window shown (a second start of A hands over and shows it), so
    // that A records the clipboard and B, its window hidden, never does.
    void startBoth() {
        start(a_);
        start(b_);
        ChildProcess second({TOVRELLE_EXECUTABLE}, a_.environment);
        ASSERT_EQ(second.waitFor(20), 0);
        ASSERT_TRUE(waitUntil([&] { return shownQueueWindowName() == "Tovrelle (0)\n"; }))
            << "A's window is '" << shownQueueWindowName() << "'";
    }

    // Copies the text while A's window is shown and waits until A holds it.
    void copyOnA(const std::string& text) {
        ASSERT_TRUE(Xclip(display_.name()).write("UTF8_STRING", platform::Data::fromString(text)));
        ASSERT_TRUE(waitUntil([&] { return a_.holds(text); }))
            << "A didn't record '" << text << "'";
    }

    bool arrivesOnB(const std::string& text) {
        return waitUntil([&] { return b_.holds(text); }, syncDeadline);
    }

    XvfbDisplay display_;
    TestDesktop desktop_{display_.name()};
    Machine a_, b_;
};

TEST_F(SyncProgramTest, ACopyAndItsPasteReachTheOtherMachineThroughOneSyncFile) {
    ScratchFolder shared;
    const std::string settings = R"("SyncDatabasePath": ")" + (shared / "SyncServer.db") + "\"";
    // Ctrl+Alt+V pastes A's next clipping.
    prepare(a_, settings + R"json(, "PasteNextShortcut": "KCM:(9,2304)")json");
    prepare(b_, settings);
    startBoth();
    copyOnA("copied on A");
    ASSERT_TRUE(arrivesOnB("copied on A"));
    EXPECT_EQ(b_.clippings(), 1);

    // Pasted on A, the clipping leaves A's queue and store, and so B's store too.
    PastingProbe probe(display_.name(), 0);
    desktop_.x("xdotool key --clearmodifiers ctrl+alt+v");
    ASSERT_TRUE(waitUntil([&] { return probe.fetched().size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return b_.clippings() == 0; }, syncDeadline))
        << "B holds " << b_.clippings() << " clippings";
}

TEST_F(SyncProgramTest, MachinesConvergeThroughPostgreSQLAfterACutAndAnExpiredToken) {
    if (auto why = platform::cloud::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    platform::cloud::ServerUser user;
    // The programs reach the server through a socket of the test's, which it can cut.
    ScratchFolder socketFolder;
    const auto server = user.server();
    const std::string socketName = "/.s.PGSQL." + std::to_string(server.port);
    UnixSocketProxy proxy(socketFolder.path() + socketName, server.host + socketName);
    ASSERT_TRUE(proxy.isListening());
    const std::string settings = R"("SyncBackend": "postgres", "SyncServerHost": ")" +
                                 socketFolder.path() + R"(", "SyncServerPort": )" +
                                 std::to_string(server.port) + R"(, "SyncServerDatabase": ")" +
                                 server.database + R"(", "SyncServerUser": ")" + user.name +
                                 R"(", "SyncServerPasswordFile": ")" + user.passwordFile + "\"";
    prepare(a_, settings);
    prepare(b_, settings);
    startBoth();
    copyOnA("before the cut");
    ASSERT_TRUE(arrivesOnB("before the cut"));

    // The server can't be reached: what A records meanwhile goes once it can again.
    proxy.cut();
    copyOnA("during the cut");
    proxy.restore();
    EXPECT_TRUE(arrivesOnB("during the cut"));

    // B, stopped, comes back with a change token the server no longer takes (one of another
    // zone): it fetches the zone again and catches up.
    b_.program.reset();
    ASSERT_TRUE(storeExpiredChangeToken(user.configuration(), b_.downloadLogPath()));
    copyOnA("while B was away");
    start(b_);
    copyOnA("after B came back");
    EXPECT_TRUE(arrivesOnB("while B was away"));
    EXPECT_TRUE(arrivesOnB("after B came back"));
}

} // namespace
