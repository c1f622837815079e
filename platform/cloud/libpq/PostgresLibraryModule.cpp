// The libpq module: the table of libpq's functions, loaded by the PostgreSQL backend with its
// first connection.
#include "platform/cloud/PostgresLibrary.h"

// The exported entry point: with default visibility and C linkage, the symbol keeps this plain,
// unmangled name, so it can be looked up by that name in the module and called to get libpq's
// function table.
extern "C" __attribute__((visibility("default"))) const platform::cloud::PostgresLibrary*
tovrellePostgresLibrary() {
    // A function-local static, built once on the first call (thread-safe since C++11); each member
    // holds the address of libpq's function of the same name, and any member not named here is
    // value-initialized.
    static const platform::cloud::PostgresLibrary library{
        .PQclear = &::PQclear,
        .PQconnectPoll = &::PQconnectPoll,
        .PQconnectStartParams = &::PQconnectStartParams,
        .PQconsumeInput = &::PQconsumeInput,
        .PQencryptPasswordConn = &::PQencryptPasswordConn,
        .PQerrorMessage = &::PQerrorMessage,
        .PQfinish = &::PQfinish,
        .PQflush = &::PQflush,
        .PQfreemem = &::PQfreemem,
        .PQgetResult = &::PQgetResult,
        .PQgetisnull = &::PQgetisnull,
        .PQgetlength = &::PQgetlength,
        .PQgetvalue = &::PQgetvalue,
        .PQisBusy = &::PQisBusy,
        .PQnotifies = &::PQnotifies,
        .PQntuples = &::PQntuples,
        .PQresultErrorField = &::PQresultErrorField,
        .PQresultStatus = &::PQresultStatus,
        .PQsendPrepare = &::PQsendPrepare,
        .PQsendQuery = &::PQsendQuery,
        .PQsendQueryPrepared = &::PQsendQueryPrepared,
        .PQsetNoticeProcessor = &::PQsetNoticeProcessor,
        .PQsetSingleRowMode = &::PQsetSingleRowMode,
        .PQsetnonblocking = &::PQsetnonblocking,
        .PQsocket = &::PQsocket,
        .PQstatus = &::PQstatus,
        .PQtransactionStatus = &::PQtransactionStatus,
    };
    // The table has static storage, so the pointer stays valid while the module is loaded; it is
    // never to be freed.
    return &library;
}
