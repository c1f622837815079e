// The PostgreSQL backend. Each user logs in as a role of their own; the server's row-level
// security keeps them to their rows and its trigger counts their quota (PostgresAdmin.h).
// Writers lock the zone row (SELECT ... FOR UPDATE) before taking sequence numbers, so
// concurrent writers of a zone commit in sequence order. Changes are announced with
// pg_notify inside the write transaction (delivered at commit) on the user's random channel, to
// which each client's push connection listens; the main loop watches that connection's
// socket.
//
// Every value travels as a bound parameter in binary form; the only text put into SQL is
// the channel name of LISTEN, checked to be a fixed prefix and hexadecimal digits.

#include "platform/base/ProgramModule.h"
#include "platform/cloud/PostgresAdmin.h"
#include "platform/cloud/PostgresLibrary.h"
#include "platform/cloud/RecordStorage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::cloud {

namespace {

// The libpq module, loaded by the first call (on the thread that makes the first connection:
// the sync client's queue, or the operator's tool); logged once when it can't be loaded.
const ProgramModule& libpqModule() {
    // loadedLibpq calls this once to load the module; Connection::open calls it again only to read
    // problem, the reason shown when the entry is null.
    return programModule(postgresLibraryModuleName, postgresLibrarySymbol,
                         "Sync with a PostgreSQL server");
}

// libpq from its module; null when the module can't be loaded.
const PostgresLibrary* loadedLibpq() {
    // A function-local static is set up once, even when threads race, so the module's entry
    // function runs at most once and a failed load stays null for the rest of the program.
    static const PostgresLibrary* const library = []() -> const PostgresLibrary* {
        const ProgramModule& module = libpqModule();
        // The entry is cast to the signature declared in PostgresLibrary.h; the table it answers
        // lives as long as the module, so the pointer kept here never dangles.
        return module.entry ? reinterpret_cast<PostgresLibraryFunction>(module.entry)() : nullptr;
    }();
    return library;
}

// libpq, once loaded: every call below comes after a connection was made, which needs it.
const PostgresLibrary& pq() {
    // There is no null check here, so nothing may reach pq() before Connection::open has seen
    // loadedLibpq() answer non-null; ResultDeleter and Rows rely on that too.
    return *loadedLibpq();
}

// Type oids of the parameters.
constexpr Oid boolOid = 16;
// These must equal PostgreSQL's built-in pg_type oids: prepared statements declare each
// parameter's type with them, and the server reads the binary values accordingly.
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid textOid = 25;
// Each array oid is passed to Params::array together with its element's oid (byteaArrayOid with
// byteaOid, and so on), since the binary array header names the element type as well.
constexpr Oid boolArrayOid = 1000;
constexpr Oid byteaArrayOid = 1001;
constexpr Oid textArrayOid = 1009;
constexpr Oid int8ArrayOid = 1016;

// Raised by the schema's trigger and functions.
constexpr const char* quotaState = "TVQ25";
// failure() turns this state into notAuthenticated and quotaState into quotaExceeded; count_growth
// in schemaSQL raises both with these exact codes.
constexpr const char* noAccountState = "TVA09";
// PostgreSQL's query_canceled, which the server-side statement_timeout set in openHost raises;
// failure() reports it as a network failure naming the time-out.
constexpr const char* queryCanceledState = "57014";

// Run whole through execute(), whose simple query protocol takes the many statements in the
// administrator's one transaction; installPostgresSchema runs it only when the schema's comment
// differs from schemaVersion. Each statement can run over an existing schema: objects are made IF
// NOT EXISTS or dropped and made again, columns are added IF NOT EXISTS, and the UPDATE of
// accounts near the end recounts every account's used from its rows with the current size
// functions. The final COMMENT marks the install done.
const char* const schemaSQL = R"sql(
DO $$ BEGIN
  IF to_regrole('tovrelle_cloud_users') IS NULL THEN
    CREATE ROLE tovrelle_cloud_users NOLOGIN;
  END IF;
END $$;
CREATE SCHEMA IF NOT EXISTS tovrelle_cloud;
REVOKE ALL ON SCHEMA tovrelle_cloud FROM PUBLIC;
CREATE TABLE IF NOT EXISTS tovrelle_cloud.accounts (
  owner name PRIMARY KEY,
  quota bigint,
  used bigint NOT NULL DEFAULT 0);
-- Each user's notification channel: random, and readable by that user only.
ALTER TABLE tovrelle_cloud.accounts ADD COLUMN IF NOT EXISTS channel text;
UPDATE tovrelle_cloud.accounts
  SET channel = 'tovrelle_cloud_' || replace(gen_random_uuid()::text, '-', '')
  WHERE channel IS NULL;
CREATE TABLE IF NOT EXISTS tovrelle_cloud.zones (
  id bigserial PRIMARY KEY,
  owner name NOT NULL DEFAULT current_user,
  name bytea NOT NULL,
  incarnation bigint NOT NULL,
  state bigint NOT NULL,
  last_seq bigint NOT NULL,
  UNIQUE (owner, name),
  UNIQUE (owner, id));
CREATE TABLE IF NOT EXISTS tovrelle_cloud.records (
  owner name NOT NULL DEFAULT current_user,
  zone bigint NOT NULL,
  key bytea NOT NULL,
  name bytea NOT NULL,
  type bytea NOT NULL,
  seq bigint NOT NULL,
  tag text NOT NULL,
  deleted boolean NOT NULL,
  writer text NOT NULL,
  fields bytea,
  PRIMARY KEY (owner, zone, key),
  FOREIGN KEY (owner, zone) REFERENCES tovrelle_cloud.zones (owner, id));
CREATE INDEX IF NOT EXISTS records_by_seq ON tovrelle_cloud.records (owner, zone, seq);
CREATE TABLE IF NOT EXISTS tovrelle_cloud.subscriptions (
  owner name NOT NULL DEFAULT current_user,
  id bytea NOT NULL,
  zone bytea NOT NULL,
  PRIMARY KEY (owner, id));

ALTER TABLE tovrelle_cloud.accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE tovrelle_cloud.zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE tovrelle_cloud.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE tovrelle_cloud.subscriptions ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_account ON tovrelle_cloud.accounts;
CREATE POLICY own_account ON tovrelle_cloud.accounts FOR SELECT USING (owner = current_user);
DROP POLICY IF EXISTS own_rows ON tovrelle_cloud.zones;
CREATE POLICY own_rows ON tovrelle_cloud.zones
  USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON tovrelle_cloud.records;
CREATE POLICY own_rows ON tovrelle_cloud.records
  USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON tovrelle_cloud.subscriptions;
CREATE POLICY own_rows ON tovrelle_cloud.subscriptions
  USING (owner = current_user) WITH CHECK (owner = current_user);

-- What a row counts against its owner's quota is what PostgreSQL 15 keeps of it (measured
-- on tables of 20,000 rows): every byte of its columns that a user can choose, again those
-- that an index holds too (a zone's name, a subscription's ID; a record's key twice more,
-- for the pages of an index of random keys stay about a third empty), and a fixed cost for
-- the rest (its other columns, tuple header and index entries, and their pages' free
-- space), so that rows of no bytes count too. Deleted records
-- count with all their columns (the client sends no fields with them, but a user writing rows
-- straight in could). The client counts the same (RecordStorage.h).
DROP FUNCTION IF EXISTS tovrelle_cloud.stored_size(boolean, bytea, bytea, bytea);
CREATE OR REPLACE FUNCTION tovrelle_cloud.record_size(key bytea, name bytea, type bytea,
                                                      tag text, writer text, fields bytea)
RETURNS bigint LANGUAGE sql IMMUTABLE AS $f$
  SELECT 208 + 3 * octet_length(key)::bigint + octet_length(name) + octet_length(type)
    + octet_length(tag) + octet_length(writer) + coalesce(octet_length(fields), 0)
$f$;
CREATE OR REPLACE FUNCTION tovrelle_cloud.zone_size(name bytea)
RETURNS bigint LANGUAGE sql IMMUTABLE AS $f$ SELECT 220 + 2 * octet_length(name)::bigint $f$;
CREATE OR REPLACE FUNCTION tovrelle_cloud.subscription_size(id bytea, zone bytea)
RETURNS bigint LANGUAGE sql IMMUTABLE AS $f$
  SELECT 124 + 2 * octet_length(id)::bigint + octet_length(zone)
$f$;
-- What a user keeps in the cluster's shared catalog through the settings of their own role,
-- which PostgreSQL lets every role change (for any database) and no privilege can take
-- away: every byte of them, except those the operator's install sets (confine() below). It
-- counts against the quota like the rows.
CREATE OR REPLACE FUNCTION tovrelle_cloud.settings_size(who name)
RETURNS bigint LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT coalesce(sum(octet_length(setting)), 0)::bigint
  FROM pg_db_role_setting AS s, unnest(s.setconfig) AS setting
  WHERE s.setrole = to_regrole(quote_ident(who))
    AND split_part(setting, '=', 1) NOT IN ('session_preload_libraries', 'temp_file_limit',
                                            'log_min_messages')
$f$;
-- Adds `growth` bytes to the account of `who`; refuses growth past the quota.
CREATE OR REPLACE FUNCTION tovrelle_cloud.count_growth(who name, growth bigint)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
DECLARE
  total bigint;
  allowed bigint;
BEGIN
  UPDATE accounts SET used = used + growth WHERE owner = who RETURNING used, quota
    INTO total, allowed;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'The user has no account on this server' USING ERRCODE = 'TVA09';
  END IF;
  IF growth > 0 AND allowed IS NOT NULL AND total + settings_size(who) > allowed THEN
    RAISE EXCEPTION 'The storage quota is used up' USING ERRCODE = 'TVQ25';
  END IF;
END $f$;
REVOKE ALL ON FUNCTION tovrelle_cloud.count_growth(name, bigint) FROM PUBLIC;
-- Counts what each statement on the records, zones and subscriptions adds or frees against
-- its owners' accounts, from the rows themselves, whatever the client says. A trigger with
-- transition tables has one event, so each statement reads only the tables its event has;
-- a statement that changes no owner's bytes (a zone's sequence moving on) counts nothing.
CREATE OR REPLACE FUNCTION tovrelle_cloud.count_usage() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = tovrelle_cloud, pg_temp AS $f$
DECLARE
  size text := CASE TG_TABLE_NAME
    WHEN 'records' THEN 'record_size(key, name, type, tag, writer, fields)'
    WHEN 'zones' THEN 'zone_size(name)'
    ELSE 'subscription_size(id, zone)' END;
  changed_rows text := CASE TG_OP
    WHEN 'INSERT' THEN format('SELECT owner, %s AS bytes FROM new_rows', size)
    WHEN 'DELETE' THEN format('SELECT owner, -%s AS bytes FROM old_rows', size)
    ELSE format('SELECT owner, %1$s AS bytes FROM new_rows '
                'UNION ALL SELECT owner, -%1$s FROM old_rows', size) END;
  change record;
BEGIN
  FOR change IN EXECUTE 'SELECT owner, sum(bytes)::bigint AS growth FROM (' || changed_rows ||
                        ') AS changed GROUP BY owner HAVING sum(bytes) <> 0' LOOP
    PERFORM count_growth(change.owner, change.growth);
  END LOOP;
  RETURN NULL;
END $f$;
DO $$
DECLARE
  counted text;
BEGIN
  FOREACH counted IN ARRAY ARRAY['records', 'zones', 'subscriptions'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS count_inserts ON tovrelle_cloud.%I', counted);
    EXECUTE format('CREATE TRIGGER count_inserts AFTER INSERT ON tovrelle_cloud.%I '
                   'REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT '
                   'EXECUTE FUNCTION tovrelle_cloud.count_usage()', counted);
    EXECUTE format('DROP TRIGGER IF EXISTS count_updates ON tovrelle_cloud.%I', counted);
    EXECUTE format('CREATE TRIGGER count_updates AFTER UPDATE ON tovrelle_cloud.%I '
                   'REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows '
                   'FOR EACH STATEMENT EXECUTE FUNCTION tovrelle_cloud.count_usage()', counted);
    EXECUTE format('DROP TRIGGER IF EXISTS count_deletes ON tovrelle_cloud.%I', counted);
    EXECUTE format('CREATE TRIGGER count_deletes AFTER DELETE ON tovrelle_cloud.%I '
                   'REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT '
                   'EXECUTE FUNCTION tovrelle_cloud.count_usage()', counted);
  END LOOP;
END $$;

-- Where a user's role could keep bytes past the quota outside this database's tables, and
-- the installer may close it (a superuser: these are settings only a superuser can make or
-- take back), the role is kept from it:
-- - Every other database of the cluster, where the role could make large objects (kept for
--   good, and template1's copied into every database made later): its sessions there end
--   at once, by a library to load that doesn't exist. The cluster's sync databases (those
--   where the users' group was granted anything, whatever their schema's version) stay open.
--   Roles of no other kind are touched, and a database made later is reached by installing
--   again.
-- - Temporary files: at most three times the quota (what one of the program's writes may
--   spill: its new rows twice, as the statement reads them and as the count sees them, and
--   the rows they replace) and 32 MB, per session; none without a quota.
-- - The server's log: the role's sessions write nothing below FATAL there (their warnings,
--   errors and statements carry text the user chooses).
-- Concurrent calls on the same role would fail each other: they, like add_user and
-- remove_user, take the installer's lock.
CREATE OR REPLACE FUNCTION tovrelle_cloud.confine(who text)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
DECLARE
  base record;
  allowed bigint;
BEGIN
  IF current_setting('is_superuser') <> 'on' THEN
    RETURN;
  END IF;
  PERFORM pg_advisory_xact_lock(7215001);
  IF to_regrole(quote_ident(who)) IS NULL THEN
    RETURN;
  END IF;
  IF EXISTS (SELECT FROM accounts WHERE owner = who) THEN
    SELECT quota INTO allowed FROM accounts WHERE owner = who;
    IF allowed IS NULL THEN
      EXECUTE format('ALTER ROLE %I RESET temp_file_limit', who);
    ELSE
      EXECUTE format('ALTER ROLE %I SET temp_file_limit = %s', who,
                     least((3 * allowed + 33554432) / 1024, 2147483647));
    END IF;
  END IF;
  EXECUTE format('ALTER ROLE %I SET log_min_messages = fatal', who);
  FOR base IN
    SELECT d.datname, d.datname = current_database() OR EXISTS (
             SELECT FROM pg_shdepend AS s
             WHERE s.dbid = d.oid AND s.refclassid = 'pg_authid'::regclass
               AND s.refobjid = 'tovrelle_cloud_users'::regrole) AS open
    FROM pg_database AS d WHERE d.datallowconn
  LOOP
    BEGIN
      IF base.open THEN
        EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET session_preload_libraries', who,
                       base.datname);
      ELSE
        EXECUTE format('ALTER ROLE %I IN DATABASE %I SET session_preload_libraries = %L', who,
                       base.datname, 'tovrelle_sync_users_connect_only_to_sync_databases');
      END IF;
    EXCEPTION WHEN invalid_catalog_name OR undefined_object THEN
      -- The database was dropped meanwhile.
    END;
  END LOOP;
END $f$;
REVOKE ALL ON FUNCTION tovrelle_cloud.confine(text) FROM PUBLIC;
-- confine() for every member of the users' group.
CREATE OR REPLACE FUNCTION tovrelle_cloud.confine_users()
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
DECLARE
  member name;
BEGIN
  IF current_setting('is_superuser') <> 'on' THEN
    RETURN;
  END IF;
  FOR member IN SELECT r.rolname FROM pg_auth_members AS m JOIN pg_authid AS r ON r.oid = m.member
                WHERE m.roleid = 'tovrelle_cloud_users'::regrole LOOP
    PERFORM confine(member);
  END LOOP;
END $f$;
REVOKE ALL ON FUNCTION tovrelle_cloud.confine_users() FROM PUBLIC;

CREATE OR REPLACE FUNCTION tovrelle_cloud.add_user(who text, secret text, allowed bigint)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
BEGIN
  PERFORM pg_advisory_xact_lock(7215001);
  -- Not through pg_roles, which a superuser's install keeps from other roles.
  IF to_regrole(quote_ident(who)) IS NOT NULL THEN
    EXECUTE format('ALTER ROLE %I LOGIN PASSWORD %L', who, secret);
  ELSE
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE tovrelle_cloud_users', who, secret);
  END IF;
  INSERT INTO accounts (owner, quota, channel)
    VALUES (who, allowed, 'tovrelle_cloud_' || replace(gen_random_uuid()::text, '-', ''))
    ON CONFLICT (owner) DO UPDATE SET quota = EXCLUDED.quota;
  PERFORM confine(who);
END $f$;
CREATE OR REPLACE FUNCTION tovrelle_cloud.remove_user(who text)
RETURNS void LANGUAGE plpgsql SET search_path = tovrelle_cloud, pg_temp AS $f$
BEGIN
  PERFORM pg_advisory_xact_lock(7215001);
  DELETE FROM records WHERE owner = who;
  DELETE FROM subscriptions WHERE owner = who;
  DELETE FROM zones WHERE owner = who;
  DELETE FROM accounts WHERE owner = who;
  EXECUTE format('DROP ROLE IF EXISTS %I', who);
END $f$;
REVOKE ALL ON FUNCTION tovrelle_cloud.add_user(text, text, bigint) FROM PUBLIC;
REVOKE ALL ON FUNCTION tovrelle_cloud.remove_user(text) FROM PUBLIC;

GRANT USAGE ON SCHEMA tovrelle_cloud TO tovrelle_cloud_users;
GRANT SELECT, INSERT, UPDATE, DELETE ON tovrelle_cloud.zones, tovrelle_cloud.records,
  tovrelle_cloud.subscriptions TO tovrelle_cloud_users;
GRANT SELECT ON tovrelle_cloud.accounts TO tovrelle_cloud_users;
GRANT USAGE ON SEQUENCE tovrelle_cloud.zones_id_seq TO tovrelle_cloud_users;
-- Deleted rows count since schema 3, their fields since schema 4, every column, zones and
-- subscriptions since schema 5, what PostgreSQL keeps of them since schema 6: each
-- account's count starts over from its rows.
UPDATE tovrelle_cloud.accounts a SET used =
  coalesce((SELECT sum(tovrelle_cloud.record_size(r.key, r.name, r.type, r.tag, r.writer,
                                                  r.fields))
            FROM tovrelle_cloud.records r WHERE r.owner = a.owner), 0) +
  coalesce((SELECT sum(tovrelle_cloud.zone_size(z.name))
            FROM tovrelle_cloud.zones z WHERE z.owner = a.owner), 0) +
  coalesce((SELECT sum(tovrelle_cloud.subscription_size(s.id, s.zone))
            FROM tovrelle_cloud.subscriptions s WHERE s.owner = a.owner), 0);
-- Every role may list the others' names (pg_roles, pg_user, pg_stat_activity) by default.
-- Where the installer may (a superuser), they are kept from the users in this database; a
-- role ID can still be turned into its name, so user names should not say who is behind
-- them (README).
DO $$ BEGIN
  IF current_setting('is_superuser') = 'on' THEN
    REVOKE SELECT ON pg_catalog.pg_roles, pg_catalog.pg_user, pg_catalog.pg_stat_activity
      FROM PUBLIC;
    REVOKE EXECUTE ON FUNCTION pg_catalog.pg_stat_get_activity(integer) FROM PUBLIC;
  END IF;
END $$;
-- Bytes kept outside the schema's tables would escape the quota. Every role may, by
-- default, make large objects and temporary tables, and before PostgreSQL 15 tables in the
-- public schema; where the installer may (a superuser; the database's owner for the last
-- two), that is taken from the roles that get no more than the default privileges. The sync
-- database is meant to hold nothing else (README).
DO $$ BEGIN
  IF current_setting('is_superuser') = 'on' THEN
    REVOKE EXECUTE ON FUNCTION pg_catalog.lo_creat(integer), pg_catalog.lo_create(oid),
      pg_catalog.lo_from_bytea(oid, bytea), pg_catalog.lo_import(text),
      pg_catalog.lo_import(text, oid), pg_catalog.lo_put(oid, bigint, bytea),
      pg_catalog.lowrite(integer, bytea) FROM PUBLIC;
  END IF;
  IF current_setting('is_superuser') = 'on' OR pg_has_role(
       (SELECT datdba FROM pg_catalog.pg_database WHERE datname = current_database()),
       'USAGE') THEN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
    IF to_regnamespace('public') IS NOT NULL THEN
      REVOKE CREATE ON SCHEMA public FROM PUBLIC;
    END IF;
  END IF;
END $$;
COMMENT ON SCHEMA tovrelle_cloud IS 'tovrelle_cloud schema 6';
)sql";

// What the schema's comment says once the statements above ran.
constexpr const char* schemaVersion = "tovrelle_cloud schema 6";

// Parameters of one statement, all in binary form.
class Params {
public:
    // An int8 travels as eight big-endian bytes, made by int8Bytes.
    Params& add(std::int64_t value) { return push(int8Bytes(value), int8Oid); }
    // PostgreSQL's binary bool is a single byte, 1 for true and 0 for false.
    Params& add(bool value) { return push(std::string(1, value ? 1 : 0), boolOid); }
    // Two's complement through the unsigned cast: 1 becomes 00 00 00 00 00 00 00 01, and -1
    // becomes eight ff bytes.
    static std::string int8Bytes(std::int64_t value) {
        std::string bytes(8, '\0');
        auto bits = static_cast<std::uint64_t>(value);
        // Fills from the last byte backwards, taking the low 8 bits each time, so the most
        // significant byte ends up first (network order).
        for (int i = 7; i >= 0; --i, bits >>= 8)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xff);
        return bytes;
    }
    // bytea and text in binary form are their raw bytes; the view is copied, so pointers() stays
    // valid after the caller's string changes or goes away.
    Params& bytes(std::string_view value) { return push(std::string(value), byteaOid); }
    Params& text(std::string_view value) { return push(std::string(value), textOid); }
    // A one-dimensional array in PostgreSQL's binary form: dimensions, null flag, element
    // type, length and lower bound, then each element's length (-1 for null) and bytes.
    // Elements are strings or views (a view of a record's fields saves a copy of them).
    template <class Text>
    Params& array(Oid arrayType, Oid elementType,
                  const std::vector<std::optional<Text>>& elements) {
        // Layout for a non-empty array: five 32-bit header words (ndim, has-nulls flag, element
        // oid, length, lower bound), then a 4-byte length and the bytes of each element.
        std::string bytes;
        // 20 is the five header words; an empty array writes only three, so the reserve is then 8
        // bytes more than needed. Example: one element "abc" is 20 + 4 + 3 = 27 bytes.
        std::size_t size = 20;
        for (const auto& element : elements)
            size += 4 + (element ? element->size() : 0);
        bytes.reserve(size);
        // Big-endian, like every integer of the binary wire format.
        const auto put32 = [&](std::uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += static_cast<char>((value >> shift) & 0xff);
        };
        // The header's null flag must be 1 when any element is absent, or the server would refuse
        // the -1 lengths below.
        bool nulls = false;
        for (const auto& element : elements)
            nulls = nulls || !element;
        // An empty array has zero dimensions and no length or lower-bound words, which is
        // PostgreSQL's form of '{}'; unnest then gives no rows.
        put32(elements.empty() ? 0 : 1);
        put32(nulls ? 1 : 0);
        put32(elementType);
        if (!elements.empty()) {
            put32(static_cast<std::uint32_t>(elements.size()));
            // Lower bound 1, PostgreSQL's default for arrays.
            put32(1);
        }
        for (const auto& element : elements) {
            // 0xffffffff is -1 as a signed 32-bit length, the element-is-null marker; no bytes
            // follow it.
            put32(element ? static_cast<std::uint32_t>(element->size()) : 0xffffffffu);
            if (element) bytes += *element;
        }
        return push(std::move(bytes), arrayType);
    }
    // A null keeps an empty value so the three vectors stay aligned; pointers() gives nullptr for
    // it, which libpq sends as SQL NULL, while the type still declares the parameter at prepare
    // time.
    Params& null(Oid type) {
        values_.emplace_back();
        nulls_.push_back(true);
        types_.push_back(type);
        return *this;
    }

    // An int, as libpq's nParams wants.
    int count() const { return static_cast<int>(values_.size()); }
    // Read at prepare time only; the pointer is valid while no parameter is added.
    const Oid* types() const { return types_.data(); }
    // Pointers into the values; valid while this object is unchanged.
    std::vector<const char*> pointers() const {
        // Built fresh each call; the pointers point into values_, so this Params must stay
        // unchanged and alive until the statement is sent.
        std::vector<const char*> pointers;
        for (std::size_t i = 0; i < values_.size(); ++i)
            pointers.push_back(nulls_[i] ? nullptr : values_[i].data());
        return pointers;
    }
    // Lengths are needed since every parameter is sent in binary form; for a null they are 0,
    // which libpq ignores.
    std::vector<int> lengths() const {
        std::vector<int> lengths;
        for (const auto& value : values_)
            lengths.push_back(static_cast<int>(value.size()));
        return lengths;
    }

private:
    // Every push adds to all three vectors at once, keeping values_, nulls_ and types_ parallel by
    // index, which pointers(), lengths() and types() rely on.
    Params& push(std::string value, Oid type) {
        values_.push_back(std::move(value));
        nulls_.push_back(false);
        types_.push_back(type);
        return *this;
    }

    std::vector<std::string> values_;
    std::vector<bool> nulls_;
    std::vector<Oid> types_;
};

// unique_ptr calls this only for a non-null result, so an empty Rows frees nothing.
struct ResultDeleter {
    void operator()(PGresult* result) const { pq().PQclear(result); }
};

// A result in binary form.
class Rows {
public:
    // Takes ownership of the result; a null result is allowed and serves as the empty placeholder
    // that result() fills.
    explicit Rows(PGresult* result) : result_(result) {}

    PGresult* result() const { return result_.get(); }
    int count() const { return pq().PQntuples(result_.get()); }
    bool isNull(int row, int column) const { return pq().PQgetisnull(result_.get(), row, column); }
    // Copies exactly PQgetlength bytes, so binary values with zero bytes inside come through
    // whole.
    std::string bytes(int row, int column) const {
        return std::string(pq().PQgetvalue(result_.get(), row, column),
                           static_cast<std::size_t>(pq().PQgetlength(result_.get(), row, column)));
    }
    // Reads the big-endian bytes of whatever length the column has, so an int4 and an int8 column
    // both work.
    std::int64_t integer(int row, int column) const {
        const auto* p =
            reinterpret_cast<const unsigned char*>(pq().PQgetvalue(result_.get(), row, column));
        const int length = pq().PQgetlength(result_.get(), row, column);
        std::uint64_t bits = 0;
        for (int i = 0; i < length; ++i)
            bits = (bits << 8) | p[i];
        // A 4-byte value is sign-extended through int32: ff ff ff ff gives -1, not 4294967295. A
        // null value has length 0 and gives 0.
        if (length == 4) return static_cast<std::int32_t>(bits);
        return static_cast<std::int64_t>(bits);
    }
    // The binary bool is one byte; a null (length 0) reads as false.
    bool boolean(int row, int column) const {
        return pq().PQgetlength(result_.get(), row, column) == 1 &&
               *pq().PQgetvalue(result_.get(), row, column) != 0;
    }

private:
    std::unique_ptr<PGresult, ResultDeleter> result_;
};

// libpq's messages end in a line break, which the errors we show don't want.
std::string trimmed(std::string text) {
    // Strips trailing line breaks and spaces only; text inside is kept.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The password of the settings: from the password file, which must be the user's own and
// closed to everybody else, or from the environment. Never logged.
CloudResult<std::optional<std::string>> password(const PostgresServer& server) {
    // Without a file the environment variable is used; with neither, nullopt leaves the password
    // key out of openHost's parameters.
    if (server.passwordFile.empty()) {
        if (const char* secret = std::getenv("TOVRELLE_CLOUD_PASSWORD"))
            return {std::string(secret), std::nullopt};
        return {std::nullopt, std::nullopt};
    }
    struct stat info {};
    // stat follows symbolic links, so the checks below apply to the file a link points to;
    // anything but a regular file is refused.
    if (stat(server.passwordFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {std::nullopt,
                cloudError(CloudErrorCode::notAuthenticated,
                           "Can't read the password file '" + server.passwordFile + "'")};
    // Owned by the effective user and with no group or other bits set. Example: mode 0640 gives
    // 0640 & 077 = 040, which is refused; 0600 and 0400 pass.
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return {std::nullopt,
                cloudError(CloudErrorCode::notAuthenticated,
                           "The password file '" + server.passwordFile +
                               "' must belong to the user and be readable by nobody else "
                               "(mode 0600)")};
    std::ifstream in(server.passwordFile, std::ios::binary);
    // Reads the whole file, so a password may contain spaces or any other bytes.
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only trailing CR and LF are dropped, so a file ending in "\r\n" works; trailing spaces stay
    // part of the password.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    return {std::move(secret), std::nullopt};
}

// A wake-up descriptor (an eventfd) that a wait for the server polls besides the socket, so
// that another thread can end the wait at once. Whether to stop is the caller's check; the
// descriptor only wakes the wait up to ask it.
class Wakeup {
public:
    // The counter starts at 0; non-blocking, so neither wake() nor the read in waitFor ever
    // blocks. If eventfd fails the descriptor is -1, which poll ignores, and the wait then ends
    // only on the socket or the deadline.
    Wakeup() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wakeup() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Used as the interruption's descriptor by the connections its owner makes.
    int descriptor() const { return descriptor_; }
    // Any thread; never blocks.
    void wake() const {
        // Adds 1 to the eventfd counter, which makes the descriptor readable until waitFor reads
        // it back to 0.
        const std::uint64_t one = 1;
        // The result is ignored: a full counter leaves the descriptor readable anyway, which is
        // all the wake needs.
        [[maybe_unused]] auto written = write(descriptor_, &one, sizeof one);
    }

private:
    int descriptor_;
};

// What ends a wait for the server early: the wake-up that interrupts it, and the check that
// says whether it is to stop.
struct Interruption {
    // A non-blocking eventfd, or -1.
    int descriptor = -1;
    // Called from the waiting thread each time the wait wakes; it may read state that another
    // thread sets.
    std::function<bool()> stop;

    // Without a check the interruption never stops anything; the descriptor then only makes the
    // wait look again.
    bool stopped() const { return stop && stop(); }
};

using Clock = std::chrono::steady_clock;

// A point in time after `seconds` (none for 0: no limit).
std::optional<Clock::time_point> deadlineAfter(double seconds) {
    // Example: 2.5 seconds gives now plus 2,500,000 microseconds; 0 or a negative value gives no
    // deadline, so waits are limited only by the interruption.
    if (seconds <= 0) return std::nullopt;
    return Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

enum class WaitResult { ready, timedOut, stopped };

// Waits until `socket` is ready for `events`, the deadline passes or the interruption says
// stop.
WaitResult waitFor(int socket, short events, std::optional<Clock::time_point> deadline,
                   const Interruption& interruption) {
    // The stop check comes first each time round, so a wake-up whose check says stop ends the wait
    // on the next pass, and one whose check says no just polls again.
    for (;;) {
        if (interruption.stopped()) return WaitResult::stopped;
        int timeout = -1;
        if (deadline) {
            // Rounded up so the wait never ends before the deadline: 0.4 ms left becomes a 1 ms
            // poll, not a 0 ms one that would spin.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return WaitResult::timedOut;
            // At most a minute per poll; the loop recomputes what is left, so long deadlines work
            // without overflowing the int.
            timeout = static_cast<int>(std::min<long long>(left, 60'000));
        }
        // The second entry gets fd -1 when there is no interruption, and poll skips negative
        // descriptors.
        pollfd descriptors[2] = {{socket, events, 0}, {-1, POLLIN, 0}};
        descriptors[1].fd = interruption.descriptor;
        const int ready = poll(descriptors, 2, timeout);
        // A poll failure other than EINTR is reported as ready, so the caller's next libpq call
        // meets the trouble and says what it is; EINTR just polls again.
        if (ready < 0 && errno != EINTR) return WaitResult::ready; // libpq reports the failure
        // Reading resets the eventfd counter to 0, or every later poll would return at once.
        if (descriptors[1].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto cleared = read(interruption.descriptor, &count, sizeof count);
        }
        // revents also holds POLLERR and POLLHUP, so a closed or failed socket counts as ready and
        // libpq reports it.
        if (descriptors[0].revents) return WaitResult::ready;
    }
}

// A timeout as the messages give it: "2.5", "30".
std::string seconds(double value) {
    // %g gives the shortest form: 2.5 becomes "2.5", 30 becomes "30".
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The failure of a connection attempt with the reason the user can act on.
CloudError connectFailure(const std::string& host, const std::string& message) {
    // Sorts libpq's message text by substrings, in order, the first match deciding; anything
    // unmatched, including a time-out, is a network failure. Example: "role \"ana\" does not
    // exist" is notAuthenticated.
    const auto says = [&](const char* text) { return message.find(text) != std::string::npos; };
    // An empty host is what hostsOf gives for an empty list, where libpq picks its default.
    const std::string where = host.empty() ? "the sync server" : "the sync server " + host;
    if (says("password authentication failed") || says("no password supplied") || says("role \"") ||
        says("authentication failed"))
        return cloudError(CloudErrorCode::notAuthenticated,
                          "The user name or password for " + where + " is wrong: " + message);
    if (says("does not support SSL") || says("SSL was required"))
        return cloudError(
            CloudErrorCode::notAuthenticated,
            where + " does not offer TLS, which a server on the network must: " + message);
    // "pg_hba.conf" appears when the server's access rules turn the connection down, such as one
    // made without TLS where the rules demand it.
    if (says("no encryption") || says("SSL off") || says("pg_hba.conf"))
        return cloudError(CloudErrorCode::notAuthenticated,
                          where + " refuses this connection (it may require TLS): " + message);
    if (says("certificate") || says("SSL error") || says("root.crt") || says("sslrootcert"))
        return cloudError(CloudErrorCode::notAuthenticated,
                          "The certificate of " + where + " can't be trusted: " + message);
    if (says("database \""))
        return cloudError(CloudErrorCode::notAuthenticated,
                          where + " has no such database: " + message);
    // The only case the caller may take for a passing failure: every other one needs the user's or
    // operator's action.
    return cloudError(CloudErrorCode::networkFailure, "Can't reach " + where + ": " + message);
}

// Owns one non-blocking libpq connection. Every wait goes through waitFor with a per-statement
// deadline and the current interruption; a cancel or a time-out drops the connection (abandoned_),
// after which every call fails until the owner opens a new Connection.
class Connection {
public:
    ~Connection() { pq().PQfinish(connection_); }

    static CloudResult<std::unique_ptr<Connection>> open(const PostgresServer& server,
                                                         Interruption interruption) {
        // The library is checked here, before anything else calls pq(); every later use rests on
        // this check.
        if (!loadedLibpq())
            return {nullptr, cloudError(CloudErrorCode::internalError,
                                        "Can't sync with a PostgreSQL server: its library can't "
                                        "be loaded (" +
                                            libpqModule().problem + ")")};
        // Read once for every host of the list.
        auto secret = password(server);
        if (!secret.ok()) return {nullptr, secret.error};
        // One deadline for the whole list: connectTimeout bounds all attempts together, not each
        // host.
        const auto deadline = deadlineAfter(server.connectTimeout);
        // Each host of the list with its own TLS mode: a socket folder first in the list must
        // not take TLS away from a server on the network after it.
        std::optional<CloudError> failure;
        // hostsOf always gives at least one host, so after the loop failure holds the last
        // attempt's error.
        for (const std::string& host : hostsOf(server.host)) {
            auto connection = openHost(server, host, secret.value, deadline, interruption);
            if (connection.ok()) return connection;
            failure = connection.error;
            // A cancel stops at once instead of trying the next host; so does a passed deadline,
            // below.
            if (failure->code == CloudErrorCode::operationCancelled) break;
            if (deadline && Clock::now() >= *deadline) break;
        }
        return {nullptr, failure};
    }

    // Runs `sql` with `params`, prepared once per connection.
    CloudResult<Rows> run(const char* sql, const Params& params = {}) {
        // Same as forEachRow with no callback: the whole result is kept and returned.
        return run(sql, params, nullptr);
    }
    // The same, handing each row to `each` as it arrives (libpq's single-row mode), so the
    // result is never held whole; a failure of `each` is the statement's (the rows left are
    // read and dropped).
    using EachRow = std::function<CloudStatus(const Rows&)>;
    CloudStatus forEachRow(const char* sql, const Params& params, const EachRow& each) {
        // Only the error is returned; the rows went to `each`.
        return run(sql, params, &each).error;
    }

private:
    // Prepared statements are cached by the address of `sql`, not its text, so each statement must
    // come from one string that outlives the connection (a literal): two pointers to the same text
    // are prepared twice.
    CloudResult<Rows> run(const char* sql, const Params& params, const EachRow* each) {
        // operator[] adds an empty name on first use; empty means not yet prepared on this
        // connection.
        auto& name = prepared_[sql];
        if (name.empty()) {
            // The map's size after the insertion: the first statement gets "s1", the second "s2".
            const std::string candidate = "s" + std::to_string(prepared_.size());
            if (auto error = send([&] {
                    // The parameter types are fixed at prepare time, so every call with this `sql`
                    // must pass parameters of the same count and types.
                    return pq().PQsendPrepare(connection_, candidate.c_str(), sql, params.count(),
                                              params.types());
                })) {
                // Erased on failure so the next call prepares again instead of using a name the
                // server never made.
                prepared_.erase(sql);
                return {Rows(nullptr), error};
            }
            // The prepare's own result carries no rows; it is read only for its error.
            Rows prepared(nullptr);
            if (auto error = result(prepared)) {
                prepared_.erase(sql);
                return {Rows(nullptr), error};
            }
            // The name is stored only after the server accepted the statement.
            name = candidate;
        }
        // pointers and lengths live until the send below returns, and params unchanged, since
        // libpq reads the values while sending.
        const auto pointers = params.pointers();
        const auto lengths = params.lengths();
        // Format 1 for every parameter: all values are binary, as Params builds them; the 1 passed
        // after them asks for binary results, which Rows reads.
        const std::vector<int> formats(static_cast<std::size_t>(params.count()), 1);
        if (auto error = send([&] {
                // Single-row mode must be chosen right after the query is sent, before any result
                // is read, or libpq refuses it.
                return pq().PQsendQueryPrepared(connection_, name.c_str(), params.count(),
                                                pointers.data(), lengths.data(), formats.data(),
                                                1) &&
                       (!each || pq().PQsetSingleRowMode(connection_));
            }))
            return {Rows(nullptr), error};
        Rows rows(nullptr);
        // In single-row mode `rows` ends up holding the final, empty result that closes the
        // stream.
        auto error = result(rows, each);
        return {std::move(rows), std::move(error)};
    }

public:
    // Runs statements without parameters.
    CloudStatus execute(const char* sql) {
        // The simple query protocol: text results, no parameters, and several statements in one
        // string, which begin() and schemaSQL use.
        if (auto error = send([&] { return pq().PQsendQuery(connection_, sql); })) return error;
        Rows rows(nullptr);
        // One result per statement arrives; result() keeps the first failure, so a failed BEGIN is
        // not hidden by a later statement.
        return result(rows);
    }

    // Whether the connection is of no more use: lost, or given up in the middle of a
    // statement.
    bool isBroken() const { return abandoned_ || pq().PQstatus(connection_) == CONNECTION_BAD; }
    // Later waits use this one; PostgresPushChannel and PostgresRecordStorage each install their
    // own after the connection is open.
    void setInterruption(Interruption interruption) { interruption_ = std::move(interruption); }

    // For the libpq calls made outside this class: the socket, notifications, transaction status,
    // password hashing.
    PGconn* handle() const { return connection_; }

private:
    // Only open(), through openHost(), makes one.
    Connection() = default;

    static CloudResult<std::unique_ptr<Connection>>
    openHost(const PostgresServer& server, const std::string& host,
             const std::optional<std::string>& secret, std::optional<Clock::time_point> deadline,
             const Interruption& interruption) {
        // The values live here until the connection is made: libpq keeps only pointers.
        const std::string port = std::to_string(server.port);
        // Per host: sockets and loopback names go without TLS, every other host needs a verified
        // certificate (sslModeFor).
        const std::string sslMode = sslModeFor(host);
        const std::string applicationName = "Tovrelle";
        const std::string keepAliveOn = "1", keepAliveCount = "3";
        // Whole seconds of at least 1, as libpq's settings take them; 0 or less gives an empty
        // string, which leaves the key out. Example: 0.4 gives "1", 2.5 gives "3".
        const auto wholeSeconds = [](double value) {
            return value <= 0 ? std::string() : std::to_string(std::max(1L, std::lround(value)));
        };
        const std::string connectTimeout = wholeSeconds(server.connectTimeout);
        const double keepAlive = server.keepAliveTimeout;
        // Example: keepAlive 30 gives probes after 10 idle seconds, then every 5 seconds, three of
        // them, so a dead peer is noticed within about 25 seconds, and tcp_user_timeout is 30,000
        // ms.
        const std::string keepAliveIdle = wholeSeconds(keepAlive / 3);
        const std::string keepAliveInterval = wholeSeconds(keepAlive / 6);
        // tcp_user_timeout is in milliseconds, unlike the other keep-alive settings.
        const std::string userTimeout =
            keepAlive <= 0 ? std::string() : std::to_string(std::lround(keepAlive * 1000));
        // The server's own limits: a statement, and a transaction left idle (by a client that
        // vanished behind a stalled link) holding its locks.
        std::string options;
        // Sent as server options at connect, so the server itself ends a statement running longer;
        // milliseconds, for example 2.5 seconds gives 2500.
        if (server.statementTimeout > 0)
            options += "-c statement_timeout=" +
                       std::to_string(std::lround(server.statementTimeout * 1000));
        // The idle-in-transaction limit is never below the statement time-out, so a statement the
        // server still lets run is not cut by it.
        if (keepAlive > 0)
            options +=
                " -c idle_in_transaction_session_timeout=" +
                std::to_string(std::lround(std::max(keepAlive, server.statementTimeout) * 1000));
        // Two parallel null-terminated lists, as PQconnectStartParams takes them.
        std::vector<const char*> keys;
        std::vector<const char*> values;
        const auto set = [&](const char* key, const std::string& value) {
            // Empty values are left out so libpq uses its defaults; an empty database or user name
            // is therefore libpq's default, not an empty one.
            if (value.empty()) return;
            keys.push_back(key);
            values.push_back(value.c_str());
        };
        set("host", host);
        set("port", port);
        set("dbname", server.database);
        set("user", server.user);
        // A password only when one was found; libpq never sees an empty one from here.
        if (secret) set("password", *secret);
        set("sslmode", sslMode);
        set("sslrootcert", server.rootCertificate);
        set("application_name", applicationName);
        set("connect_timeout", connectTimeout);
        set("options", options);
        // With no keep-alive time, libpq's and the system's TCP defaults apply.
        if (keepAlive > 0) {
            set("keepalives", keepAliveOn);
            set("keepalives_idle", keepAliveIdle);
            set("keepalives_interval", keepAliveInterval);
            set("keepalives_count", keepAliveCount);
            set("tcp_user_timeout", userTimeout);
        }
        // The terminating nulls; 0 as expand_dbname below keeps libpq from reading dbname as a
        // connection string.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        auto connection = std::unique_ptr<Connection>(new Connection);
        // Set before the handshake, so the connection steps below can be cancelled.
        connection->interruption_ = interruption;
        PGconn* handle = pq().PQconnectStartParams(keys.data(), values.data(), 0);
        connection->connection_ = handle;
        // libpq returns null only when it can't allocate the connection object.
        if (!handle) return {nullptr, cloudError(CloudErrorCode::internalError, "Out of memory")};
        // libpq's own connect_timeout does not hold for a connection made step by step: the
        // deadline here does, and a cancel ends the attempt at once.
        PostgresPollingStatusType status = PGRES_POLLING_WRITING;
        // Starts as if asked to write, as libpq wants after PQconnectStartParams; ends on success,
        // on failure, or when the connection went bad.
        while (pq().PQstatus(handle) != CONNECTION_BAD && status != PGRES_POLLING_OK &&
               status != PGRES_POLLING_FAILED) {
            // libpq says each time whether it next needs to read or to write; the wait watches for
            // that one.
            const short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
            const WaitResult waited =
                waitFor(pq().PQsocket(handle), events, deadline, interruption);
            if (waited == WaitResult::stopped)
                return {nullptr, cloudError(CloudErrorCode::operationCancelled,
                                            "The operation was cancelled")};
            // Reported through connectFailure, which matches none of its patterns and so calls it
            // a network failure.
            if (waited == WaitResult::timedOut)
                return {nullptr,
                        connectFailure(host, "no answer within " + seconds(server.connectTimeout) +
                                                 " seconds")};
            status = pq().PQconnectPoll(handle);
        }
        // libpq's message is sorted by connectFailure into the reason the user can act on.
        if (pq().PQstatus(handle) != CONNECTION_OK)
            return {nullptr, connectFailure(host, trimmed(pq().PQerrorMessage(handle)))};
        // Non-blocking, so sends return at once and PQflush reports what is left; send() then
        // waits in waitFor instead of inside libpq.
        pq().PQsetnonblocking(handle, 1);
        // Kept for answerTimeout() and for the message when the server stops a statement.
        connection->statementTimeout_ = server.statementTimeout;
        // The server's notices ("already exists, skipping") are no news to anybody.
        pq().PQsetNoticeProcessor(
            handle, [](void*, const char*) {}, nullptr);
        return {std::move(connection), std::nullopt};
    }

    // Sends a statement and everything queued with it.
    template <class Send> CloudStatus send(Send&& sendIt) {
        // A dropped connection refuses every statement until the owner replaces it
        // (PostgresRecordStorage::begin does).
        if (isBroken())
            return cloudError(CloudErrorCode::networkFailure,
                              "Lost the connection to the sync server");
        // A stop asked before sending still drops the connection, so the next transaction starts
        // on a new one.
        if (interruption_.stopped()) return abandon(WaitResult::stopped);
        // When libpq can't even queue the statement there is no result; failure() then takes
        // libpq's connection message.
        if (!sendIt()) return failure(Rows(nullptr));
        // A new deadline for each statement; result() uses the same one, so it covers the whole
        // round trip.
        deadline_ = deadlineAfter(answerTimeout());
        for (;;) {
            // 0: all sent; 1: some still queued, wait for room; -1: failed.
            const int flushed = pq().PQflush(connection_);
            if (flushed == 0) return std::nullopt;
            if (flushed < 0) return failure(Rows(nullptr));
            // Waits for input as well as for room: the server may answer before taking everything,
            // and its answer must be read so that it does not stop reading.
            const WaitResult waited =
                waitFor(pq().PQsocket(connection_), POLLOUT | POLLIN, deadline_, interruption_);
            if (waited != WaitResult::ready) return abandon(waited);
            // Consuming input here keeps the server's replies from filling the socket while a long
            // statement is still being written.
            if (!pq().PQconsumeInput(connection_)) return failure(Rows(nullptr));
        }
    }

    // Waits for the results of the statement sent; keeps the first failed one, else the last.
    // In single-row mode each row goes to `each` instead.
    CloudStatus result(Rows& kept, const EachRow* each = nullptr) {
        // Every result of the statement is drained, even after a failure, so that the connection
        // is ready for the next statement.
        std::optional<CloudError> error;
        for (;;) {
            // PQisBusy says whether PQgetResult would block; the input is read until it won't.
            while (pq().PQisBusy(connection_)) {
                const WaitResult waited =
                    waitFor(pq().PQsocket(connection_), POLLIN, deadline_, interruption_);
                if (waited != WaitResult::ready) return abandon(waited);
                if (!pq().PQconsumeInput(connection_)) return failure(Rows(nullptr));
            }
            PGresult* next = pq().PQgetResult(connection_);
            // Null marks the end of the results of what was sent.
            if (!next) break;
            // Wrapping frees every result, including those skipped below.
            Rows rows(next);
            // After the first failure, later results are read and dropped.
            if (error) continue;
            // Rows of single-row mode go to the callback; its first error stops further calls, but
            // the rows left are still drained.
            if (each && pq().PQresultStatus(next) == PGRES_SINGLE_TUPLE) {
                error = (*each)(rows);
                continue;
            }
            // A result that succeeded replaces nothing but `kept`: error can only be empty here,
            // since a failure above makes the loop skip.
            error = failure(rows);
            kept = std::move(rows);
        }
        // No result at all (the statement never ran): failure() takes the reason from libpq's
        // connection message.
        if (!kept.result()) return failure(kept);
        return error;
    }

    // Gives up on the statement under way: the connection is dropped (the server then rolls
    // back what it did), as asking the server to cancel would mean another wait for it.
    CloudError abandon(WaitResult why) {
        // abandoned_ is never cleared, so isBroken() stays true and send() refuses from now on.
        abandoned_ = true;
        // Shutting the socket down, rather than closing it, leaves libpq's handle whole for
        // PQfinish in the destructor; the server sees the connection end and rolls back.
        shutdown(pq().PQsocket(connection_), SHUT_RDWR);
        if (why == WaitResult::stopped)
            return cloudError(CloudErrorCode::operationCancelled, "The operation was cancelled");
        // A time-out: named as the connection's own wait, distinct from the server stopping the
        // statement (57014 in failure()).
        return cloudError(CloudErrorCode::networkFailure, "The sync server did not answer within " +
                                                              seconds(answerTimeout()) +
                                                              " seconds");
    }

    // How long an answer may take: the server's statement time-out, and as long again (at
    // most 5 seconds) for the way back.
    double answerTimeout() const {
        // No statement time-out means no wait limit. Example: a 2-second time-out waits 4 seconds,
        // a 30-second one waits 35.
        return statementTimeout_ <= 0 ? 0 : statementTimeout_ + std::min(statementTimeout_, 5.0);
    }

    // The error of a result, or nothing when it succeeded.
    CloudStatus failure(const Rows& rows) const;

    // Null only when PQconnectStartParams failed.
    PGconn* connection_ = nullptr;
    Interruption interruption_;
    double statementTimeout_ = 0;
    // Set by send() for the statement under way.
    std::optional<Clock::time_point> deadline_;
    bool abandoned_ = false;
    // Names of the statements prepared on this connection, keyed by the address of their text; a
    // new connection starts with none.
    std::map<const char*, std::string> prepared_;
};

// Sorts a result's failure by its SQLSTATE; the order matters, since a lost connection also makes
// libpq report a code.
CloudStatus Connection::failure(const Rows& rows) const {
    PGresult* result = rows.result();
    // A missing result counts as failed, its message then coming from the connection.
    const ExecStatusType status = result ? pq().PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return std::nullopt;
    const char* state = result ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary =
        result ? pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The primary message alone, without libpq's "ERROR:" prefix and trailing line break; without
    // a result, the connection's message, trimmed.
    const std::string message = primary ? primary : trimmed(pq().PQerrorMessage(connection_));
    const std::string code = state ? state : "";
    if (code == quotaState) return cloudError(CloudErrorCode::quotaExceeded, message);
    if (code == noAccountState) return cloudError(CloudErrorCode::notAuthenticated, message);
    if (code == queryCanceledState)
        return cloudError(CloudErrorCode::networkFailure,
                          "The sync server stopped a statement that ran longer than " +
                              seconds(statementTimeout_) + " seconds");
    // Class 08 is connection exceptions; 57P01 to 57P03 are the server shutting down, crashing or
    // not accepting connections yet; each leaves the connection of no use.
    if (pq().PQstatus(connection_) == CONNECTION_BAD || code.starts_with("08") || code == "57P01" ||
        code == "57P02" || code == "57P03")
        return cloudError(CloudErrorCode::networkFailure,
                          "Lost the connection to the sync server: " + message);
    // Everything else, such as a unique key already taken, is an internal error.
    return cloudError(CloudErrorCode::internalError,
                      "The cloud database server failed: " + message);
}

// A row of a SELECT of key, name, type, seq, tag, deleted and fields, in that order.
StoredRecord recordRow(const Rows& rows, int row) {
    // Every SELECT that feeds this must list exactly these columns in this order: records() and
    // changesAfter() do.
    StoredRecord record;
    record.key = rows.bytes(row, 0);
    record.name = rows.bytes(row, 1);
    record.type = rows.bytes(row, 2);
    record.sequence = rows.integer(row, 3);
    // The tag is a text column, whose binary form is its raw bytes.
    record.changeTag = rows.bytes(row, 4);
    record.deleted = rows.boolean(row, 5);
    // A null fields column, as sent for deleted records, leaves fields as StoredRecord makes it.
    if (!rows.isNull(row, 6))
        record.fields = Data(pq().PQgetvalue(rows.result(), row, 6),
                             static_cast<std::size_t>(pq().PQgetlength(rows.result(), row, 6)));
    return record;
}

// The notification channel of the connection's user: a random name the server keeps in the
// user's account, which only that user can read, so others can neither guess it nor listen
// to it. Only hexadecimal digits after the prefix are accepted, since it becomes SQL text.
CloudResult<std::string> channelOf(Connection& connection) {
    // Row-level security shows a user only their own account row, so the WHERE finds at most one.
    auto rows =
        connection.run("SELECT channel FROM tovrelle_cloud.accounts WHERE owner = current_user");
    if (!rows.ok()) return {{}, rows.error};
    // No row means no account for this role; a null channel means the schema never filled it.
    if (rows.value.count() == 0 || rows.value.isNull(0, 0))
        return {
            {},
            cloudError(CloudErrorCode::notAuthenticated, "The user has no account on this server")};
    std::string channel = rows.value.bytes(0, 0);
    const std::string prefix = "tovrelle_cloud_";
    // The schema fills the channel with the prefix and a UUID without dashes, lowercase hex;
    // anything else is refused, since listen() puts it unquoted into SQL. Example:
    // "tovrelle_cloud_" followed by 32 digits 0-9 and a-f.
    const bool plain =
        channel.starts_with(prefix) && channel.size() > prefix.size() &&
        std::all_of(channel.begin() + static_cast<long>(prefix.size()), channel.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!plain)
        return {{},
                cloudError(CloudErrorCode::internalError,
                           "The server gave a malformed notification channel")};
    return {std::move(channel), std::nullopt};
}

// Holds a connection of its own that only listens: the main loop polls descriptor(), calls drain()
// when it is readable, and opens a new channel when isBroken(); interrupt() ends a wait on another
// thread.
class PostgresPushChannel final : public PushChannel {
public:
    explicit PostgresPushChannel(std::unique_ptr<Connection> connection)
        : connection_(std::move(connection)) {
        // wakeup_ and stopped_ are declared before connection_, so they already exist here and are
        // destroyed after the connection that refers to them.
        connection_->setInterruption({wakeup_.descriptor(), [this] { return stopped_.load(); }});
    }

    CloudStatus listen() {
        // Read from the account row at listen time, since only the user can read it.
        auto channel = channelOf(*connection_);
        if (!channel.ok()) return channel.error;
        // LISTEN takes no parameters, so the name goes into the text, checked by channelOf.
        const std::string sql = "LISTEN " + channel.value;
        return connection_->execute(sql.c_str());
    }

    // libpq gives -1 when the connection has no socket.
    int descriptor() const override { return pq().PQsocket(connection_->handle()); }
    bool isBroken() const override { return connection_->isBroken(); }
    void interrupt() override {
        // The flag is set before the wake, so the woken wait's stop check already sees it; it is
        // never reset.
        stopped_ = true;
        wakeup_.wake();
    }
    bool drain() override {
        // Reads what the socket holds without waiting; a lost connection shows later in
        // isBroken().
        pq().PQconsumeInput(connection_->handle());
        bool any = false;
        // Notifications carry nothing but the wake-up, so each is freed unread; true means at
        // least one came.
        while (PGnotify* notification = pq().PQnotifies(connection_->handle())) {
            pq().PQfreemem(notification);
            any = true;
        }
        return any;
    }
    // Each subscription joined with its zone by name; only zones of state 0, the state insertZone
    // writes for a live zone, and in order of subscription ID.
    CloudResult<std::vector<SubscribedZone>> subscribedZones() override {
        CloudResult<std::vector<SubscribedZone>> result;
        auto rows = connection_->run(
            "SELECT s.id, s.zone, z.id, z.last_seq FROM tovrelle_cloud.subscriptions s "
            "JOIN tovrelle_cloud.zones z ON z.owner = s.owner AND z.name = s.zone "
            "WHERE s.owner = current_user AND z.state = 0 ORDER BY s.id");
        // On failure the list stays empty with the error.
        result.error = rows.error;
        // Each entry: the subscription (ID and zone name), then the zone's row ID and last
        // sequence.
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i)
            result.value.push_back({{rows.value.bytes(i, 0), rows.value.bytes(i, 1)},
                                    rows.value.integer(i, 2),
                                    rows.value.integer(i, 3)});
        return result;
    }
    // Whether another writer changed the zone in the range after < seq ≤ upTo. Example: after 10,
    // upTo 12 looks at sequences 11 and 12 only.
    CloudResult<bool> changedByOthers(std::int64_t zoneID, std::int64_t after, std::int64_t upTo,
                                      const std::string& writer) override {
        auto rows = connection_->run(
            "SELECT EXISTS (SELECT 1 FROM tovrelle_cloud.records WHERE owner = current_user "
            "AND zone = $1 AND seq > $2 AND seq <= $3 AND writer <> $4)",
            Params().add(zoneID).add(after).add(upTo).text(writer));
        if (!rows.ok()) return {false, rows.error};
        // EXISTS always returns one row; the count check guards against an empty result.
        return {rows.value.count() == 1 && rows.value.boolean(0, 0), std::nullopt};
    }

private:
    // Declared before connection_: built before it, destroyed after it.
    Wakeup wakeup_;
    std::atomic<bool> stopped_{false};
    std::unique_ptr<Connection> connection_;
};

// One user's storage on one connection: begin() opens a transaction (making a new connection when
// the last one broke), the statements between run in it, commit() or rollback() ends it.
class PostgresRecordStorage final : public RecordStorage {
public:
    PostgresRecordStorage(PostgresServer server, std::unique_ptr<Connection> connection,
                          std::string channel)
        : server_(std::move(server)), connection_(std::move(connection)),
          channel_(std::move(channel)) {
        // Replaces the cancellation used while opening with this object's wake-up and stop check.
        connection_->setInterruption(interruption());
    }

    // A connection lost (or dropped by a cancel or a time-out) is made again here, at the
    // start of the next transaction.
    CloudStatus begin(bool write) override {
        // Only here is a broken connection replaced, so a failure inside a transaction ends it;
        // the new connection prepares its statements again. Writes run at the default isolation,
        // reads in one repeatable-read snapshot, both with BEGIN and SET LOCAL in one round trip.
        if (connection_->isBroken()) {
            auto connection = Connection::open(server_, interruption());
            if (!connection.ok()) return connection.error;
            // The old Connection is destroyed here, which finishes its libpq handle.
            connection_ = std::move(connection.value);
        }
        // Sorting is off for the client's statements (in the same round trip): each one is
        // written so that an index gives its order, and the planner, going by statistics
        // that lag behind a zone's growth (a new user's zone looks empty until the next
        // analyze), may otherwise read a zone's every row and sort them where one index
        // descent would do (see records()); a prepared statement may keep such a plan until
        // the statistics change. A statement with no other way still sorts.
        return connection_->execute(
            write ? "BEGIN; SET LOCAL enable_sort = off"
                  : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL enable_sort = off");
    }
    // COMMIT is when the pg_notify of announce() is delivered.
    CloudStatus commit() override { return connection_->execute("COMMIT"); }
    // ROLLBACK only when a transaction is open or failed; on a broken connection the server
    // already rolled back, so nothing is sent. Its own failure is ignored.
    void rollback() override {
        if (!connection_->isBroken() &&
            pq().PQtransactionStatus(connection_->handle()) != PQTRANS_IDLE)
            connection_->execute("ROLLBACK");
    }

    // FOR UPDATE holds the zone row's lock until the transaction ends; the two texts are two
    // separate prepared statements.
    CloudResult<std::optional<ZoneRow>> zone(const std::string& name, bool forUpdate) override {
        auto rows = connection_->run(
            forUpdate ? "SELECT id, incarnation, state, last_seq FROM tovrelle_cloud.zones "
                        "WHERE owner = current_user AND name = $1 FOR UPDATE"
                      : "SELECT id, incarnation, state, last_seq FROM tovrelle_cloud.zones "
                        "WHERE owner = current_user AND name = $1",
            Params().bytes(name));
        if (!rows.ok()) return {std::nullopt, rows.error};
        // No zone is no error: the value is just empty.
        if (rows.value.count() == 0) return {std::nullopt, std::nullopt};
        return {ZoneRow{rows.value.integer(0, 0), rows.value.integer(0, 1),
                        static_cast<ZoneState>(rows.value.integer(0, 2)), rows.value.integer(0, 3)},
                std::nullopt};
    }
    // The owner defaults to the role, row-level security checks it, and the insert trigger counts
    // the zone's bytes, which may fail with quotaExceeded; a name already taken fails on the
    // unique key.
    CloudResult<ZoneRow> insertZone(const std::string& name) override {
        auto rows = connection_->run("INSERT INTO tovrelle_cloud.zones (name, incarnation, state, "
                                     "last_seq) VALUES ($1, 1, 0, 0) RETURNING id",
                                     Params().bytes(name));
        if (!rows.ok()) return {{}, rows.error};
        // The values the INSERT wrote; only the ID comes from the server.
        return {ZoneRow{rows.value.integer(0, 0), 1, ZoneState::live, 0}, std::nullopt};
    }
    // An ID that is not the user's matches no row, and that is no error.
    CloudStatus updateZone(const ZoneRow& zone) override {
        return connection_
            ->run("UPDATE tovrelle_cloud.zones SET incarnation = $2, state = $3, last_seq = $4 "
                  "WHERE owner = current_user AND id = $1",
                  Params()
                      .add(zone.id)
                      .add(zone.incarnation)
                      .add(static_cast<std::int64_t>(zone.state))
                      .add(zone.lastSequence))
            .error;
    }
    // The delete trigger gives the rows' bytes back to the account.
    CloudStatus deleteRecords(std::int64_t zoneID) override {
        return connection_
            ->run("DELETE FROM tovrelle_cloud.records WHERE owner = current_user AND zone = $1",
                  Params().add(zoneID))
            .error;
    }

    // Only keys that exist come back, keyed by their bytes; an empty key list sends an empty array
    // and gives an empty map.
    CloudResult<std::map<std::string, StoredRecord>>
    records(std::int64_t zoneID, const std::vector<std::string>& keys) override {
        CloudResult<std::map<std::string, StoredRecord>> result;
        // array() takes optional elements, where an empty one would be a null.
        std::vector<std::optional<std::string>> elements(keys.begin(), keys.end());
        // Each key looked up in the primary key on its own. Planned while the zone was small
        // (its statistics saying "a row or two"), a plain join hashes the zone's every row
        // for each request, and an equality lookup may take the sequence index and filter
        // the zone's rows by key: a cost that grows with the zone. The first key from k.key
        // on, in key order, is one descent of the primary key, which alone gives that order
        // (the LIMIT keeps the lookup from becoming a join); every other plan sorts, which
        // begin() turns off, since on such statistics the sequence index and a sort of the
        // zone's rows look as cheap.
        auto rows = connection_->run(
            "SELECT r.key, r.name, r.type, r.seq, r.tag, r.deleted, r.fields "
            "FROM unnest($2::bytea[]) AS k (key) CROSS JOIN LATERAL (SELECT * FROM "
            "tovrelle_cloud.records WHERE owner = current_user AND zone = $1 AND key >= k.key "
            "ORDER BY key LIMIT 1) AS r WHERE r.key = k.key",
            Params().add(zoneID).array(byteaArrayOid, byteaOid, elements));
        // On failure the map stays empty with the error.
        result.error = rows.error;
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i) {
            StoredRecord record = recordRow(rows.value, i);
            // The key is copied first: moving the record and its key in one emplace would leave
            // the order of the two moves to the compiler.
            std::string key = record.key;
            result.value.emplace(std::move(key), std::move(record));
        }
        return result;
    }
    // Inserts and updates go as two statements of arrays; a failed insert skips the updates, and
    // the caller's transaction then rolls both back.
    CloudStatus putRecords(std::int64_t zoneID, const std::vector<StoredRecord>& inserts,
                           const std::vector<StoredRecord>& updates,
                           const std::string& writer) override {
        // Each statement takes the rows as arrays, one per column, unnested on the server.
        const auto columns = [&](const std::vector<StoredRecord>& rows) {
            std::vector<std::optional<std::string>> keys, names, types, sequences, tags, deleted;
            // Fields go as views of the records, which stay alive until run() has sent the
            // statement; array() copies their bytes into the parameter.
            std::vector<std::optional<std::string_view>> fields;
            for (const auto& row : rows) {
                keys.emplace_back(row.key);
                names.emplace_back(row.name);
                types.emplace_back(row.type);
                // Sequences are encoded as int8 here, since the array holds strings.
                sequences.emplace_back(Params::int8Bytes(row.sequence));
                tags.emplace_back(row.changeTag);
                deleted.emplace_back(std::string(1, row.deleted ? 1 : 0));
                // A deleted record sends null fields, whatever it holds.
                fields.push_back(row.deleted ? std::nullopt
                                             : std::optional<std::string_view>(row.fields.view()));
            }
            Params params;
            // The order of the calls makes the numbering: $1 zone, $2 to $7 the column arrays, $8
            // the writer, $9 the fields, as both statements use them.
            params.add(zoneID)
                .array(byteaArrayOid, byteaOid, keys)
                .array(byteaArrayOid, byteaOid, names)
                .array(byteaArrayOid, byteaOid, types)
                .array(int8ArrayOid, int8Oid, sequences)
                .array(textArrayOid, textOid, tags)
                .array(boolArrayOid, boolOid, deleted)
                .text(writer)
                .array(byteaArrayOid, byteaOid, fields);
            return params;
        };
        // A plain INSERT: a key already in the zone fails on the primary key; the insert trigger
        // counts the new rows.
        if (!inserts.empty())
            if (auto error =
                    connection_
                        ->run("INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, "
                              "tag, deleted, writer, fields) SELECT $1, u.key, u.name, u.type, "
                              "u.seq, u.tag, u.deleted, $8, u.fields FROM unnest($2, $3, $4, $5, "
                              "$6, $7, $9) AS u (key, name, type, seq, tag, deleted, fields)",
                              columns(inserts))
                        .error)
                return error;
        // No updates, nothing more to send; the statement below replaces each existing row in
        // full, the count taking in the bytes it adds and frees.
        if (updates.empty()) return std::nullopt;
        // Rows that exist, replaced through their primary key one by one (an insert that
        // meets each): an UPDATE ... FROM join would hash the zone's rows (see records()).
        return connection_
            ->run("INSERT INTO tovrelle_cloud.records (zone, key, name, type, seq, tag, deleted, "
                  "writer, fields) SELECT $1, u.key, u.name, u.type, u.seq, u.tag, u.deleted, $8, "
                  "u.fields FROM unnest($2, $3, $4, $5, $6, $7, $9) AS u (key, name, type, seq, "
                  "tag, deleted, fields) ON CONFLICT (owner, zone, key) DO UPDATE SET "
                  "name = EXCLUDED.name, type = EXCLUDED.type, seq = EXCLUDED.seq, "
                  "tag = EXCLUDED.tag, deleted = EXCLUDED.deleted, writer = EXCLUDED.writer, "
                  "fields = EXCLUDED.fields",
                  columns(updates))
            .error;
    }
    // Hands the zone's records after `sequence` to `row` in sequence order, at most `limit` of
    // them and within `maxBytes`; answers whether more are left.
    CloudResult<bool> changesAfter(std::int64_t zoneID, std::int64_t sequence, std::size_t limit,
                                   std::uint64_t maxBytes, const RowVisitor& row) override {
        // The server cuts the batch at the byte bound: rows past it come without their
        // fields (column 7 false), so they cost nothing on the way.
        bool more = false;
        std::size_t taken = 0;
        // 0 means no byte bound; a bound past int64's range is clamped, since the parameter is an
        // int8.
        const auto bound = maxBytes == 0 ? std::numeric_limits<std::int64_t>::max()
                                         : static_cast<std::int64_t>(std::min<std::uint64_t>(
                                               maxBytes, std::numeric_limits<std::int64_t>::max()));
        // The running sum over name, type and live fields in sequence order marks the rows within
        // the bound; the first row always fits. LIMIT is limit + 1, so one extra row tells whether
        // more are left. Example: limit 2, maxBytes 100, sizes 60, 30, 40 gives sums 60, 90, 130;
        // the first two are handed on and the third makes more true.
        auto error = connection_->forEachRow(
            "SELECT key, name, type, seq, tag, deleted, CASE WHEN fits THEN fields END, fits "
            "FROM (SELECT key, name, type, seq, tag, deleted, fields, row_number() OVER w = 1 "
            "OR sum(octet_length(name) + octet_length(type) + CASE WHEN deleted THEN 0 ELSE "
            "coalesce(octet_length(fields), 0) END) OVER w <= $4 AS fits "
            "FROM tovrelle_cloud.records WHERE owner = current_user AND zone = $1 AND seq > $2 "
            "WINDOW w AS (ORDER BY seq ROWS UNBOUNDED PRECEDING) ORDER BY seq LIMIT $3) AS r "
            "ORDER BY seq",
            Params().add(zoneID).add(sequence).add(static_cast<std::int64_t>(limit) + 1).add(bound),
            [&](const Rows& rows) -> CloudStatus {
                // Rows after the cut are still read by result(), just not used.
                if (more) return std::nullopt;
                // The row that hit the limit, or the first one past the byte bound (it came
                // without its fields), is not handed on but says there is more. Example: sizes
                // 150, 10 with maxBytes 100 hands on the first, as it is first, and stops at the
                // second, its sum being 160.
                if (taken == limit || !rows.boolean(0, 7)) {
                    more = true;
                    return std::nullopt;
                }
                ++taken;
                // An error from the visitor becomes the statement's, and the rows after it are
                // dropped.
                return row(recordRow(rows, 0));
            });
        // more stays false when the zone's rows ran out first.
        return {more, std::move(error)};
    }

    CloudResult<StorageUsage> usage() override {
        // The same sum that count_growth compares with the quota: the rows' count plus the role's
        // own settings.
        auto rows =
            connection_->run("SELECT used + tovrelle_cloud.settings_size(current_user), quota "
                             "FROM tovrelle_cloud.accounts WHERE owner = current_user");
        if (!rows.ok()) return {{}, rows.error};
        // Row-level security hides other accounts, so no row means this role has none.
        if (rows.value.count() == 0)
            return {{},
                    cloudError(CloudErrorCode::notAuthenticated,
                               "The user has no account on this server")};
        StorageUsage usage{rows.value.integer(0, 0), std::nullopt};
        // A null quota means none.
        if (!rows.value.isNull(0, 1)) usage.quota = rows.value.integer(0, 1);
        return {usage, std::nullopt};
    }

    // A subscription ID already stored gets the new zone; the triggers count the difference.
    CloudStatus putSubscription(const Subscription& subscription) override {
        return connection_
            ->run("INSERT INTO tovrelle_cloud.subscriptions (id, zone) VALUES ($1, $2) "
                  "ON CONFLICT (owner, id) DO UPDATE SET zone = EXCLUDED.zone",
                  Params().bytes(subscription.id).bytes(subscription.zone))
            .error;
    }
    // An unknown ID deletes nothing and is no error.
    CloudStatus removeSubscription(const std::string& id) override {
        return connection_
            ->run("DELETE FROM tovrelle_cloud.subscriptions WHERE owner = current_user AND id = $1",
                  Params().bytes(id))
            .error;
    }
    CloudResult<std::vector<Subscription>> subscriptions() override {
        CloudResult<std::vector<Subscription>> result;
        // Ordered by ID, as subscribedZones() lists them.
        auto rows = connection_->run("SELECT id, zone FROM tovrelle_cloud.subscriptions "
                                     "WHERE owner = current_user ORDER BY id");
        result.error = rows.error;
        for (int i = 0; rows.ok() && i < rows.value.count(); ++i)
            result.value.push_back({rows.value.bytes(i, 0), rows.value.bytes(i, 1)});
        return result;
    }

    CloudStatus announce(std::int64_t) override {
        // The zone is not named: listeners learn only that something changed. The channel goes as
        // a parameter, with an empty payload, and is delivered when the transaction commits.
        return connection_->run("SELECT pg_notify($1, '')", Params().text(channel_)).error;
    }

    // Never waits: the statement under way sees the wake-up and, the call being cancelled,
    // drops the connection.
    void interrupt() override { wakeup_.wake(); }
    // Under the mutex because the check is replaced on one thread while a statement waiting on
    // another calls it.
    void setStopCheck(std::function<bool()> check) override {
        std::lock_guard lock(stopMutex_);
        stopCheck_ = std::move(check);
    }

    CloudResult<std::unique_ptr<PushChannel>> openPushChannel() override {
        // No cancellation while connecting the push channel: only connectTimeout bounds it.
        auto connection = Connection::open(server_, {});
        if (!connection.ok()) return {nullptr, connection.error};
        auto channel = std::make_unique<PostgresPushChannel>(std::move(connection.value));
        // When LISTEN fails, the channel and its connection are destroyed on return.
        if (auto error = channel->listen()) return {nullptr, error};
        return {std::move(channel), std::nullopt};
    }

private:
    // The lambda refers to this object; the connections it is given are owned by it (or, for a
    // push channel, carry their own interruption), so they don't outlive it.
    Interruption interruption() {
        return {wakeup_.descriptor(), [this] {
                    // The stop check is called under the same mutex that setStopCheck takes.
                    std::lock_guard lock(stopMutex_);
                    return stopCheck_ && stopCheck_();
                }};
    }

    // Kept to open a new connection when the current one breaks.
    const PostgresServer server_;
    // Declared before connection_, with the mutex and the check, so that all three outlive the
    // connection that refers to them.
    Wakeup wakeup_;
    std::mutex stopMutex_;
    std::function<bool()> stopCheck_;
    std::unique_ptr<Connection> connection_;
    // Read once at open; a later connection keeps using it.
    const std::string channel_;
};

// Runs `work` on an administrator's connection, inside one transaction.
CloudStatus asAdministrator(const PostgresServer& admin,
                            const std::function<CloudStatus(Connection&)>& work) {
    // A connection of its own, with no cancellation and closed on return; an interrupted
    // administrator's call ends only by connectTimeout or the statement time-out.
    auto connection = Connection::open(admin, {});
    if (!connection.ok()) return connection.error;
    Connection& c = *connection.value;
    // The work's statements and their advisory locks all fall in this one transaction.
    if (auto error = c.execute("BEGIN")) return error;
    if (auto error = work(c)) {
        // Rolled back on the work's error, whose own failure would not change the answer.
        c.execute("ROLLBACK");
        return error;
    }
    // A failed commit is the call's error: nothing of the work then stays.
    return c.execute("COMMIT");
}

} // namespace

// Opens the first connection, reads the user's channel and hands both to the storage.
CloudResult<std::unique_ptr<RecordStorage>> openPostgresStorage(const PostgresServer& server,
                                                                const OpenCancellation* cancel) {
    Interruption interruption;
    // `cancel` is used only while opening and reading the channel; the storage's constructor
    // replaces it, so it need not outlive this call.
    if (cancel) interruption = {cancel->descriptor(), [cancel] { return cancel->isCancelled(); }};
    auto connection = Connection::open(server, interruption);
    if (!connection.ok()) return {nullptr, connection.error};
    // Read outside a transaction; a role without an account fails here, before the storage exists.
    auto channel = channelOf(*connection.value);
    if (!channel.ok()) return {nullptr, channel.error};
    return {std::make_unique<PostgresRecordStorage>(server, std::move(connection.value),
                                                    std::move(channel.value)),
            std::nullopt};
}

CloudStatus installPostgresSchema(const PostgresServer& admin) {
    // The advisory lock key is shared with confine, add_user and remove_user, and, being
    // transaction-scoped, is held until asAdministrator commits or rolls back.
    return asAdministrator(admin, [](Connection& connection) -> CloudStatus {
        // One installer at a time: CREATE ... IF NOT EXISTS races with itself. An installed
        // schema is left alone, so that installing does not lock the tables of users at work.
        if (auto error = connection.execute("SELECT pg_advisory_xact_lock(7215001)")) return error;
        // The schema's comment says which schema is installed; the query finds no row when there
        // is no schema yet.
        auto installed = connection.run("SELECT obj_description(oid, 'pg_namespace') "
                                        "FROM pg_namespace WHERE nspname = 'tovrelle_cloud'");
        if (!installed.ok()) return installed.error;
        // No schema, no comment or another version: the whole schemaSQL runs; only the current
        // version skips it.
        if (installed.value.count() != 1 || installed.value.isNull(0, 0) ||
            installed.value.bytes(0, 0) != schemaVersion)
            if (auto error = connection.execute(schemaSQL)) return error;
        // Every run, so that a database made since is closed to the users too.
        return connection.execute("SELECT tovrelle_cloud.confine_users()");
    });
}

CloudStatus addPostgresUser(const PostgresServer& admin, const std::string& user,
                            const std::string& password, std::optional<std::int64_t> quota) {
    // PQencryptPasswordConn with a null algorithm asks the connected server for its
    // password_encryption setting, which is why the hash is made on the administrator's open
    // connection.
    return asAdministrator(admin, [&](Connection& connection) -> CloudStatus {
        // The server gets the SCRAM verifier, never the password itself, so that not even
        // a server that logs statement parameters can log it.
        char* verifier = pq().PQencryptPasswordConn(connection.handle(), password.c_str(),
                                                    user.c_str(), nullptr);
        // libpq answers null when it can't make the hash.
        if (!verifier)
            return cloudError(CloudErrorCode::internalError,
                              "Can't hash the password of '" + user + "'");
        Params params;
        // Params keeps its own copy of the verifier, so libpq's buffer is freed right after.
        params.text(user).text(verifier);
        pq().PQfreemem(verifier);
        // No quota goes as a typed int8 null, which add_user stores as no limit.
        if (quota)
            params.add(*quota);
        else
            params.null(int8Oid);
        // add_user creates the role or sets its password, stores or updates the account and
        // confines the role, all in this transaction.
        return connection.run("SELECT tovrelle_cloud.add_user($1, $2, $3)", params).error;
    });
}

// Deleting the rows fires the delete triggers, which give their bytes back before the account
// goes; an unknown user is no error (DROP ROLE IF EXISTS).
CloudStatus removePostgresUser(const PostgresServer& admin, const std::string& user) {
    return asAdministrator(admin, [&](Connection& connection) {
        return connection.run("SELECT tovrelle_cloud.remove_user($1)", Params().text(user)).error;
    });
}

// Splits on every comma, keeping empty pieces and spaces: "a,,b" gives "a", "" and "b"; an empty
// list gives one empty host.
std::vector<std::string> hostsOf(const std::string& hostList) {
    std::vector<std::string> hosts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = hostList.find(',', from);
        // For the last piece npos takes everything up to the end.
        hosts.push_back(hostList.substr(from, comma == std::string::npos ? comma : comma - from));
        if (comma == std::string::npos) return hosts;
        from = comma + 1;
    }
}

std::string sslModeFor(const std::string& host) {
    if (host.empty() || host.front() == '/' || host == "localhost" || host == "127.0.0.1" ||
        host == "::1")
        return "disable";
    return "verify-full";
}

} // namespace platform::cloud
