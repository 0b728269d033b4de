// What the service accepts as an account name and as a password.
#pragma once

#include <string>
#include <string_view>

namespace orvalen::sync::accounts {

inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Valid UTF-8 throughout.
bool is_utf8(std::string_view text);

// Empty when acceptable, else the reason (for the operator's terminal).
// Names: 1 to 64 bytes of UTF-8, no control characters, no white space at
// either end (the page trims what is typed). Passwords: 1 to 1024 bytes of
// UTF-8, no control characters, no white space at either end (for the same
// reason such a password could never be typed into the page).
std::string name_problem(std::string_view name);
std::string password_problem(std::string_view password);

}  // namespace orvalen::sync::accounts
