#pragma once

#include <string>
#include <vector>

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
// "localhost", "127.0.0.1" and "::1" connect without TLS. `host` may list several hosts,
// separated by commas, tried in turn; each is judged on its own.
//
// Time-outs, in seconds (0: none). Nothing waits for the server longer than these, and every
// wait also ends at once when the call is cancelled.
struct PostgresServer {
    std::string host;
    int port = 5432;
    std::string database;
    std::string user;
    std::string passwordFile;
    std::string rootCertificate;
    // Making the connection: reaching the server, TLS and the login, all hosts together.
    double connectTimeout = 15;
    // One statement: the server stops it after this long, and the client gives up waiting for
    // its answer a little later (a stalled link, a hung server).
    double statementTimeout = 60;
    // How long the link may stay silent (keep-alive probes or data unanswered) before the
    // connection counts as lost; the server also ends a transaction idle this long.
    double keepAliveTimeout = 30;
};

// The sslmode a connection to `host` (one host) uses: "disable" for a Unix socket (a host
// that is empty or starts with "/") and the loopback names, "verify-full" for everything
// else.
std::string sslModeFor(const std::string& host);

// The hosts of a comma-separated host list, in order (one empty host for an empty list).
std::vector<std::string> hostsOf(const std::string& hostList);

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
