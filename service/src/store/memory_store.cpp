/*
 * Keeps users, sessions and versions in three maps behind one mutex. Each public method locks it,
 * and drop_sessions_of and add_version assume the caller already holds it. User ids come from a
 * counter that is never reset, so a removed account's id is not reused. Each account's versions
 * sit in a map ordered by number; a new number is one past the highest kept, and the oldest are
 * trimmed down to keep.
 */
#include "store/memory_store.h"

#include <iterator>

namespace orvalen::sync::store {

// The creation time is not kept; a name already present returns false and changes nothing.
bool MemoryStore::add_user(const std::string& name, const std::string& password_hash, std::int64_t) {
  std::lock_guard lock(mutex_);
  if (users_.count(name)) return false;
  users_[name] = User{next_user_id_++, name, password_hash};
  return true;
}

std::optional<User> MemoryStore::find_user(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(name);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

void MemoryStore::drop_sessions_of(std::int64_t user_id) {
  std::erase_if(sessions_, [&](const auto& s) { return s.second.user_id == user_id; });
}

bool MemoryStore::set_password(const std::string& name, const std::string& password_hash) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(name);
  if (it == users_.end()) return false;
  it->second.password_hash = password_hash;
  // A password change ends every session of that account.
  drop_sessions_of(it->second.id);
  return true;
}

bool MemoryStore::remove_user(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(name);
  if (it == users_.end()) return false;
  drop_sessions_of(it->second.id);
  versions_.erase(it->second.id);
  users_.erase(it);
  return true;
}

std::vector<std::string> MemoryStore::list_users() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, user] : users_) names.push_back(name);
  return names;
}

void MemoryStore::create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now) {
  std::lock_guard lock(mutex_);
  sessions_[token_hash] = Session{user_id, now};
}

std::optional<SessionUser> MemoryStore::find_session(const std::string& token_hash, std::int64_t not_before) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token_hash);
  if (it == sessions_.end() || it->second.last_used < not_before) return std::nullopt;
  // Sessions hold only the user id, so the name is found by scanning all users; a session whose
  // user is gone gives nullopt.
  for (const auto& [name, user] : users_)
    if (user.id == it->second.user_id) return SessionUser{user.id, name, it->second.last_used};
  return std::nullopt;
}

void MemoryStore::touch_session(const std::string& token_hash, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token_hash);
  // last_used only moves forward, so an older timestamp never shortens a session.
  if (it != sessions_.end() && it->second.last_used < now) it->second.last_used = now;
}

void MemoryStore::delete_session(const std::string& token_hash) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token_hash);
}

std::int64_t MemoryStore::delete_sessions_before(std::int64_t not_before) {
  std::lock_guard lock(mutex_);
  // Returns how many sessions were removed.
  return static_cast<std::int64_t>(std::erase_if(sessions_, [&](const auto& s) { return s.second.last_used < not_before; }));
}

std::int64_t MemoryStore::add_version(std::int64_t user_id, std::string body, std::int64_t now, int keep) {
  auto& list = versions_[user_id];
  // With kept numbers 3, 4, 5 and keep 3, the new number is 6 and trimming removes 3, leaving 4,
  // 5, 6.
  const std::int64_t number = list.empty() ? 1 : list.rbegin()->first + 1;
  list[number] = Version{now, std::move(body)};
  while (static_cast<int>(list.size()) > keep) list.erase(list.begin());
  return number;
}

std::int64_t MemoryStore::push(std::int64_t user_id, const std::string& body, std::int64_t now, int keep) {
  std::lock_guard lock(mutex_);
  return add_version(user_id, body, now, keep);
}

std::optional<std::string> MemoryStore::latest(std::int64_t user_id) {
  std::lock_guard lock(mutex_);
  auto it = versions_.find(user_id);
  if (it == versions_.end() || it->second.empty()) return std::nullopt;
  return it->second.rbegin()->second.body;
}

std::vector<VersionInfo> MemoryStore::versions(std::int64_t user_id) {
  std::lock_guard lock(mutex_);
  std::vector<VersionInfo> out;
  auto it = versions_.find(user_id);
  if (it == versions_.end()) return out;
  // Newest first, each with its body size in bytes.
  for (auto v = it->second.rbegin(); v != it->second.rend(); ++v)
    out.push_back(VersionInfo{v->first, v->second.created_at, static_cast<std::int64_t>(v->second.body.size())});
  return out;
}

std::optional<std::int64_t> MemoryStore::restore(std::int64_t user_id, std::int64_t number, std::int64_t now,
                                                 int keep) {
  std::lock_guard lock(mutex_);
  auto it = versions_.find(user_id);
  if (it == versions_.end()) return std::nullopt;
  auto v = it->second.find(number);
  if (v == it->second.end()) return std::nullopt;
  // The old body is copied into a new, highest-numbered version; a number already trimmed gives
  // nullopt.
  return add_version(user_id, v->second.body, now, keep);
}

}  // namespace orvalen::sync::store
