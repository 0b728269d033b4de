/*
 * Counts failed logins per account name and per client address in two maps, each keeping the times
 * of at most the last five failures. record_failure appends to both maps, and wait_seconds reports
 * how long the worse of the two must still wait. record_success empties only the account's list,
 * and one mutex guards both maps.
 */
#include "throttle/login_throttle.h"

#include <algorithm>

namespace orvalen::sync::throttle {

std::int64_t LoginThrottle::wait_for(std::unordered_map<std::string, Failures>& map, const std::string& key,
                                     std::int64_t now) {
  auto it = map.find(key);
  if (it == map.end()) return 0;
  Failures& f = it->second;
  while (!f.empty() && f.front() <= now - kWindowSeconds) f.pop_front();
  if (f.empty()) {
    map.erase(it);
    return 0;
  }
  if (static_cast<int>(f.size()) < kMaxFailures) return 0;
  // Take five failures, the oldest at 1000, with now at 1300: the wait is 1000 + 900 - 1300 = 600.
  // A failure exactly 900 s old was already dropped, so any wait returned here is at least 1.
  return f.front() + kWindowSeconds - now;
}

void LoginThrottle::sweep(std::unordered_map<std::string, Failures>& map, std::int64_t now) {
  // Drops keys whose newest failure has left the window, which frees room once a map reaches
  // kMaxKeys.
  std::erase_if(map, [&](const auto& entry) { return entry.second.empty() || entry.second.back() <= now - kWindowSeconds; });
}

void LoginThrottle::add(std::unordered_map<std::string, Failures>& map, const std::string& key, std::int64_t now) {
  if (map.size() >= kMaxKeys) sweep(map, now);
  if (map.size() >= kMaxKeys && !map.count(key)) return;  // full of live entries: nothing more is tracked
  Failures& f = map[key];
  f.push_back(now);
  while (static_cast<int>(f.size()) > kMaxFailures) f.pop_front();
}

std::int64_t LoginThrottle::wait_seconds(const std::string& account, const std::string& address, std::int64_t now) {
  std::lock_guard lock(mutex_);
  return std::max(wait_for(accounts_, account, now), wait_for(addresses_, address, now));
}

void LoginThrottle::record_failure(const std::string& account, const std::string& address, std::int64_t now) {
  std::lock_guard lock(mutex_);
  add(accounts_, account, now);
  add(addresses_, address, now);
}

void LoginThrottle::record_success(const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
}

}  // namespace orvalen::sync::throttle
