#pragma once

// The record-zone database the benchmarks measure: a file in a temporary folder, or a user
// of its own on the PostgreSQL test server of scripts/test-postgres (its settings in the
// environment; without them `why` says so and the benchmark skips).

#include "platform/base/UUID.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/PostgresAdmin.h"
#include "tests/platform/cloud/PostgresTestServer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace bench {

using namespace platform::cloud;

inline const std::string zone = "Sync";

// A database of one backend for the benchmark's life: a file in a temporary folder, or a
// user of its own on the test server.
class Backend {
public:
    explicit Backend(bool postgres) : postgres_(postgres) {
        if (postgres_) {
            if (adminServer().host.empty()) {
                why = "no PostgreSQL server: run eval \"$(scripts/test-postgres start)\" first";
                return;
            }
            if (installPostgresSchema(adminServer()) ||
                addPostgresUser(adminServer(), user_, password_, std::nullopt)) {
                why = "can't set up a user on the PostgreSQL server";
                return;
            }
            setenv("TOVRELLE_CLOUD_PASSWORD", password_.c_str(), 1);
            configuration.backend = Configuration::Backend::postgres;
            configuration.server = adminServer();
            configuration.server.user = user_;
        } else {
            folder_ = std::filesystem::temp_directory_path() / ("tovrelle-bench-" + user_);
            std::filesystem::create_directories(folder_);
            configuration.backend = Configuration::Backend::embedded;
            configuration.databasePath = (folder_ / "Cloud.db").string();
        }
        configuration.assetFolder =
            (std::filesystem::temp_directory_path() / "tovrelle-bench-assets").string();
        auto opened = CloudDatabase::open(configuration);
        if (!opened.ok()) {
            why = opened.error->description;
            return;
        }
        db = std::move(opened.value);
    }
    ~Backend() {
        db.reset();
        if (postgres_ && why.empty()) removePostgresUser(adminServer(), user_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // An empty zone.
    void freshZone() {
        db->deleteZone(zone);
        db->saveZone(zone);
    }

    Configuration configuration;
    std::unique_ptr<CloudDatabase> db;
    std::string why;

private:
    bool postgres_;
    const std::string user_ = "tvbench_" + platform::newUUIDString().substr(0, 8);
    const std::string password_ = platform::newUUIDString();
    std::filesystem::path folder_;
};

} // namespace bench
