/*
 * Implements Store on PostgreSQL through libpq. Each public method borrows a connection from pool_
 * through with(), runs parameterised statements and turns the rows into Store types; a throw marks
 * that connection broken so the pool opens a fresh one later. Writes spanning several statements
 * run in one transaction, and pushes and restores take the account's row lock first so version
 * numbers are assigned one at a time. The constructor opens a connection and creates the tables,
 * so a bad URL or missing rights fail there.
 */
#include "store/pg_store.h"

#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <vector>

namespace orvalen::sync::store {
namespace {

// Creating the tables is serialised by an advisory lock, so several
// processes starting at once do not race on the catalog.
constexpr const char* kSchema = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(7346120551);
CREATE TABLE IF NOT EXISTS users(
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  last_used BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS versions(
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  number BIGINT NOT NULL,
  created_at BIGINT NOT NULL,
  body BYTEA NOT NULL,
  PRIMARY KEY(user_id, number));
COMMIT;
)sql";

// A query parameter: text, or raw bytes sent in binary format.
struct Param {
  std::string text;
  // Set only by binary(); it points at the caller's string, which must outlive the query that uses
  // this Param.
  const std::string* bytes = nullptr;
  Param(std::int64_t v) : text(std::to_string(v)) {}
  // Both integer widths become decimal text, so numbers of either type can be passed.
  Param(int v) : text(std::to_string(v)) {}
  Param(const std::string& v) : text(v) {}
  static Param binary(const std::string& v) {
    // text stays empty; query() sends the bytes with an explicit length and format 1, so bodies
    // may hold NUL bytes.
    Param p(std::string{});
    p.bytes = &v;
    return p;
  }
};

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::int64_t to_int64(const char* text) {
  std::int64_t value = 0;
  // Unparsable or empty text leaves 0, which affected() relies on when PQcmdTuples returns an
  // empty string.
  std::from_chars(text, text + std::char_traits<char>::length(text), value);
  return value;
}

// Server notices, such as those CREATE ... IF NOT EXISTS emits for existing objects, are dropped
// instead of printed.
void ignore_notice(void*, const char*) {}

}  // namespace

class PgStore::Connection {
 public:
  explicit Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    // PQconnectdb can return a connection in a failed state; its error text is copied before
    // PQfinish frees it.
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
      std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      throw StoreError("postgresql: cannot connect: " + message);
    }
    PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const char* sql) { check(Result(PQexec(conn_, sql), PQclear)); }
  // Errors from ROLLBACK are ignored, since it runs while another exception is already
  // propagating.
  void rollback() { PQclear(PQexec(conn_, "ROLLBACK")); }

  // Runs one parameterised statement; `binary_result` asks for raw column bytes.
  Result query(const char* sql, const std::vector<Param>& params, bool binary_result = false) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
      if (p.bytes) {
        values.push_back(p.bytes->data());
        lengths.push_back(static_cast<int>(p.bytes->size()));
        formats.push_back(1);
      } else {
        values.push_back(p.text.c_str());
        // libpq ignores lengths for text parameters, which are read up to their NUL.
        lengths.push_back(0);
        formats.push_back(0);
      }
    }
    // Parameter types are left to the server; binary_result returns every column as raw bytes,
    // which callers read with bytes_of.
    return check(Result(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                     lengths.data(), formats.data(), binary_result ? 1 : 0),
                        PQclear));
  }

  template <class Work>
  auto transaction(Work&& work) {
    return in_transaction(*this, "BEGIN", std::forward<Work>(work));
  }

 private:
  Result check(Result result) {
    // A null result, which libpq gives when out of memory, counts as a fatal error; any status
    // other than command or rows OK throws.
    auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError(std::string("postgresql: ") + PQerrorMessage(conn_));
    return result;
  }

  PGconn* conn_;
};

namespace {

template <class Work>
auto with(ConnectionPool<PgStore::Connection>& pool, Work&& work) {
  return with_connection(pool, std::forward<Work>(work));
}

std::int64_t affected(const Result& r) { return to_int64(PQcmdTuples(r.get())); }

std::string bytes_of(const Result& r, int row, int col) {
  return std::string(PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
}

std::int64_t add_version(PgStore::Connection& c, std::int64_t user_id, const std::string& body, std::int64_t now,
                         int keep) {
  // The account's row lock orders concurrent pushes from any process.
  c.query("SELECT 1 FROM users WHERE id = $1 FOR UPDATE", {user_id});
  // Computed after the row lock, so two concurrent pushes for one account cannot both read the
  // same maximum.
  auto r = c.query("SELECT COALESCE(MAX(number), 0) + 1 FROM versions WHERE user_id = $1", {user_id});
  const std::int64_t number = to_int64(PQgetvalue(r.get(), 0, 0));
  c.query("INSERT INTO versions(user_id, number, created_at, body) VALUES ($1, $2, $3, $4)",
          {user_id, number, now, Param::binary(body)});
  // Trims to the newest keep numbers: with number 5 and keep 3 it deletes 1 and 2, leaving 3, 4,
  // 5.
  c.query("DELETE FROM versions WHERE user_id = $1 AND number <= $2", {user_id, number - keep});
  return number;
}

}  // namespace

PgStore::PgStore(std::string conninfo, std::size_t connections)
    : conninfo_(std::move(conninfo)),
      pool_([this] { return std::make_unique<Connection>(conninfo_); }, connections) {
  // kSchema carries its own BEGIN and COMMIT, so a failure part way is rolled back here before the
  // connection is dropped.
  with(pool_, [](Connection& c) {
    try {
      c.exec(kSchema);
    } catch (...) {
      c.rollback();
      throw;
    }
    return 0;
  });
}

PgStore::~PgStore() = default;

bool PgStore::add_user(const std::string& name, const std::string& password_hash, std::int64_t now) {
  return with(pool_, [&](Connection& c) {
    // ON CONFLICT makes an existing name insert nothing, so one affected row means the account was
    // added.
    return affected(c.query("INSERT INTO users(name, password_hash, created_at) VALUES ($1, $2, $3) "
                            "ON CONFLICT (name) DO NOTHING",
                            {name, password_hash, now})) == 1;
  });
}

std::optional<User> PgStore::find_user(const std::string& name) {
  return with(pool_, [&](Connection& c) -> std::optional<User> {
    auto r = c.query("SELECT id, password_hash FROM users WHERE name = $1", {name});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    // Column 0 is the id and column 1 the stored hash; the name is the one looked up.
    return User{to_int64(PQgetvalue(r.get(), 0, 0)), name, PQgetvalue(r.get(), 0, 1)};
  });
}

bool PgStore::set_password(const std::string& name, const std::string& password_hash) {
  return with(pool_, [&](Connection& c) {
    return c.transaction([&] {
      // RETURNING id gives the account whose sessions are cleared; both statements commit together
      // or not at all.
      auto r = c.query("UPDATE users SET password_hash = $2 WHERE name = $1 RETURNING id", {name, password_hash});
      if (PQntuples(r.get()) != 1) return false;
      c.query("DELETE FROM sessions WHERE user_id = $1", {to_int64(PQgetvalue(r.get(), 0, 0))});
      return true;
    });
  });
}

bool PgStore::remove_user(const std::string& name) {
  return with(pool_, [&](Connection& c) {
    // The schema's ON DELETE CASCADE removes the account's sessions and versions with it.
    return affected(c.query("DELETE FROM users WHERE name = $1", {name})) == 1;
  });
}

std::vector<std::string> PgStore::list_users() {
  return with(pool_, [&](Connection& c) {
    auto r = c.query("SELECT name FROM users ORDER BY name", {});
    std::vector<std::string> names;
    for (int i = 0; i < PQntuples(r.get()); ++i) names.emplace_back(PQgetvalue(r.get(), i, 0));
    return names;
  });
}

void PgStore::create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now) {
  with(pool_, [&](Connection& c) {
    // created_at and last_used both start at now, since $3 is used twice.
    c.query("INSERT INTO sessions(token_hash, user_id, created_at, last_used) VALUES ($1, $2, $3, $3)",
            {token_hash, user_id, now});
    return 0;
  });
}

std::optional<SessionUser> PgStore::find_session(const std::string& token_hash, std::int64_t not_before) {
  return with(pool_, [&](Connection& c) -> std::optional<SessionUser> {
    auto r = c.query(
        "SELECT s.user_id, u.name, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = $1 AND s.last_used >= $2",
        {token_hash, not_before});
    // The JOIN drops sessions whose account no longer exists; not_before excludes idle ones.
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return SessionUser{to_int64(PQgetvalue(r.get(), 0, 0)), PQgetvalue(r.get(), 0, 1),
                       to_int64(PQgetvalue(r.get(), 0, 2))};
  });
}

void PgStore::touch_session(const std::string& token_hash, std::int64_t now) {
  with(pool_, [&](Connection& c) {
    // The last_used < $2 condition keeps the timestamp from moving backwards.
    c.query("UPDATE sessions SET last_used = $2 WHERE token_hash = $1 AND last_used < $2", {token_hash, now});
    return 0;
  });
}

void PgStore::delete_session(const std::string& token_hash) {
  with(pool_, [&](Connection& c) {
    c.query("DELETE FROM sessions WHERE token_hash = $1", {token_hash});
    return 0;
  });
}

std::int64_t PgStore::delete_sessions_before(std::int64_t not_before) {
  // Returns the number of rows removed, read from the command tag.
  return with(pool_, [&](Connection& c) { return affected(c.query("DELETE FROM sessions WHERE last_used < $1", {not_before})); });
}

std::int64_t PgStore::push(std::int64_t user_id, const std::string& body, std::int64_t now, int keep) {
  return with(pool_, [&](Connection& c) { return c.transaction([&] { return add_version(c, user_id, body, now, keep); }); });
}

std::optional<std::string> PgStore::latest(std::int64_t user_id) {
  return with(pool_, [&](Connection& c) -> std::optional<std::string> {
    // Asked in binary so the BYTEA arrives as raw bytes rather than escaped text.
    auto r = c.query("SELECT body FROM versions WHERE user_id = $1 ORDER BY number DESC LIMIT 1", {user_id}, true);
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return bytes_of(r, 0, 0);
  });
}

std::vector<VersionInfo> PgStore::versions(std::int64_t user_id) {
  return with(pool_, [&](Connection& c) {
    // octet_length gives the body size in bytes without fetching the body.
    auto r = c.query(
        "SELECT number, created_at, octet_length(body) FROM versions WHERE user_id = $1 ORDER BY number DESC",
        {user_id});
    std::vector<VersionInfo> out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      out.push_back(VersionInfo{to_int64(PQgetvalue(r.get(), i, 0)), to_int64(PQgetvalue(r.get(), i, 1)),
                                to_int64(PQgetvalue(r.get(), i, 2))});
    return out;
  });
}

std::optional<std::int64_t> PgStore::restore(std::int64_t user_id, std::int64_t number, std::int64_t now, int keep) {
  return with(pool_, [&](Connection& c) {
    return c.transaction([&]() -> std::optional<std::int64_t> {
      // Reading the body and writing its copy share one transaction; a number already trimmed
      // gives nullopt and nothing is written.
      auto r = c.query("SELECT body FROM versions WHERE user_id = $1 AND number = $2", {user_id, number}, true);
      if (PQntuples(r.get()) == 0) return std::nullopt;
      return add_version(c, user_id, bytes_of(r, 0, 0), now, keep);
    });
  });
}

// Checks that every version belongs to an account and every body is readable
// in full; the engine checks its own pages (pg_amcheck runs beside it in tests).
std::string PgStore::integrity_check() {
  return with(pool_, [&](Connection& c) -> std::string {
    // One row with two counts: versions whose user_id matches no account, and versions whose
    // md5(body) is NULL.
    auto r = c.query(
        "SELECT (SELECT count(*) FROM versions v WHERE NOT EXISTS (SELECT 1 FROM users u WHERE u.id = v.user_id)), "
        "(SELECT count(*) FROM versions WHERE md5(body) IS NULL)",
        {});
    // Counts come back as text, so zero is compared as the string "0".
    if (std::string(PQgetvalue(r.get(), 0, 0)) != "0") return "versions without an account";
    if (std::string(PQgetvalue(r.get(), 0, 1)) != "0") return "unreadable version bodies";
    return "ok";
  });
}

}  // namespace orvalen::sync::store
