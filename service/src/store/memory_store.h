// A store held in memory: for tests and the fuzzer, never for users.
#pragma once

#include <map>
#include <mutex>

#include "store/store.h"

namespace orvalen::sync::store {

// Implements Store with in-process maps; nothing survives the process, and integrity_check always
// reports ok.
class MemoryStore : public Store {
 public:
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

  std::string integrity_check() override { return "ok"; }

 private:
  struct Session {
    std::int64_t user_id;
    // Compared with not_before by find_session and delete_sessions_before; only touch_session
    // raises it.
    std::int64_t last_used;
  };
  // Bodies are stored whole; the listed size is taken from body.size().
  struct Version {
    std::int64_t created_at;
    std::string body;
  };
  // Both helpers expect mutex_ to be held by the calling public method.
  void drop_sessions_of(std::int64_t user_id);
  std::int64_t add_version(std::int64_t user_id, std::string body, std::int64_t now, int keep);

  std::mutex mutex_;
  // Next id for add_user, incremented for each added user and never decremented.
  std::int64_t next_user_id_ = 1;
  std::map<std::string, User> users_;
  std::map<std::string, Session> sessions_;
  // User id to that account's versions, keyed by number so the first entry is the oldest and the
  // last the newest.
  std::map<std::int64_t, std::map<std::int64_t, Version>> versions_;
};

}  // namespace orvalen::sync::store
