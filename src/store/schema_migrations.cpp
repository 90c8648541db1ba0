/*
 * Builds and checks the store's schema as numbered steps: each SchemaStep holds SQL for both
 * dialects plus optional SQL only for SQLite or only for PostgreSQL, and kSteps lists them in
 * rising version order. SchemaVersion reads the stored version, or 0 when the schema_version table
 * does not exist. MigrateSchema runs every step above that version up to a target, each through
 * RunTransaction together with the write of its version number. CheckFactorySchema only reads the
 * version and accepts a store whose version matches LatestSchemaVersion exactly. The SQL's
 * triggers keep bound or void values from ever becoming issuable again, and its grants limit what
 * the pellar_station role may change.
 */
#include "store/schema_migrations.h"

#include "store/release_schema.h"
#include "store/station_move_guards.h"
#include "store/unit_summaries.h"

namespace pellar {
namespace {

// Version 1: station runs and the units they flashed.
constexpr const char* kRunsAndUnits = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE runs (
  run_id TEXT PRIMARY KEY,
  station TEXT NOT NULL,
  host TEXT NOT NULL,
  pid INTEGER NOT NULL,
  pid_start TEXT NOT NULL,
  profile_name TEXT NOT NULL,
  profile_sha256 TEXT NOT NULL,
  started TEXT NOT NULL,
  lease_until BIGINT NOT NULL,
  ended TEXT,
  end_reason TEXT
);
CREATE INDEX runs_open ON runs (station, ended);
CREATE TABLE units (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  station TEXT NOT NULL,
  port TEXT NOT NULL,
  label TEXT NOT NULL,
  path TEXT NOT NULL,
  sn TEXT NOT NULL,
  result TEXT NOT NULL CHECK (result IN ('running', 'passed', 'failed', 'cancelled', 'interrupted')),
  started TEXT NOT NULL,
  ended TEXT,
  profile_sha256 TEXT NOT NULL,
  rework_of TEXT,
  fields TEXT NOT NULL,
  record TEXT NOT NULL,
  CHECK ((result = 'running') = (ended IS NULL))
);
CREATE INDEX units_sn ON units (sn);
CREATE INDEX units_started ON units (started);
CREATE INDEX units_run ON units (run_id, result);
)sql";

// A station may complete its running units; an ended row is history, rewritten only by an
// administrator (an interrupted row may still be completed by the late answer of its station).
constexpr const char* kUnitsGuardPostgres = R"sql(
CREATE FUNCTION units_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF pg_has_role(current_user, 'pellar_admin', 'USAGE') THEN RETURN NEW; END IF;
  IF OLD.ended IS NOT NULL AND OLD.result <> 'interrupted' THEN
    RAISE EXCEPTION 'unit % has ended: its row is not rewritten', OLD.id USING ERRCODE = '42501';
  END IF;
  IF NEW.id <> OLD.id OR NEW.run_id <> OLD.run_id OR NEW.started <> OLD.started THEN
    RAISE EXCEPTION 'a unit keeps its id, run and start' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER units_guard BEFORE UPDATE ON units FOR EACH ROW EXECUTE FUNCTION units_guard();
)sql";

// Version 2: counters and every value issued from them.
constexpr const char* kCounters = R"sql(
CREATE TABLE counters (
  name TEXT PRIMARY KEY,
  format TEXT NOT NULL,
  first BIGINT NOT NULL CHECK (first >= 0),
  last BIGINT NOT NULL,
  next_n BIGINT NOT NULL,
  CHECK (last >= first)
);
CREATE TABLE counter_values (
  counter TEXT NOT NULL REFERENCES counters (name),
  n BIGINT NOT NULL,
  value TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('free', 'claimed', 'reserved', 'bound', 'void')),
  unit_id TEXT,
  run_id TEXT,
  PRIMARY KEY (counter, n),
  UNIQUE (counter, value)
);
CREATE INDEX counter_values_state ON counter_values (counter, state, n);
CREATE INDEX counter_values_unit ON counter_values (unit_id);
CREATE INDEX counter_values_run ON counter_values (run_id, state);
)sql";

// A bound or void value may have reached a device: no change makes it issuable again.
constexpr const char* kCounterFateSqlite = R"sql(
CREATE TRIGGER counter_values_fate BEFORE UPDATE OF state ON counter_values
WHEN OLD.state IN ('bound', 'void') AND NEW.state <> OLD.state AND NOT (OLD.state = 'void' AND NEW.state = 'bound')
BEGIN SELECT RAISE(ABORT, 'a bound or void value is never issued again'); END;
CREATE TRIGGER counter_values_kept BEFORE DELETE ON counter_values WHEN OLD.state IN ('bound', 'void')
BEGIN SELECT RAISE(ABORT, 'a bound or void value is never issued again'); END;
)sql";

// A single PL/pgSQL function serves both deletes and updates: a delete of a bound or void row
// raises, any other delete goes ahead by returning OLD; an update may move a row out of bound or
// void only from void to bound. define_counter adds the counter if it is new, locks its row, and
// returns the stored definition as "format|first|last" when the format or first number differs or
// last would shrink; otherwise it returns ''. The first call also creates the sequence past every
// number already used: with first 100, next_n 120 and a highest stored n of 149, next_number is
// 150 and setval(149, true) makes the next draw 150.
constexpr const char* kFateGuardPostgres = R"sql(
CREATE FUNCTION value_fate_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF OLD.state IN ('bound', 'void') THEN
      RAISE EXCEPTION 'a bound or void value is never issued again' USING ERRCODE = '23514';
    END IF;
    RETURN OLD;
  END IF;
  IF OLD.state IN ('bound', 'void') AND NEW.state <> OLD.state AND NOT (OLD.state = 'void' AND NEW.state = 'bound') THEN
    RAISE EXCEPTION 'a bound or void value is never issued again' USING ERRCODE = '23514';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER counter_values_fate BEFORE UPDATE OR DELETE ON counter_values
  FOR EACH ROW EXECUTE FUNCTION value_fate_guard();
-- Each counter's numbers come from a sequence of its own, so stations never wait on one another's
-- claims; the sequence is made by a function that runs with its owner's rights, since a station
-- may define its profile's counters but creates nothing else.
CREATE FUNCTION define_counter(p_name text, p_format text, p_first bigint, p_last bigint) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pellar, pg_temp AS $$
DECLARE
  known counters%ROWTYPE;
  sequence_name text := 'counter_' || md5(p_name);
  next_number bigint;
BEGIN
  INSERT INTO counters (name, format, first, last, next_n) VALUES (p_name, p_format, p_first, p_last, p_first)
    ON CONFLICT (name) DO NOTHING;
  SELECT * INTO known FROM counters WHERE name = p_name FOR UPDATE;
  IF known.format <> p_format OR known.first <> p_first OR p_last < known.last THEN
    RETURN format('%s|%s|%s', known.format, known.first, known.last);
  END IF;
  UPDATE counters SET last = p_last WHERE name = p_name;
  IF to_regclass(sequence_name) IS NULL THEN
    -- Numbers already in the table (a counter carried over) are never drawn again.
    SELECT GREATEST(known.next_n, COALESCE(max(n) + 1, p_first)) INTO next_number FROM counter_values
      WHERE counter = p_name;
    EXECUTE format('CREATE SEQUENCE %I AS bigint MINVALUE %s START %s', sequence_name, p_first, p_first);
    EXECUTE format('GRANT USAGE, SELECT ON SEQUENCE %I TO pellar_station', sequence_name);
    IF next_number > p_first THEN
      PERFORM setval(sequence_name, LEAST(next_number - 1, p_last), true);
    END IF;
  END IF;
  EXECUTE format('ALTER SEQUENCE %I MAXVALUE %s', sequence_name, p_last);
  RETURN '';
END $$;
)sql";

// Version 3: pools of values imported from files, one row per unit's set.
constexpr const char* kPools = R"sql(
CREATE TABLE pools (
  name TEXT PRIMARY KEY,
  columns TEXT NOT NULL
);
CREATE TABLE pool_rows (
  id BIGINT PRIMARY KEY,
  pool TEXT NOT NULL REFERENCES pools (name),
  line INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('free', 'claimed', 'reserved', 'bound', 'void')),
  unit_id TEXT,
  run_id TEXT
);
CREATE INDEX pool_rows_state ON pool_rows (pool, state, id);
CREATE INDEX pool_rows_unit ON pool_rows (unit_id);
CREATE INDEX pool_rows_run ON pool_rows (run_id, state);
CREATE TABLE pool_values (
  row_id BIGINT NOT NULL REFERENCES pool_rows (id),
  pool TEXT NOT NULL REFERENCES pools (name),
  column_name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (row_id, column_name),
  UNIQUE (pool, column_name, value)
);
)sql";

// Applies the same rule as the counter_values triggers to pool_rows: free, claimed and reserved
// rows may move to any state, a bound or void row may only go from void to bound, and a bound or
// void row cannot be deleted.
constexpr const char* kPoolFateSqlite = R"sql(
CREATE TRIGGER pool_rows_fate BEFORE UPDATE OF state ON pool_rows
WHEN OLD.state IN ('bound', 'void') AND NEW.state <> OLD.state AND NOT (OLD.state = 'void' AND NEW.state = 'bound')
BEGIN SELECT RAISE(ABORT, 'a bound or void value is never issued again'); END;
CREATE TRIGGER pool_rows_kept BEFORE DELETE ON pool_rows WHEN OLD.state IN ('bound', 'void')
BEGIN SELECT RAISE(ABORT, 'a bound or void value is never issued again'); END;
)sql";

// Reuses value_fate_guard, which step 2 creates, so on PostgreSQL this step only works after step
// 2; the order of kSteps ensures that.
constexpr const char* kPoolFatePostgres = R"sql(
CREATE TRIGGER pool_rows_fate BEFORE UPDATE OR DELETE ON pool_rows
  FOR EACH ROW EXECUTE FUNCTION value_fate_guard();
)sql";

// What a station may do: read everything, record its runs and units, claim and settle values,
// define its counters. No deletes, no pool imports, no schema changes: those are the
// administrator's, who owns the objects.
constexpr const char* kStationRightsPostgres = R"sql(
GRANT USAGE ON SCHEMA pellar TO pellar_station;
GRANT SELECT ON ALL TABLES IN SCHEMA pellar TO pellar_station;
GRANT INSERT, UPDATE ON runs, units TO pellar_station;
GRANT INSERT ON counter_values TO pellar_station;
GRANT UPDATE (state, unit_id, run_id) ON counter_values, pool_rows TO pellar_station;
REVOKE ALL ON FUNCTION define_counter(text, text, bigint, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION define_counter(text, text, bigint, bigint) TO pellar_station;
)sql";

// Version 5: a station's local outbox in front of a factory's PostgreSQL: what waits to be
// delivered, in order, and the values the station holds in reserve.
constexpr const char* kOutboxSqlite = R"sql(
CREATE TABLE outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  payload TEXT NOT NULL
);
CREATE TABLE reserve (
  kind TEXT NOT NULL CHECK (kind IN ('counter', 'pool')),
  name TEXT NOT NULL,
  key BIGINT NOT NULL,
  value_set TEXT NOT NULL,
  run_id TEXT NOT NULL,
  unit_id TEXT,
  PRIMARY KEY (kind, name, key)
);
CREATE TABLE known_sources (
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  definition TEXT NOT NULL,
  PRIMARY KEY (kind, name)
);
)sql";

// Version 6: a value is unique per field across the whole store, whichever counter or pool it
// comes from; a counter records the field it feeds and the last number it drew (never past the
// top of its range, so a range may end at the largest 64-bit number).
constexpr const char* kIssuedValues = R"sql(
ALTER TABLE counters RENAME COLUMN next_n TO drawn_n;
ALTER TABLE counters ADD COLUMN field TEXT NOT NULL DEFAULT '';
CREATE TABLE issued_values (
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('counter', 'pool')),
  source TEXT NOT NULL,
  key BIGINT NOT NULL,
  PRIMARY KEY (field, value)
);
CREATE INDEX issued_values_source ON issued_values (kind, source, key);
-- Values that met one already known when the store was brought to this version: kept where they
-- were, listed here for the quality engineer.
CREATE TABLE value_collisions (
  field TEXT NOT NULL,
  value TEXT NOT NULL,
  kind TEXT NOT NULL,
  source TEXT NOT NULL,
  key BIGINT NOT NULL
);
)sql";

// The counters' values first (they may be on devices already), then the pools'; what meets a
// value already there is listed as a collision. SN, CMEI and AppKey ignore case and blanks, as
// NormalisedValue does.
#define PELLAR_FILL_ISSUED(NORMALISED)                                                                                 \
  "INSERT INTO issued_values (field, value, kind, source, key)\n"                                                      \
  "  SELECT c.field, v.value, 'counter', v.counter, v.n FROM counter_values v JOIN counters c ON c.name = v.counter\n" \
  "  WHERE true ORDER BY v.counter, v.n ON CONFLICT DO NOTHING;\n"                                                     \
  "INSERT INTO issued_values (field, value, kind, source, key)\n"                                                      \
  "  SELECT column_name, " NORMALISED                                                                                  \
  ", 'pool', pool, row_id FROM pool_values\n"                                                                          \
  "  WHERE true ORDER BY row_id ON CONFLICT DO NOTHING;\n"                                                             \
  "INSERT INTO value_collisions (field, value, kind, source, key)\n"                                                   \
  "  SELECT '', value, 'counter', counter, n FROM counter_values v WHERE NOT EXISTS (SELECT 1 FROM\n"                  \
  "  issued_values i WHERE i.kind = 'counter' AND i.source = v.counter AND i.key = v.n);\n"                            \
  "INSERT INTO value_collisions (field, value, kind, source, key)\n"                                                   \
  "  SELECT column_name, value, 'pool', pool, row_id FROM pool_values p WHERE NOT EXISTS (SELECT 1 FROM\n"             \
  "  issued_values i WHERE i.kind = 'pool' AND i.source = p.pool AND i.key = p.row_id\n"                               \
  "  AND i.field = p.column_name);\n"

// drawn_n holds the last number drawn where next_n held the next one, so each value drops by one:
// next_n 150 becomes drawn_n 149. A 'real' value means the old counter overflowed past int64, so
// it is set to last and the counter counts as used up. Pool values of SN, CMEI and AppKey are
// trimmed of spaces and tabs and upper-cased, so " ab12\t" is stored as "AB12". Counter values go
// in unchanged under field '', since every counter's field column was just added with that
// default.
constexpr const char* kIssuedValuesSqlite =
    // A number past the top of int64 became a float in the old next_n: that counter is used up.
    "UPDATE counters SET drawn_n = CASE WHEN typeof(drawn_n) = 'real' THEN last ELSE drawn_n - 1 "
    "END;\n" PELLAR_FILL_ISSUED(
        "CASE WHEN column_name IN ('SN', 'CMEI', 'AppKey') THEN upper(trim(value, ' ' || char(9))) "
        "ELSE value END");

// Same conversion as SQLite without the float case. define_counter is dropped and created again
// because it takes a new p_field argument, so its grants are made again for the new signature. A
// new counter starts with drawn_n = first - 1, meaning nothing has been drawn yet. A counter still
// on field '' takes the given field, and its values are entered again under that field,
// normalised, before the '' entries are deleted. With first 1 and last 1 the sequence gets
// MINVALUE 0 and MAXVALUE 1. setval runs only when drawn >= first, so a counter with nothing drawn
// starts at p_first.
constexpr const char* kIssuedValuesPostgres = "UPDATE counters SET drawn_n = drawn_n - 1;\n" PELLAR_FILL_ISSUED(
    "CASE WHEN column_name IN ('SN', 'CMEI', 'AppKey') THEN upper(btrim(value, E' \\t')) "
    "ELSE value END")
    R"sql(
DROP FUNCTION define_counter(text, text, bigint, bigint);
CREATE FUNCTION define_counter(p_name text, p_format text, p_first bigint, p_last bigint, p_field text) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pellar, pg_temp AS $$
DECLARE
  known counters%ROWTYPE;
  sequence_name text := 'counter_' || md5(p_name);
  drawn bigint;
BEGIN
  INSERT INTO counters (name, format, first, last, drawn_n, field)
    VALUES (p_name, p_format, p_first, p_last, p_first - 1, p_field) ON CONFLICT (name) DO NOTHING;
  SELECT * INTO known FROM counters WHERE name = p_name FOR UPDATE;
  IF known.format <> p_format OR known.first <> p_first OR p_last < known.last THEN
    RETURN format('%s|%s|%s', known.format, known.first, known.last);
  END IF;
  UPDATE counters SET last = p_last WHERE name = p_name;
  -- A counter from before fields were known takes its field now; its values with it.
  IF known.field = '' AND p_field <> '' THEN
    UPDATE counters SET field = p_field WHERE name = p_name;
    INSERT INTO issued_values (field, value, kind, source, key)
      SELECT p_field, CASE WHEN p_field IN ('SN', 'CMEI', 'AppKey') THEN upper(btrim(value, E' \t')) ELSE value END,
             'counter', p_name, n FROM counter_values WHERE counter = p_name ON CONFLICT DO NOTHING;
    DELETE FROM issued_values WHERE field = '' AND kind = 'counter' AND source = p_name;
  END IF;
  IF to_regclass(sequence_name) IS NULL THEN
    -- Numbers already in the table (a counter carried over) are never drawn again.
    SELECT GREATEST(known.drawn_n, COALESCE(max(n), p_first - 1)) INTO drawn FROM counter_values
      WHERE counter = p_name;
    -- MINVALUE below the first number: a range of one value needs MINVALUE < MAXVALUE.
    EXECUTE format('CREATE SEQUENCE %I AS bigint MINVALUE %s START %s', sequence_name, p_first - 1, p_first);
    EXECUTE format('GRANT USAGE, SELECT ON SEQUENCE %I TO pellar_station', sequence_name);
    IF drawn >= p_first THEN
      PERFORM setval(sequence_name, LEAST(drawn, p_last), true);
    END IF;
  END IF;
  EXECUTE format('ALTER SEQUENCE %I MAXVALUE %s', sequence_name, p_last);
  RETURN '';
END $$;
REVOKE ALL ON FUNCTION define_counter(text, text, bigint, bigint, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION define_counter(text, text, bigint, bigint, text) TO pellar_station;
GRANT SELECT ON issued_values, value_collisions TO pellar_station;
GRANT INSERT ON issued_values TO pellar_station;
)sql";

#undef PELLAR_FILL_ISSUED

// Version 7: rows of a pool import stay out of sight past the published mark until the import is
// complete; the mark's row also says whose turn it is to import.
constexpr const char* kPoolPublish = R"sql(
CREATE TABLE pool_publish (
  through BIGINT NOT NULL,
  holder TEXT NOT NULL,
  until_ms BIGINT NOT NULL
);
INSERT INTO pool_publish (through, holder, until_ms) SELECT COALESCE(max(id), 0), '', 0 FROM pool_rows;
)sql";

// Stations may read the publish mark but not write it, so only the administrator's imports move
// it.
constexpr const char* kPoolPublishPostgres = "GRANT SELECT ON pool_publish TO pellar_station;";

// Version 9: why each unit did not pass, as a code. Rows from before get the code their messages
// say for certain (the update's steps have messages of their own), else "unknown".
constexpr const char* kFailureCodes = R"sql(
ALTER TABLE units ADD COLUMN code TEXT;
UPDATE units SET code = CASE
  WHEN result IN ('running', 'passed') THEN NULL
  WHEN result = 'interrupted' THEN 'interrupted'
  WHEN result = 'cancelled' AND record NOT LIKE '%"result":"held"%' THEN 'cancelled'
  WHEN result = 'cancelled' THEN 'unknown'
  WHEN record LIKE '%"the device was unplugged during the update"%' THEN 'unplugged'
  WHEN record LIKE '%"the host read data timeout, please ensure the devices is online ..."%' THEN 'no-answer'
  WHEN record LIKE '%"send the cmd of start update failed!"%' THEN 'ota-start-refused'
  WHEN record LIKE '%"send the filetype to devices failed!"%' THEN 'file-type-refused'
  WHEN record LIKE '%"send ota pack failed!"%' THEN 'data-refused'
  WHEN record LIKE '%"get the ota status failed!"%' THEN 'status-refused'
  WHEN record LIKE '%"读版本号失败!"%' THEN 'version-unreadable'
  ELSE 'unknown' END;
CREATE INDEX units_station_started ON units (station, started);
)sql";

// Version 10: every row is an attempt on one physical device. Rows from before: a row is its own
// device's first attempt, unless an earlier row had its SN.
constexpr const char* kAttempts = R"sql(
ALTER TABLE units ADD COLUMN device_unit TEXT;
ALTER TABLE units ADD COLUMN attempt INTEGER NOT NULL DEFAULT 1;
UPDATE units SET device_unit = id;
UPDATE units SET
  device_unit = (SELECT o.id FROM units o WHERE o.sn = units.sn ORDER BY o.started, o.id LIMIT 1),
  attempt = (SELECT count(*) FROM units o WHERE o.sn = units.sn AND
             (o.started < units.started OR (o.started = units.started AND o.id <= units.id)))
  WHERE sn <> '' AND (code IS NULL OR code <> 'identity-conflict');
CREATE INDEX units_device ON units (device_unit, attempt);
)sql";

// Version 11: a bound unit's identity is given again to one running unit at a time, whichever
// station it is on.
constexpr const char* kReworkGrants = R"sql(
CREATE TABLE rework_grants (
  bound_unit TEXT PRIMARY KEY,
  unit_id TEXT NOT NULL,
  run_id TEXT NOT NULL,
  port TEXT NOT NULL,
  granted TEXT NOT NULL
);
)sql";

// Stations may read, add and update rework grants, but they get no DELETE right on this table.
constexpr const char* kReworkGrantsPostgres = R"sql(
GRANT SELECT, INSERT, UPDATE ON rework_grants TO pellar_station;
)sql";

// Version 14: each unit's test step, and every figure it measured, for queries across units (the
// record keeps them too, whole).
constexpr const char* kUnitTests = R"sql(
CREATE TABLE unit_tests (
  unit_id TEXT PRIMARY KEY REFERENCES units (id),
  verdict TEXT NOT NULL CHECK (verdict IN ('passed', 'failed', 'error', 'timeout', 'stopped')),
  message TEXT NOT NULL DEFAULT '',
  problem TEXT NOT NULL DEFAULT '',
  script_sha256 TEXT NOT NULL,
  seconds DOUBLE PRECISION NOT NULL,
  stderr TEXT NOT NULL DEFAULT ''
);
CREATE TABLE unit_measurements (
  unit_id TEXT NOT NULL REFERENCES units (id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  value DOUBLE PRECISION NOT NULL,
  unit TEXT NOT NULL DEFAULT '',
  low DOUBLE PRECISION,
  high DOUBLE PRECISION,
  within INTEGER NOT NULL CHECK (within IN (0, 1)),
  PRIMARY KEY (unit_id, position)
);
CREATE INDEX unit_measurements_name ON unit_measurements (name);
)sql";
// Unlike units and runs, the station role may also delete rows from these two tables.
constexpr const char* kUnitTestsPostgres = R"sql(
GRANT SELECT, INSERT, DELETE ON unit_tests, unit_measurements TO pellar_station;
)sql";

// Version 15: each print of a good unit's label, the first and every reprint, with the document
// sent, so that a reprint prints the same label, and who asked for a reprint and why.
constexpr const char* kLabelPrints = R"sql(
CREATE TABLE label_prints (
  id TEXT PRIMARY KEY,
  unit_id TEXT NOT NULL REFERENCES units (id),
  kind TEXT NOT NULL CHECK (kind IN ('first', 'reprint')),
  printed_at TEXT NOT NULL,
  fate TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  job TEXT NOT NULL DEFAULT '',
  printer TEXT NOT NULL,
  copies INTEGER NOT NULL CHECK (copies >= 1),
  template_sha256 TEXT NOT NULL,
  document_base64 TEXT NOT NULL,
  os_user TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  CHECK (kind = 'first' OR (os_user <> '' AND reason <> ''))
);
CREATE INDEX label_prints_unit ON label_prints (unit_id, printed_at);
)sql";
// A station keeps its prints; a reprint (pellar-cli) is added, never rewritten.
constexpr const char* kLabelPrintsPostgres = R"sql(
GRANT SELECT, INSERT ON label_prints TO pellar_station;
)sql";

// Must stay in rising version order with no version used twice: LatestSchemaVersion takes the last
// entry, and MigrateSchema walks the list in order, skipping versions already applied. The fields
// are version, description, shared SQL, SQLite SQL and PostgreSQL SQL; both nullptr and "" mean
// there is nothing to run. On SQLite, steps 4 and 8 only raise the version number; on PostgreSQL,
// step 5 does.
const std::vector<SchemaStep> kSteps = {
    {1, "station runs and units", kRunsAndUnits, nullptr, kUnitsGuardPostgres},
    {2, "counters", kCounters, kCounterFateSqlite, kFateGuardPostgres},
    {3, "pools", kPools, kPoolFateSqlite, kPoolFatePostgres},
    {4, "the station role's rights", "", nullptr, kStationRightsPostgres},
    {5, "a station's outbox", "", kOutboxSqlite, nullptr},
    {6, "values unique per field", kIssuedValues, kIssuedValuesSqlite, kIssuedValuesPostgres},
    {7, "pool imports published at once", kPoolPublish, nullptr, kPoolPublishPostgres},
    {8, "a station's moves guarded", "", nullptr, kStationMoveGuardsPostgres},
    {9, "failure codes", kFailureCodes, nullptr, nullptr},
    {10, "attempts of one device", kAttempts, nullptr, nullptr},
    {11, "one rework at a time", kReworkGrants, nullptr, kReworkGrantsPostgres},
    {12, "releases", kReleasesShared, nullptr, kReleasesPostgres},
    {13, "a row a device for reports", UnitSummariesSql(), UnitSummariesSqliteSql(), UnitSummariesPostgresSql()},
    {14, "test steps and their measurements", kUnitTests, nullptr, kUnitTestsPostgres},
    {15, "label prints", kLabelPrints, nullptr, kLabelPrintsPostgres},
};

// Returns false with *error describing the failure when the step's SQL or its version update
// fails; error may be null.
bool ApplyStep(SqlDatabase& database, const SchemaStep& step, std::string* error) {
  // The step's SQL and the write of its version run in the same RunTransaction callback, so the
  // version is never written when any script of the step fails.
  SqlStatus status = RunTransaction(
      database,
      [&](std::string* problem) {
        // Any dialect other than SQLite takes the PostgreSQL SQL.
        const char* own = database.dialect() == SqlDialect::kSqlite ? step.sqlite_sql : step.postgres_sql;
        // The shared SQL runs first because the dialect's SQL builds on it: step 6's SQLite update
        // reads drawn_n, which the shared rename creates.
        for (const char* sql : {step.shared_sql, own}) {
          if (sql == nullptr || *sql == '\0') continue;
          // A whole script may hold many statements, so ExecuteScript is used here; the version
          // update below needs a bound parameter and uses Execute instead.
          SqlResult done = database.ExecuteScript(sql);
          // Stops at the first failing script; Failed puts the result's error into problem for
          // RunTransaction.
          if (!done.ok()) return Failed(done, problem);
        }
        // Writes the step's own version rather than adding one, so the stored value always names
        // the last step that succeeded. Step 1 creates the table holding 0, and this update sets
        // it to 1.
        SqlResult set = database.Execute("UPDATE schema_version SET version = ?", {std::int64_t{step.version}});
        return set.ok() ? SqlStatus::kOk : Failed(set, problem);
      },
      error);
  // Prefixes the failure with the step, for example "schema step 6 (values unique per field)
  // failed: " followed by the database's message.
  if (status != SqlStatus::kOk && error != nullptr)
    *error = "schema step " + std::to_string(step.version) + " (" + step.what + ") failed: " + *error;
  return status == SqlStatus::kOk;
}

}  // namespace

// Exposes the same ordered list that MigrateSchema walks.
const std::vector<SchemaStep>& SchemaSteps() { return kSteps; }

// Currently 15; this is correct only while kSteps stays sorted.
int LatestSchemaVersion() { return kSteps.back().version; }

// Returns 0 for a database that holds no schema_version table, and nullopt, with *error set when
// error is not null, when either query fails.
std::optional<int> SchemaVersion(SqlDatabase& database, std::string* error) {
  // On SQLite any object named schema_version counts; on PostgreSQL only a table in the pellar
  // schema counts.
  const char* exists =
      database.dialect() == SqlDialect::kSqlite
          ? "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'"
          : "SELECT count(*) FROM pg_tables WHERE schemaname = 'pellar' AND tablename = 'schema_version'";
  SqlResult table = database.Execute(exists, {});
  if (!table.ok()) {
    if (error != nullptr) *error = table.error;
    return std::nullopt;
  }
  // A missing table means the store was never initialised, so its version is 0; an empty count
  // result is treated the same way.
  if (FirstInteger(table).value_or(0) == 0) return 0;
  // Reads the table's row; an empty table is treated as version 0.
  SqlResult version = database.Execute("SELECT version FROM schema_version", {});
  if (!version.ok()) {
    if (error != nullptr) *error = version.error;
    return std::nullopt;
  }
  // The stored integer is narrowed to int; versions stay small.
  return static_cast<int>(FirstInteger(version).value_or(0));
}

// A negative target means the latest version. A target at or below the current version runs no
// step and still returns true, so the schema is never taken back to an older version.
bool MigrateSchema(SqlDatabase& database, std::string* error, int target) {
  if (target < 0) target = LatestSchemaVersion();
  // Returns false when the version cannot be read; SchemaVersion has already filled *error.
  std::optional<int> version = SchemaVersion(database, error);
  if (!version) return false;
  // A store written by a newer program is refused before any step runs.
  if (*version > LatestSchemaVersion()) {
    if (error != nullptr)
      *error = "its schema is version " + std::to_string(*version) + ", newer than this program's " +
               std::to_string(LatestSchemaVersion()) + ": update Pellar";
    return false;
  }
  for (const SchemaStep& step : kSteps) {
    // With a store at version 9 and the default target, steps 10 to 15 run in order; with target
    // 12, only steps 10, 11 and 12 run.
    if (step.version <= *version || step.version > target) continue;
    // Stops at the first failing step. Steps before it stay applied with their version written, so
    // a later call resumes from there.
    if (!ApplyStep(database, step, error)) return false;
  }
  return true;
}

// Stations never change a factory's schema: that is the administrator's `store init`.
bool CheckFactorySchema(SqlDatabase& database, std::string* error) {
  // Only reads the version; unlike MigrateSchema, it never runs a step.
  std::optional<int> version = SchemaVersion(database, error);
  if (!version) return false;
  // Describe names the store in each message and in the command the administrator is told to run.
  const std::string name = database.Describe();
  // Version 0 means the database holds no Pellar store at all.
  if (*version == 0) {
    *error = name + " holds no Pellar store yet: an administrator runs \"pellar-cli store init " + name + "\"";
    return false;
  }
  // An older store is refused rather than upgraded: only the administrator's store init migrates a
  // factory's store.
  if (*version < LatestSchemaVersion()) {
    *error = name + " holds a store of schema version " + std::to_string(*version) + "; this program needs " +
             std::to_string(LatestSchemaVersion()) + ": an administrator runs \"pellar-cli store init " + name + "\"";
    return false;
  }
  // A newer store is refused as well, so a station never runs against a schema it does not know.
  if (*version > LatestSchemaVersion()) {
    *error = name + " holds a store of schema version " + std::to_string(*version) + ", newer than this program's " +
             std::to_string(LatestSchemaVersion()) + ": update Pellar";
    return false;
  }
  // Only an exact match with LatestSchemaVersion reaches this point.
  return true;
}

}  // namespace pellar
