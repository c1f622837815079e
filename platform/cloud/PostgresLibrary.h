#pragma once

#include <libpq-fe.h>

namespace platform::cloud {

// The functions of libpq that the PostgreSQL backend calls. libpq and the libraries it brings
// (Kerberos, LDAP, TLS and more: some twenty) live in a module of their own
// (platform/cloud/libpq/), loaded when the program first connects to a PostgreSQL server, so
// a program that syncs through a file, or not at all, never loads them. The module answers
// one table through postgresLibrarySymbol; each member is the function of its name.
struct PostgresLibrary {
    decltype(&::PQclear) PQclear;
    decltype(&::PQconnectPoll) PQconnectPoll;
    decltype(&::PQconnectStartParams) PQconnectStartParams;
    decltype(&::PQconsumeInput) PQconsumeInput;
    decltype(&::PQencryptPasswordConn) PQencryptPasswordConn;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQflush) PQflush;
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQisBusy) PQisBusy;
    decltype(&::PQnotifies) PQnotifies;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQresultErrorField) PQresultErrorField;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQsendPrepare) PQsendPrepare;
    decltype(&::PQsendQuery) PQsendQuery;
    decltype(&::PQsendQueryPrepared) PQsendQueryPrepared;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQsetSingleRowMode) PQsetSingleRowMode;
    decltype(&::PQsetnonblocking) PQsetnonblocking;
    decltype(&::PQsocket) PQsocket;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQtransactionStatus) PQtransactionStatus;
};

// The module's function that answers its table (which lives as long as the module).
using PostgresLibraryFunction = const PostgresLibrary* (*)();
inline constexpr const char* postgresLibrarySymbol = "tovrellePostgresLibrary";
// The module's file name.
inline constexpr const char* postgresLibraryModuleName = "libtovrelle-postgres.so";

} // namespace platform::cloud
