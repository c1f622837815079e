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
// count every byte a user can choose of each of their rows (every column of a record, a
// deleted one's too; a zone's name; a subscription's ID and zone) and a fixed cost a row,
// and refuse a write past the user's quota (quotaExceeded), so a client can neither skip
// nor understate it. Installed by a superuser, the users can keep nothing elsewhere in the
// sync database: no large objects, no temporary tables, no tables of the public schema (the
// database's owner can close the last two; the database should hold nothing else). Changes of a
// user are announced on a notification channel with a random name, kept in the user's account row,
// which only that user can read; other users can't read the rows behind it (one that guessed the
// name could listen to, or send, bare wake-ups there, which carry nothing).
//
// PostgreSQL lets every role list the others' names. Installing as a superuser keeps the
// views that list them (pg_roles, pg_user, pg_stat_activity) from the users in the sync
// database; a role ID can still be turned into its name, so user names should not say who
// is behind them.

// Creates the schema, its tables, policies and functions, and the group role
// "tovrelle_cloud_users"; brings an older schema up to date (recounting what each account
// uses); does nothing more when it is current. Safe to run from several processes at once.
CloudStatus installPostgresSchema(const PostgresServer& admin);

// Creates the login role `user` (or sets its password when it exists) as a member of the
// group, with an account of `quota` bytes (nullopt: none). Only the password's SCRAM
// verifier, made on this side, reaches the server (as a bound parameter), so neither this
// program nor the server's statement log ever holds the password.
CloudStatus addPostgresUser(const PostgresServer& admin, const std::string& user,
                            const std::string& password, std::optional<std::int64_t> quota);

// Removes the user's rows and role.
CloudStatus removePostgresUser(const PostgresServer& admin, const std::string& user);

} // namespace platform::cloud
