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
// by addPostgresUser) and reaches only their own zones. A trigger owned by the operator
// counts each user's bytes and refuses a write past the user's quota (quotaExceeded), so a
// client can neither skip nor understate it. Changes of a user are announced on a
// notification channel named after a hash of the role name; other users can't read the
// rows behind it (they could listen to, or send, bare wake-ups there, which carry nothing).

// Creates the schema, its tables, policies and functions, and the group role
// "tovrelle_cloud_users"; does nothing more when they exist. Safe to run from several
// processes at once.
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
