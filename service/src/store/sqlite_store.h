// SQLite engine: one database file, WAL journal, a connection per worker.
#pragma once

#include <string>

#include "store/connection_pool.h"
#include "store/store.h"

// Only declared here, so users of this header need not include sqlite3.h.
struct sqlite3;

namespace orvalen::sync::store {

class SqliteStore final : public Store {
 public:
  // Creates the file and its tables when missing.
  SqliteStore(std::string path, std::size_t connections);
  // Defined in the source file, where Connection is a complete type.
  ~SqliteStore() override;

  bool add_user(const std::string& name, const std::string& password_hash, std::int64_t now) override;
  std::optional<User> find_user(const std::string& name) override;
  bool set_password(const std::string& name, const std::string& password_hash) override;
  bool remove_user(const std::string& name) override;
  std::vector<std::string> list_users() override;

  void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now) override;
  std::optional<SessionUser> find_session(const std::string& token_hash, std::int64_t not_before) override;
  void touch_session(const std::string& token_hash, std::int64_t now) override;
  void delete_session(const std::string& token_hash) override;
  std::int64_t delete_sessions_before(std::int64_t not_before) override;

  std::int64_t push(std::int64_t user_id, const std::string& body, std::int64_t now, int keep) override;
  std::optional<std::string> latest(std::int64_t user_id) override;
  std::vector<VersionInfo> versions(std::int64_t user_id) override;
  std::optional<std::int64_t> restore(std::int64_t user_id, std::int64_t number, std::int64_t now, int keep) override;

  std::string integrity_check() override;

  // Public so that the source file's free helpers can take a Connection. Its definition stays in
  // the source file.
  class Connection;

 private:
  // Declared before pool_ so that it is initialized first, because the pool's connection factory
  // opens this path.
  std::string path_;
  ConnectionPool<Connection> pool_;
};

}  // namespace orvalen::sync::store
