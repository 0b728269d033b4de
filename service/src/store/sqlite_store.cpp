#include "store/sqlite_store.h"

#include <sqlite3.h>

#include <map>

namespace orvalen::sync::store {
namespace {

// Applied on every start, and IF NOT EXISTS makes a second run on an existing file do nothing.
// Deleting a user removes its sessions and versions through ON DELETE CASCADE, which acts only
// while foreign_keys is on for the connection. versions is keyed by (user_id, number), so a number
// is unique per user only.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  last_used INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS versions(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  number INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  body BLOB NOT NULL,
  PRIMARY KEY(user_id, number));
)sql";

// Marks a string to be bound as a BLOB rather than TEXT by selecting the matching bind overload.
// It holds only a reference, so the string must outlive the statement's run.
struct Blob {
  const std::string& bytes;
};

}  // namespace

// One open database with its prepared statements.
class SqliteStore::Connection {
 public:
  explicit Connection(const std::string& path) {
    // NOMUTEX turns off SQLite's own locking of this handle, so one Connection must never be used
    // by two threads at the same time.
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open can still hand back a handle. Its message is more specific than the generic
      // text for the code, and the handle must be closed either way.
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to 10 s for another connection's lock before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
    // Every confirmed push must survive a crash or a power cut: the WAL is
    // synced at each commit.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
         "PRAGMA journal_size_limit=67108864;");
  }
  ~Connection() {
    // Every cached statement is finalized before the handle is closed, since sqlite3_close will
    // not close a handle that still has live statements.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw StoreError("sqlite: " + message);
    }
  }

  // A reset statement with the arguments bound in order.
  template <class... Args>
  sqlite3_stmt* prepare(const char* sql, const Args&... args) {
    // The map entry is created as nullptr on first use. If preparing fails it stays nullptr, and
    // the next call tries again.
    sqlite3_stmt*& stmt = statements_[sql];
    if (stmt == nullptr && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      fail();
    // Reset first, since an earlier caller may have left this shared statement mid-run. Clearing
    // bindings sets any parameter that is not passed below to NULL.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The comma fold binds left to right, so prepare(sql, name, hash, now) sets ?1 = name, ?2 =
    // hash and ?3 = now.
    int index = 0;
    (bind(stmt, ++index, args), ...);
    return stmt;
  }

  // Steps once: true for a row, false when done.
  bool step(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code is an error. The statement is reset so it is not left half-run in the cache,
    // then a StoreError is thrown.
    sqlite3_reset(stmt);
    fail();
  }

  // Steps through every row and discards it, then resets so the statement holds no read
  // transaction open between calls.
  template <class... Args>
  void run(const char* sql, const Args&... args) {
    sqlite3_stmt* stmt = prepare(sql, args...);
    while (step(stmt)) {
    }
    sqlite3_reset(stmt);
  }

  // Rows changed directly by the last INSERT, UPDATE or DELETE on this handle. Callers read it
  // right after run, before any other write.
  int changes() const { return sqlite3_changes(db_); }

  [[noreturn]] void fail() { throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_)); }

  void rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  template <class Work>
  auto transaction(Work&& work) {
    // BEGIN IMMEDIATE takes the write lock at the start. A second writer therefore waits through
    // the busy timeout instead of failing later when its read has to become a write.
    return in_transaction(*this, "BEGIN IMMEDIATE", std::forward<Work>(work));
  }

 private:
  void bind(sqlite3_stmt* stmt, int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) fail();
  }
  void bind(sqlite3_stmt* stmt, int index, int value) { bind(stmt, index, static_cast<std::int64_t>(value)); }
  void bind(sqlite3_stmt* stmt, int index, const std::string& value) {
    // SQLITE_STATIC makes SQLite read the caller's bytes in place, so the string must stay alive
    // and unchanged while the statement is stepped.
    if (sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK)
      fail();
  }
  void bind(sqlite3_stmt* stmt, int index, const Blob& value) {
    if (sqlite3_bind_blob64(stmt, index, value.bytes.data(), value.bytes.size(), SQLITE_STATIC) != SQLITE_OK)
      fail();
  }

  sqlite3* db_ = nullptr;
  // Keyed by the address of the SQL literal, not its text. Each call site maps to one prepared
  // statement that is reused on every later call.
  std::map<const char*, sqlite3_stmt*> statements_;
};

namespace {

// Copies exactly column_bytes bytes, so embedded NUL bytes survive. A NULL column gives an empty
// string.
std::string column_text(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
}

// A zero-length blob also comes back as a null pointer, so both it and NULL give an empty string.
std::string column_blob(sqlite3_stmt* stmt, int col) {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, col));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
}

template <class Work>
auto with(ConnectionPool<SqliteStore::Connection>& pool, Work&& work) {
  return with_connection(pool, std::forward<Work>(work));
}

// Must run inside a transaction, as push and restore do, so that no other writer takes the same
// number between the SELECT and the INSERT. The next number is one past the user's highest, or 1
// when there is none. Everything at or below number - keep is then deleted. With keep = 3 and
// existing versions 4, 5 and 6, the new version is 7 and 4 is deleted, leaving 5, 6 and 7. Pruning
// only removes lower numbers, so a user's numbers keep rising.
std::int64_t add_version(SqliteStore::Connection& c, std::int64_t user_id, const std::string& body,
                         std::int64_t now, int keep) {
  auto* stmt = c.prepare("SELECT COALESCE(MAX(number), 0) + 1 FROM versions WHERE user_id = ?1", user_id);
  // An aggregate always yields one row, so the result of step is not checked.
  c.step(stmt);
  const std::int64_t number = sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);
  c.run("INSERT INTO versions(user_id, number, created_at, body) VALUES (?1, ?2, ?3, ?4)", user_id, number, now,
        Blob{body});
  c.run("DELETE FROM versions WHERE user_id = ?1 AND number <= ?2", user_id, number - keep);
  return number;
}

}  // namespace

// The pool's factory reads path_, which is already set because path_ is declared before pool_. The
// schema is created through one connection, and the others see it because they share the file.
SqliteStore::SqliteStore(std::string path, std::size_t connections)
    : path_(std::move(path)),
      pool_([this] { return std::make_unique<Connection>(path_); }, connections) {
  with(pool_, [](Connection& c) {
    c.exec(kSchema);
    return 0;
  });
}

SqliteStore::~SqliteStore() = default;

bool SqliteStore::add_user(const std::string& name, const std::string& password_hash, std::int64_t now) {
  return with(pool_, [&](Connection& c) {
    c.run("INSERT INTO users(name, password_hash, created_at) VALUES (?1, ?2, ?3) ON CONFLICT(name) DO NOTHING",
          name, password_hash, now);
    // ON CONFLICT DO NOTHING leaves changes() at 0 for a taken name, so that case returns false
    // rather than throwing. Any other failure still throws.
    return c.changes() == 1;
  });
}

std::optional<User> SqliteStore::find_user(const std::string& name) {
  return with(pool_, [&](Connection& c) -> std::optional<User> {
    auto* stmt = c.prepare("SELECT id, password_hash FROM users WHERE name = ?1", name);
    std::optional<User> user;
    // The returned name is the argument rather than a column, because the WHERE clause matched it
    // with =.
    if (c.step(stmt)) user = User{sqlite3_column_int64(stmt, 0), name, column_text(stmt, 1)};
    sqlite3_reset(stmt);
    return user;
  });
}

bool SqliteStore::set_password(const std::string& name, const std::string& password_hash) {
  return with(pool_, [&](Connection& c) {
    // The password update and the session removal commit together, so no old session outlives the
    // change.
    return c.transaction([&] {
      c.run("UPDATE users SET password_hash = ?2 WHERE name = ?1", name, password_hash);
      // An unknown name updates nothing and removes no sessions.
      if (c.changes() != 1) return false;
      c.run("DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE name = ?1)", name);
      return true;
    });
  });
}

bool SqliteStore::remove_user(const std::string& name) {
  return with(pool_, [&](Connection& c) {
    return c.transaction([&] {
      // Cascades to sessions and versions.
      c.run("DELETE FROM users WHERE name = ?1", name);
      // Returns 1 when the user existed. changes() does not count the rows removed by the cascade.
      return c.changes() == 1;
    });
  });
}

std::vector<std::string> SqliteStore::list_users() {
  return with(pool_, [&](Connection& c) {
    std::vector<std::string> names;
    // Sorted in byte order of the names, which is SQLite's default collation.
    auto* stmt = c.prepare("SELECT name FROM users ORDER BY name");
    while (c.step(stmt)) names.push_back(column_text(stmt, 0));
    sqlite3_reset(stmt);
    return names;
  });
}

void SqliteStore::create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now) {
  with(pool_, [&](Connection& c) {
    // ?3 is bound once and fills both created_at and last_used. A duplicate token_hash breaks the
    // primary key and throws.
    c.run("INSERT INTO sessions(token_hash, user_id, created_at, last_used) VALUES (?1, ?2, ?3, ?3)", token_hash,
          user_id, now);
    return 0;
  });
}

std::optional<SessionUser> SqliteStore::find_session(const std::string& token_hash, std::int64_t not_before) {
  return with(pool_, [&](Connection& c) -> std::optional<SessionUser> {
    // The join drops sessions whose user is gone. The last_used filter hides idle sessions without
    // deleting them: with not_before = now - 30 days, a session last used 31 days ago is not
    // found.
    auto* stmt = c.prepare(
        "SELECT s.user_id, u.name, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = ?1 AND s.last_used >= ?2",
        token_hash, not_before);
    std::optional<SessionUser> found;
    // last_used is read before any touch, so the caller sees the previous use.
    if (c.step(stmt)) found = SessionUser{sqlite3_column_int64(stmt, 0), column_text(stmt, 1), sqlite3_column_int64(stmt, 2)};
    sqlite3_reset(stmt);
    return found;
  });
}

void SqliteStore::touch_session(const std::string& token_hash, std::int64_t now) {
  with(pool_, [&](Connection& c) {
    // The last_used < ?2 condition never moves the time backwards, and it skips the write when the
    // session was already touched in this second.
    c.run("UPDATE sessions SET last_used = ?2 WHERE token_hash = ?1 AND last_used < ?2", token_hash, now);
    return 0;
  });
}

void SqliteStore::delete_session(const std::string& token_hash) {
  with(pool_, [&](Connection& c) {
    c.run("DELETE FROM sessions WHERE token_hash = ?1", token_hash);
    return 0;
  });
}

std::int64_t SqliteStore::delete_sessions_before(std::int64_t not_before) {
  return with(pool_, [&](Connection& c) {
    c.run("DELETE FROM sessions WHERE last_used < ?1", not_before);
    return static_cast<std::int64_t>(c.changes());
  });
}

std::int64_t SqliteStore::push(std::int64_t user_id, const std::string& body, std::int64_t now, int keep) {
  // The transaction keeps numbering and pruning atomic against concurrent pushes for the same
  // user.
  return with(pool_, [&](Connection& c) { return c.transaction([&] { return add_version(c, user_id, body, now, keep); }); });
}

std::optional<std::string> SqliteStore::latest(std::int64_t user_id) {
  return with(pool_, [&](Connection& c) -> std::optional<std::string> {
    // The highest number is the newest version. The result is nullopt when the user has never
    // pushed.
    auto* stmt = c.prepare("SELECT body FROM versions WHERE user_id = ?1 ORDER BY number DESC LIMIT 1", user_id);
    std::optional<std::string> body;
    if (c.step(stmt)) body = column_blob(stmt, 0);
    sqlite3_reset(stmt);
    return body;
  });
}

std::vector<VersionInfo> SqliteStore::versions(std::int64_t user_id) {
  return with(pool_, [&](Connection& c) {
    std::vector<VersionInfo> out;
    // length() of a BLOB is its byte count, so the size comes without reading the body out.
    auto* stmt = c.prepare(
        "SELECT number, created_at, length(body) FROM versions WHERE user_id = ?1 ORDER BY number DESC", user_id);
    while (c.step(stmt))
      out.push_back(VersionInfo{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2)});
    sqlite3_reset(stmt);
    return out;
  });
}

std::optional<std::int64_t> SqliteStore::restore(std::int64_t user_id, std::int64_t number, std::int64_t now,
                                                 int keep) {
  return with(pool_, [&](Connection& c) {
    return c.transaction([&]() -> std::optional<std::int64_t> {
      auto* stmt = c.prepare("SELECT body FROM versions WHERE user_id = ?1 AND number = ?2", user_id, number);
      if (!c.step(stmt)) {
        sqlite3_reset(stmt);
        return std::nullopt;
      }
      // The body is copied out before add_version because pruning can delete its source. Restoring
      // 5 with keep = 3 when 7 is the newest makes version 8 and deletes 5 and everything below
      // it.
      std::string body = column_blob(stmt, 0);
      sqlite3_reset(stmt);
      return add_version(c, user_id, body, now, keep);
    });
  });
}

std::string SqliteStore::integrity_check() {
  return with(pool_, [&](Connection& c) {
    std::string result;
    // The check yields one row per finding, and the rows are joined with newlines. A healthy file
    // yields the single row ok.
    auto* stmt = c.prepare("PRAGMA integrity_check");
    while (c.step(stmt)) result += (result.empty() ? "" : "\n") + column_text(stmt, 0);
    sqlite3_reset(stmt);
    return result;
  });
}

}  // namespace orvalen::sync::store
