/*
 * Implements the store's database calls on PostgreSQL through libpq, with a connection that is
 * opened when needed and dropped when it fails. Execute and ExecuteScript first call Connect,
 * which keeps a healthy connection or opens a new one with defaults for timeouts and keepalives
 * and then sets the session's schema and timeouts. Run sends a query asynchronously, waits no
 * longer than deadline_ms_, and gathers every result into an SqlResult, turning SQLSTATE codes
 * into the store's statuses. Placeholders written as ? become $1, $2 and so on, and parameters
 * travel as text. Begin names the station, host and run in settings local to the transaction.
 */
#include "store/postgres_database.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstring>

namespace pellar {
namespace {

// Used unless the connection string says otherwise: connecting gives up after a few seconds, a
// dead peer is noticed by TCP within seconds, and the server names us in pg_stat_activity.
constexpr const char* kDefaultKeys[] = {"connect_timeout",     "tcp_user_timeout", "keepalives_idle",
                                        "keepalives_interval", "keepalives_count", "application_name"};
// Paired with kDefaultKeys by position.
constexpr const char* kDefaultValues[] = {"4", "5000", "5", "2", "2", "pellar"};
// Sent as one multi-statement script on each new connection: unqualified names resolve in the
// pellar schema, and statements, lock waits and idle transactions are cut off after 8, 5 and 60
// seconds.
constexpr const char* kSessionSettings =
    "SET search_path = pellar; SET statement_timeout = '8s'; SET lock_timeout = '5s'; "
    "SET idle_in_transaction_session_timeout = '60s'";

bool IsConnectionLost(const std::string& sqlstate) {
  // Class 08 is a connection exception; 57P01 to 57P03 mean the server is shutting down, has
  // crashed, or is not yet accepting connections.
  return sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03";
}

SqlStatus StatusOf(const std::string& sqlstate) {
  if (IsConnectionLost(sqlstate)) return SqlStatus::kUnavailable;
  // A serialization failure or a deadlock may succeed on another try; a class 23 integrity
  // violation, such as a duplicate key, is a conflict.
  if (sqlstate == "40001" || sqlstate == "40P01") return SqlStatus::kRetry;
  if (sqlstate.rfind("23", 0) == 0) return SqlStatus::kConflict;
  return SqlStatus::kError;
}

// libpq's message on one line: its hints follow on lines of their own.
std::string TrimmedMessage(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Each newline and the whitespace after it become "; ", so "ERROR: x\nHINT: y\n" ends as "ERROR:
  // x; HINT: y".
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    std::size_t end = text.find_first_not_of("\n\t ", at);
    text.replace(at, end - at, "; ");
  }
  return text;
}

void ReadRows(PGresult* answer, SqlResult* result) {
  const int rows = PQntuples(answer);
  const int columns = PQnfields(answer);
  for (int row = 0; row < rows; ++row) {
    SqlRow values;
    values.reserve(columns);
    for (int column = 0; column < columns; ++column) {
      // NULL becomes nullopt; any other value is copied from libpq's text form by its length.
      if (PQgetisnull(answer, row, column) != 0) values.emplace_back(std::nullopt);
      else values.emplace_back(std::string(PQgetvalue(answer, row, column), PQgetlength(answer, row, column)));
    }
    result->rows.push_back(std::move(values));
  }
  const char* changed = PQcmdTuples(answer);
  // PQcmdTuples is empty for commands that report no count, and then changes stays as it was; with
  // several results, the last count wins.
  if (changed != nullptr && *changed != '\0') result->changes = std::strtoll(changed, nullptr, 10);
}

}  // namespace

bool IsPostgresLocation(const std::string& location) {
  // A URI counts by its scheme, and a key=value string counts if it has no slash or if it names
  // dbname or host: "host=db dbname=pellar" counts, "/var/lib/store.db" does not.
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0 ||
         (location.find('=') != std::string::npos && location.find('/') == std::string::npos) ||
         location.find("dbname=") != std::string::npos || location.find("host=") != std::string::npos;
}

std::string DescribePostgresLocation(const std::string& location) {
  char* problem = nullptr;
  PQconninfoOption* options = PQconninfoParse(location.c_str(), &problem);
  PQfreemem(problem);  // it may quote the text, password and all
  if (options == nullptr) return "";
  std::string user, host, port, dbname;
  // When both host and hostaddr are set, host wins whichever comes first in the list.
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    const std::string keyword = option->keyword;
    if (keyword == "user") user = option->val;
    else if (keyword == "host" || (keyword == "hostaddr" && host.empty())) host = option->val;
    else if (keyword == "port") port = option->val;
    else if (keyword == "dbname") dbname = option->val;
  }
  PQconninfoFree(options);
  // The password and other options are left out, so the result can appear in messages.
  std::string text = "postgresql://" + (user.empty() ? "" : user + "@");
  if (host.find('/') != std::string::npos) return text + "/" + dbname + "?host=" + host;
  return text + host + (port.empty() ? "" : ":" + port) + "/" + dbname;
}

// Each ? outside single quotes becomes the next $n: "a = ? AND b = '?' AND c = ?" gives "a = $1
// AND b = '?' AND c = $2"; a doubled quote toggles twice and keeps the state.
std::string NumberedPlaceholders(const std::string& sql) {
  std::string numbered;
  numbered.reserve(sql.size() + 16);
  bool quoted = false;
  int number = 0;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) numbered += "$" + std::to_string(++number);
    else numbered += c;
  }
  return numbered;
}

std::unique_ptr<PostgresDatabase> PostgresDatabase::Open(const std::string& location, std::string* error) {
  std::string description = DescribePostgresLocation(location);
  // An empty description means libpq could not parse the string.
  if (description.empty()) {
    if (error != nullptr) *error = "not a PostgreSQL connection string libpq understands";
    return nullptr;
  }
  std::unique_ptr<PostgresDatabase> database(new PostgresDatabase(location, description));
  // A failed first connection does not fail Open: the object is returned anyway, and each Execute
  // tries to connect again.
  database->Connect(nullptr);
  return database;
}

PostgresDatabase::~PostgresDatabase() { Disconnect(); }

bool PostgresDatabase::connected() const { return connection_ != nullptr && PQstatus(connection_) == CONNECTION_OK; }

void PostgresDatabase::Disconnect() {
  if (connection_ != nullptr) PQfinish(connection_);
  connection_ = nullptr;
}

bool PostgresDatabase::Connect(std::string* error) {
  if (connected()) return true;
  // Frees a connection that exists but has gone bad before opening a new one.
  Disconnect();
  constexpr std::size_t kDefaults = std::size(kDefaultKeys);
  const char* keys[kDefaults + 2];
  const char* values[kDefaults + 2];
  for (std::size_t i = 0; i < kDefaults; ++i) {
    keys[i] = kDefaultKeys[i];
    values[i] = kDefaultValues[i];
  }
  // Last, so that what the connection string says wins over the defaults.
  keys[kDefaults] = "dbname";
  values[kDefaults] = location_.c_str();
  keys[kDefaults + 1] = nullptr;
  values[kDefaults + 1] = nullptr;
  // expand_dbname is 1, so libpq reads the location given as dbname as a full connection string.
  connection_ = PQconnectdbParams(keys, values, 1);
  if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
    if (error != nullptr)
      *error = TrimmedMessage(connection_ != nullptr ? PQerrorMessage(connection_) : "out of memory");
    Disconnect();
    return false;
  }
  // The server's notices ("schema exists, skipping") are no news to an operator.
  PQsetNoticeProcessor(
      connection_, [](void*, const char*) {}, nullptr);
  // A session whose settings fail is dropped rather than used without its timeouts.
  SqlResult set = Run(kSessionSettings, nullptr);
  if (!set.ok()) {
    if (error != nullptr) *error = set.error;
    Disconnect();
    return false;
  }
  return true;
}

bool PostgresDatabase::AwaitResult(SqlResult* result) {
  // deadline_ms_ bounds the whole wait, not each poll.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms_);
  while (PQisBusy(connection_) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    pollfd socket{PQsocket(connection_), POLLIN, 0};
    // poll returns 0 when the time runs out with nothing to read; -1 falls through to
    // PQconsumeInput.
    if (left.count() <= 0 || poll(&socket, 1, static_cast<int>(left.count())) == 0) {
      result->status = SqlStatus::kUnavailable;
      result->error = description_ + " did not answer in time";
      return false;
    }
    // A failed read ends the wait, and Run's PQstatus check afterwards reports the lost
    // connection.
    if (PQconsumeInput(connection_) == 0) break;
  }
  return true;
}

SqlResult PostgresDatabase::Run(const std::string& sql, const std::vector<SqlValue>* parameters) {
  SqlResult result;
  int sent = 0;
  // Without parameters the query goes through PQsendQuery, which accepts several statements in one
  // string, as the session settings need.
  if (parameters == nullptr) {
    sent = PQsendQuery(connection_, sql.c_str());
  } else {
    std::vector<std::string> texts(parameters->size());
    std::vector<const char*> pointers(parameters->size(), nullptr);
    for (std::size_t i = 0; i < parameters->size(); ++i) {
      const SqlValue& value = (*parameters)[i];
      // A std::monostate stays a null pointer, which libpq sends as SQL NULL.
      if (std::holds_alternative<std::monostate>(value)) continue;
      texts[i] = std::holds_alternative<std::int64_t>(value) ? std::to_string(std::get<std::int64_t>(value))
                                                             : std::get<std::string>(value);
      pointers[i] = texts[i].c_str();
    }
    // Parameter types are left for the server to infer; every value goes as text, and results come
    // back as text.
    sent = PQsendQueryParams(connection_, NumberedPlaceholders(sql).c_str(), static_cast<int>(pointers.size()), nullptr,
                             pointers.data(), nullptr, nullptr, 0);
  }
  if (sent == 0 || !AwaitResult(&result)) {
    if (result.error.empty())
      result = {SqlStatus::kUnavailable, {}, 0, TrimmedMessage(PQerrorMessage(connection_)), ""};
    // A query that was not sent or not answered leaves the connection in an unknown state, so it
    // is dropped and the next call reconnects.
    Disconnect();
    return result;
  }
  // Every result is drained before the next query; only the first error is kept, and rows from
  // successful results still accumulate.
  while (PGresult* answer = PQgetResult(connection_)) {
    const ExecStatusType status = PQresultStatus(answer);
    if (status == PGRES_FATAL_ERROR && result.ok()) {
      const char* code = PQresultErrorField(answer, PG_DIAG_SQLSTATE);
      // An error that carries no SQLSTATE is treated as 08000, a lost connection.
      result.sqlstate = code != nullptr ? code : "08000";
      result.status = StatusOf(result.sqlstate);
      result.error = TrimmedMessage(PQresultErrorMessage(answer));
    } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      ReadRows(answer, &result);
    }
    PQclear(answer);
  }
  // A broken connection after the results overrides whatever they said, and the connection is
  // dropped so the next call reconnects.
  if (PQstatus(connection_) != CONNECTION_OK) {
    if (result.ok()) result = {SqlStatus::kUnavailable, {}, 0, "the connection to " + description_ + " was lost", ""};
    result.status = SqlStatus::kUnavailable;
    Disconnect();
  }
  return result;
}

SqlResult PostgresDatabase::Execute(const std::string& sql, const std::vector<SqlValue>& parameters) {
  std::string error;
  if (!Connect(&error)) return {SqlStatus::kUnavailable, {}, 0, error, ""};
  return Run(sql, &parameters);
}

SqlResult PostgresDatabase::ExecuteScript(const std::string& sql) {
  std::string error;
  if (!Connect(&error)) return {SqlStatus::kUnavailable, {}, 0, error, ""};
  return Run(sql, nullptr);
}

SqlResult PostgresDatabase::Begin() {
  SqlResult begun = ExecuteScript("BEGIN");
  // With no station to name, the result of BEGIN is all there is.
  if (!begun.ok() || acting_for_.empty()) return begun;
  // Local to the transaction, so a reconnected session names itself again at its next one.
  SqlResult named = Execute(
      "SELECT set_config('pellar.station', ?, true), set_config('pellar.host', ?, true), "
      "set_config('pellar.run', ?, true)",
      acting_for_);
  if (named.ok()) return begun;
  // A failed naming rolls back the new transaction, so the caller is not left inside one it was
  // told had failed.
  Rollback();
  return named;
}

void PostgresDatabase::ActFor(const std::string& station, const std::string& host, const std::string& run_id) {
  acting_for_ = {station, host, run_id};
}

void PostgresDatabase::Rollback() {
  // ROLLBACK is sent only while a transaction is open; otherwise no query is made.
  if (connected() && PQtransactionStatus(connection_) != PQTRANS_IDLE) Run("ROLLBACK", nullptr);
}

std::optional<std::int64_t> PostgresDatabase::NowMilliseconds(std::string* error) {
  // clock_timestamp() gives the time of the call, not the transaction's start as now() would, so a
  // lease taken late in a transaction is timed from the moment it is taken.
  SqlResult now = Execute("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint", {});
  if (!now.ok()) {
    if (error != nullptr) *error = now.error;
    return std::nullopt;
  }
  return FirstInteger(now);
}

}  // namespace pellar
