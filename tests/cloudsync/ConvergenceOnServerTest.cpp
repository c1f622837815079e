// The convergence harness (tests/sync/ConvergenceHarness.h) with the sites syncing through a
// record-zone database with their own clients (TestServer.h: on each backend), a zone of its
// own for each seed. Faults and killed rounds are the in-memory harness's; here the edits,
// those saved during merges and the orders of rounds meet the real transport.

#include "cloudsync/SyncServerClient.h"
#include "foundation/runtime/Log.h"
#include "tests/cloudsync/TestServer.h"
#include "tests/sync/ConvergenceHarness.h"

namespace {

using namespace convergence;

// A site whose engine syncs through a record-zone client instead of its in-memory one; the
// run's server stays while one of its machines does.
class ServerMachine final : public Machine {
public:
    ServerMachine(const std::string& name, OV::Sync::InMemoryRemoteSite& unused,
                  const std::string& folder, const std::string& siteID,
                  std::shared_ptr<TestServer> server)
        : server_(std::move(server)), site_(name, unused, folder, siteID),
          client_("Sync Server", folder, server_->configuration(), "Sync") {
        site_.engine().removeRemoteSite(site_.client());
        site_.engine().addRemoteSite(client_);
    }
    ~ServerMachine() override { site_.engine().removeRemoteSite(client_); }
    SyncSite& site() override { return site_; }

private:
    std::shared_ptr<TestServer> server_;
    SyncSite site_;
    OV::Sync::SyncServerClient client_;
};

// Machines of one server each run: the run's first machine starts a new server (a new zone).
MachineMaker serverMachines(std::shared_ptr<TestServer>& server) {
    return [&server](const std::string& name, OV::Sync::InMemoryRemoteSite& unused,
                     const std::string& folder,
                     const std::string& siteID) -> std::unique_ptr<Machine> {
        if (name == "A") server = TestServer::make();
        return std::make_unique<ServerMachine>(name, unused, folder, siteID, server);
    };
}

TEST(ConvergenceOnServer, sitesEndWithTheSameObjectsWhateverTheOrder) {
    if (auto why = TestServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    std::shared_ptr<TestServer> server;
    expectConvergence({1, 2, 3}, 40, false, serverMachines(server));
}

// Seeds of longer hunts that ended wrong on every site alike, on both backends.
TEST(ConvergenceOnServer, foundSeedsEndWithTheObjectsTheEditsCallFor) {
    if (auto why = TestServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::getenv("TOVRELLE_SYNC_TRACE")) OV::setSyncLogEnabled(true);
    std::shared_ptr<TestServer> server;
    // 657, 786, 2048, 2627 and 2731: every site that held the application's data deleted it
    // with its last clipping there, while a later edit kept a clipping naming it.
    expectFoundSeedsConverge({{2024, "a placeholder where the application's data had been"},
                              {657, "a placeholder where the application's data had been"},
                              {786, "a placeholder where the application's data had been"},
                              {2048, "a placeholder where the application's data had been"},
                              {2627, "a placeholder where the application's data had been"},
                              {2731, "a placeholder where the application's data had been"}},
                             false, serverMachines(server));
}

} // namespace
