// Argon2id password hashing (libsodium). Verifying a name that has no
// account costs the same as a wrong password: it runs against a stand-in
// hash made with the same parameters.
#pragma once

#include <cstddef>
#include <optional>
#include <semaphore>
#include <string>

namespace orvalen::sync::accounts {

struct HashCost {
  unsigned long long ops;
  std::size_t mem_bytes;
  // libsodium's recommendation for interactive logins: 2 passes over 64 MiB.
  static HashCost interactive();
  // The smallest libsodium allows: for tests and the fuzzer only.
  static HashCost minimal();
};

class PasswordHasher {
 public:
  explicit PasswordHasher(HashCost cost);

  // A new salted hash in libsodium's string form ("$argon2id$...").
  std::string hash(const std::string& password);
  // True when `password` matches `stored`. With no stored hash, checks the
  // stand-in and returns false.
  bool verify(const std::optional<std::string>& stored, const std::string& password);

 private:
  HashCost cost_;
  std::string stand_in_;
  // Each hash holds its memory cost while it runs; at most this many run at
  // once, so a burst of logins cannot exhaust memory.
  std::counting_semaphore<64> slots_;
};

// The processor's parallelism, bounded to [1, 64].
std::ptrdiff_t hash_slots();

}  // namespace orvalen::sync::accounts
