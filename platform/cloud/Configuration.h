#pragma once

#include <string>

namespace platform::cloud {

// Where a PostgreSQL record-zone server is and who logs in to it.
//
// The password is read from `passwordFile` when it is set (the file must be the user's own
// and readable by nobody else: mode 0600 or stricter), else from the environment variable
// TOVRELLE_CLOUD_PASSWORD; without either, libpq's own means apply (a ~/.pgpass file, peer
// authentication on a Unix socket). It is never logged nor put into a message.
//
// TLS: a server reached over the network is verified fully (sslmode=verify-full: the
// certificate must chain to `rootCertificate`, or libpq's default ~/.postgresql/root.crt,
// and name the host). A Unix socket (a host starting with "/") and the loopback names
// "localhost", "127.0.0.1" and "::1" connect without TLS.
struct PostgresServer {
    std::string host;
    int port = 5432;
    std::string database;
    std::string user;
    std::string passwordFile;
    std::string rootCertificate;
};

// The sslmode a connection to `host` uses: "disable" for a Unix socket (a host that is empty
// or starts with "/") and the loopback names, "verify-full" for everything else.
std::string sslModeFor(const std::string& host);

// Which record-zone database the client talks to: the program's "account". No backend, or
// one whose login fails, makes CloudDatabase::open fail with notAuthenticated.
struct Configuration {
    enum class Backend { none, embedded, postgres };

    Backend backend = Backend::none;
    // embedded: the database file, shared by every process that opens it.
    std::string databasePath;
    // postgres: the server.
    PostgresServer server;
    // Where fetched assets are written; empty: "$XDG_CACHE_HOME/Tovrelle/CloudAssets".
    std::string assetFolder;
};

} // namespace platform::cloud
