// Login throttling: after 5 failures within 15 minutes, an account name or a
// client address is refused until the oldest of those failures is 15 minutes
// old. A success clears the account's failures (not the address's). Kept in
// memory: each process throttles what it sees.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvalen::sync::throttle {

class LoginThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr std::int64_t kWindowSeconds = 15 * 60;
  // Bounds the memory an attacker with many names or addresses can make us hold.
  static constexpr std::size_t kMaxKeys = 100'000;

  // Seconds until a try is allowed again (0: allowed now).
  std::int64_t wait_seconds(const std::string& account, const std::string& address, std::int64_t now);
  void record_failure(const std::string& account, const std::string& address, std::int64_t now);
  void record_success(const std::string& account);

 private:
  using Failures = std::deque<std::int64_t>;
  std::int64_t wait_for(std::unordered_map<std::string, Failures>& map, const std::string& key, std::int64_t now);
  void add(std::unordered_map<std::string, Failures>& map, const std::string& key, std::int64_t now);
  void sweep(std::unordered_map<std::string, Failures>& map, std::int64_t now);

  std::mutex mutex_;
  std::unordered_map<std::string, Failures> accounts_;
  std::unordered_map<std::string, Failures> addresses_;
};

}  // namespace orvalen::sync::throttle
