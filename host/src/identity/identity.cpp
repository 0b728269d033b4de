/*
 * Parses strict semantic versions. parse_semver first cuts the build metadata off at the first
 * "+", then the pre-release at the first "-", and then needs exactly three dot-separated numbers.
 * Any part that fails its helper check gives nothing.
 */
#include "identity/identity.h"

#include <charconv>
#include <limits>

namespace orvalen::identity {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Rejects empty text and leading zeros such as "01", while "0" alone passes.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for 64 bits makes from_chars fail, so it gives nothing.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated identifiers; numeric pre-release identifiers allow no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      if (!is_digit(c)) all_digits = false;
    }
    // Only the pre-release applies this rule: "1.0.0-01" fails, "1.0.0+01" passes, and "-0a"
    // passes because it contains a letter.
    if (numeric_no_leading_zero && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    // The build is split off first because metadata may contain "-": "1.2.3+a-b" keeps build "a-b"
    // and has no pre-release.
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, d1));
  auto minor = parse_number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = parse_number(text.substr(d2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace orvalen::identity
