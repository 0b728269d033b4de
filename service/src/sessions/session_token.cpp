/*
 * Creates session tokens, hashes them for the store, finds them in a Cookie header and builds the
 * Set-Cookie values; a token is 32 bytes from libsodium's random source in unpadded base64url, and
 * only its hex SHA-256 goes to storage.
 */
#include "sessions/session_token.h"

#include <sodium.h>

#include <algorithm>

namespace orvalen::sync::sessions {
namespace {

constexpr std::size_t kTokenChars = 43;  // 32 bytes, unpadded base64url

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string attributes(bool secure) {
  return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

}  // namespace

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // The encoded length includes the terminating NUL, so out converts directly to a 43-character
  // string.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // Clears the raw random bytes from the stack once they are encoded.
  sodium_memzero(bytes, sizeof bytes);
  return out;
}

std::string token_hash(std::string_view token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  // Two hex digits per digest byte plus the NUL, giving 64 characters.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::optional<std::string> token_from_cookies(std::string_view header) {
  // Cookie pairs are separated by ";" and optional spaces.
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    // Pairs without '=' or with another name are skipped; a same-named pair of the wrong length or
    // alphabet is skipped too, so a later well-formed one can still match.
    if (eq == std::string_view::npos || pair.substr(0, eq) != kCookieName) continue;
    std::string_view value = pair.substr(eq + 1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.size() == kTokenChars && std::all_of(value.begin(), value.end(), is_token_char))
      return std::string(value);
  }
  return std::nullopt;
}

std::string session_cookie(std::string_view token, bool secure) {
  return std::string(kCookieName) + "=" + std::string(token) + "; Max-Age=" + std::to_string(kIdleLifetimeSeconds) +
         attributes(secure);
}

// Max-Age=0 with the same Path tells the browser to drop the cookie set by session_cookie.
std::string cleared_cookie(bool secure) { return std::string(kCookieName) + "=; Max-Age=0" + attributes(secure); }

}  // namespace orvalen::sync::sessions
