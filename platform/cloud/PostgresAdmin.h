#pragma once

#include "platform/cloud/CloudError.h"
#include "platform/cloud/Configuration.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::cloud {

// The operator's side of a PostgreSQL record-zone server, run as a role that may create
// roles (the server's superuser, or a role with CREATEROLE that owns the schema).
//
// What the server enforces, whatever a client sends: the tables live in the schema
// "tovrelle_cloud"; every row carries its owner's role name, and row-level security lets a
// role see and change only rows it owns, so each user logs in as a role of their own (made
// by addPostgresUser) and reaches only their own zones. Triggers owned by the operator
// count each of a user's rows as what PostgreSQL keeps of it (every byte a user can choose of
// every column, a deleted record's too, again what an index holds, and a fixed cost a row),
// and refuse a write past the user's quota (quotaExceeded), so a client can neither skip
// nor understate it. Changes of a user are announced on a notification channel with a random
// name, kept in the user's account row, which only that user can read; other users can't read
// the rows behind it (one that guessed the name could listen to, or send, bare wake-ups there,
// which carry nothing).
//
// What else a user's own login can make the server keep, and what of it is closed:
// - Refused, when a superuser installed and added the user: large objects, temporary tables
//   and tables of the public schema in the sync database (the database's owner can close the
//   last two; the database should hold nothing else), and every connection to the cluster's
//   other databases (where large objects would be kept for good), those made after the user
//   once installing runs again; the cluster's other sync databases stay open.
// - Counted against the quota: the settings of the user's own role (ALTER ROLE ... SET, for
//   any database), which PostgreSQL lets every role change.
// - Bounded, when a superuser added the user with a quota: the temporary files of a session
//   (a held cursor, a large sort) to three times the quota and 32 MB.
// - Kept out, when a superuser added the user: the server's log, of which the user's
//   sessions write nothing below FATAL (their warnings, errors and statements carry text
//   they choose), statement logging included.
// - Left to the operator (README): the cluster's notification queue, which unread
//   notifications fill (8 GB in all, for every user: the program's own carry nothing, but a
//   session may send and leave unread its own); how many sessions a user holds, each with its
//   temporary files; a password verifier of any length the user sets for their own role
//   (ALTER ROLE ... PASSWORD), kept in the shared catalog.
//
// PostgreSQL lets every role list the others' names. Installing as a superuser keeps the
// views that list them (pg_roles, pg_user, pg_stat_activity) from the users in the sync
// database; a role ID can still be turned into its name, so user names should not say who
// is behind them.

// Creates the schema, its tables, policies and functions, and the group role
// "tovrelle_cloud_users"; brings an older schema up to date (recounting what each account
// uses); when it is current, only closes the databases made since to the users. Safe to run
// from several processes at once.
CloudStatus installPostgresSchema(const PostgresServer& admin);

// Creates the login role `user` (or sets its password when it exists) as a member of the
// group, with an account of `quota` bytes (nullopt: none), confined as above. Only the password's
// SCRAM verifier, made on this side, reaches the server (as a bound parameter), so neither this
// program nor the server's statement log ever holds the password.
CloudStatus addPostgresUser(const PostgresServer& admin, const std::string& user,
                            const std::string& password, std::optional<std::int64_t> quota);

// Removes the user's rows and role.
CloudStatus removePostgresUser(const PostgresServer& admin, const std::string& user);

} // namespace platform::cloud
