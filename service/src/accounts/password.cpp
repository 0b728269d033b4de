#include "accounts/password.h"

#include <sodium.h>

#include <stdexcept>
#include <thread>

namespace orvalen::sync::accounts {

HashCost HashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimal() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::ptrdiff_t hash_slots() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency reports 0 when unknown, so at least one slot is kept; the cap matches the
  // semaphore's maximum of 64.
  return n == 0 ? 1 : (n > 64 ? 64 : static_cast<std::ptrdiff_t>(n));
}

PasswordHasher::PasswordHasher(HashCost cost) : cost_(cost), slots_(hash_slots()) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  stand_in_ = hash(std::string(reinterpret_cast<const char*>(random), sizeof random));
}

std::string PasswordHasher::hash(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  slots_.acquire();
  int rc = crypto_pwhash_str_alg(out, password.data(), password.size(), cost_.ops, cost_.mem_bytes,
                                 crypto_pwhash_ALG_ARGON2ID13);
  // The slot is released before the result is checked, so a failed hash never keeps it.
  slots_.release();
  if (rc != 0) throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool PasswordHasher::verify(const std::optional<std::string>& stored, const std::string& password) {
  const std::string& against = stored ? *stored : stand_in_;
  slots_.acquire();
  int rc = crypto_pwhash_str_verify(against.c_str(), password.data(), password.size());
  slots_.release();
  return stored.has_value() && rc == 0;
}

}  // namespace orvalen::sync::accounts
