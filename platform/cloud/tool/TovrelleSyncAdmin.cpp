// tovrelle-sync-admin: the operator's commands for a PostgreSQL server that Tovrelle users
// sync through. It connects as the operator (a role that may create roles) named by the
// usual PostgreSQL variables PGHOST, PGPORT, PGUSER and PGDATABASE (a password, when the
// operator needs one, in TOVRELLE_CLOUD_PASSWORD):
//
//     tovrelle-sync-admin install                   the tables, rules and the users' group
//     tovrelle-sync-admin add-user NAME [BYTES]     a user (or a new password), with a quota;
//                                                   the password is read from standard input
//     tovrelle-sync-admin remove-user NAME          the user and all their data

#include "platform/cloud/PostgresAdmin.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

using platform::cloud::CloudStatus;
using platform::cloud::PostgresServer;

std::string variable(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

PostgresServer operatorServer() {
    PostgresServer server;
    server.host = variable("PGHOST", "/var/run/postgresql");
    server.port = std::atoi(variable("PGPORT", "5432").c_str());
    server.user = variable("PGUSER", "postgres");
    server.database = variable("PGDATABASE", "postgres");
    return server;
}

int usage() {
    std::cerr << "usage: tovrelle-sync-admin install\n"
                 "       tovrelle-sync-admin add-user NAME [QUOTA-BYTES]   (password on stdin)\n"
                 "       tovrelle-sync-admin remove-user NAME\n";
    return 2;
}

int finish(const CloudStatus& error) {
    if (!error) return 0;
    std::cerr << "tovrelle-sync-admin: " << error->description << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const PostgresServer server = operatorServer();
    if (command == "install" && argc == 2) return finish(installPostgresSchema(server));
    if (command == "remove-user" && argc == 3) return finish(removePostgresUser(server, argv[2]));
    if (command == "add-user" && (argc == 3 || argc == 4)) {
        std::optional<std::int64_t> quota;
        if (argc == 4) {
            char* end = nullptr;
            const long long bytes = std::strtoll(argv[3], &end, 10);
            if (*end || bytes <= 0) return usage();
            quota = bytes;
        }
        std::string password;
        std::getline(std::cin, password);
        if (password.empty()) {
            std::cerr << "tovrelle-sync-admin: no password on standard input\n";
            return 2;
        }
        if (auto error = installPostgresSchema(server)) return finish(error);
        return finish(addPostgresUser(server, argv[2], password, quota));
    }
    return usage();
}
