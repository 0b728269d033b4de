// Session tokens and the cookie that carries them. A token is 256 random
// bits; the store only ever sees its SHA-256.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalen::sync::sessions {

inline constexpr std::string_view kCookieName = "orvalen_session";
inline constexpr long long kIdleLifetimeSeconds = 30LL * 24 * 3600;

// 43 characters of unpadded base64url.
std::string new_token();
// Lower-case hex SHA-256 of the token.
std::string token_hash(std::string_view token);

// The session token in a Cookie header, when one of the right form is there.
std::optional<std::string> token_from_cookies(std::string_view cookie_header);

// Set-Cookie values: a session that lives 30 days past its last use, and one
// that ends the session in the browser.
std::string session_cookie(std::string_view token, bool secure);
std::string cleared_cookie(bool secure);

}  // namespace orvalen::sync::sessions
