// Where accounts, sessions and pushed records live. One interface; one
// implementation per engine. Every method is safe to call from any thread.
// Failures (disk full, connection lost, constraint broken) throw StoreError:
// nothing is ever reported as done unless it was committed.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvalen::sync::store {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct User {
  std::int64_t id = 0;
  std::string name;
  std::string password_hash;  // Argon2id, in libsodium's string form
};

struct SessionUser {
  std::int64_t user_id = 0;
  std::string name;
  std::int64_t last_used = 0;  // seconds since the epoch, before this use
};

struct VersionInfo {
  std::int64_t number = 0;
  std::int64_t created_at = 0;
  std::int64_t size = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // --- accounts: false when the name is taken / unknown
  virtual bool add_user(const std::string& name, const std::string& password_hash, std::int64_t now) = 0;
  virtual std::optional<User> find_user(const std::string& name) = 0;
  // Also ends every session of the account.
  virtual bool set_password(const std::string& name, const std::string& password_hash) = 0;
  // Removes the account with its sessions and versions.
  virtual bool remove_user(const std::string& name) = 0;
  virtual std::vector<std::string> list_users() = 0;

  // --- sessions, keyed by the hash of their token (the token is never stored)
  virtual void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now) = 0;
  // The session's account when it was used at or after `not_before`.
  virtual std::optional<SessionUser> find_session(const std::string& token_hash, std::int64_t not_before) = 0;
  virtual void touch_session(const std::string& token_hash, std::int64_t now) = 0;
  virtual void delete_session(const std::string& token_hash) = 0;
  // Removes sessions last used before `not_before`; returns how many.
  virtual std::int64_t delete_sessions_before(std::int64_t not_before) = 0;

  // --- records: every push is a version; only the newest `keep` are kept
  // Returns the new version's number once it is committed.
  virtual std::int64_t push(std::int64_t user_id, const std::string& body, std::int64_t now, int keep) = 0;
  virtual std::optional<std::string> latest(std::int64_t user_id) = 0;
  virtual std::vector<VersionInfo> versions(std::int64_t user_id) = 0;  // newest first
  // Makes an old version current again as a new version; nothing when the
  // version does not exist.
  virtual std::optional<std::int64_t> restore(std::int64_t user_id, std::int64_t number, std::int64_t now,
                                              int keep) = 0;

  // "ok", or what the engine's own check found.
  virtual std::string integrity_check() = 0;
};

}  // namespace orvalen::sync::store
