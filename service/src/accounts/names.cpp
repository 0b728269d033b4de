/*
 * Validates account names and passwords with one shared rule set that differs only in the byte
 * limit and the label. It returns the first failure as a sentence, or an empty string when all
 * checks pass.
 */
#include "accounts/names.h"

#include "page_scheme/page_scheme.h"

namespace orvalen::sync::accounts {
namespace {

bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool space_at_ends(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // Control characters are rejected before this runs, so in problem only a plain space can trigger
  // it.
  return !text.empty() && (is_space(text.front()) || is_space(text.back()));
}

// Checks run in order and stop at the first failure; because length comes before UTF-8, at most
// max bytes are ever decoded.
std::string problem(std::string_view text, std::size_t max, const char* what) {
  if (text.empty()) return std::string(what) + " is empty";
  if (text.size() > max) return std::string(what) + " is longer than " + std::to_string(max) + " bytes";
  if (!is_utf8(text)) return std::string(what) + " is not valid UTF-8";
  if (has_control(text)) return std::string(what) + " contains control characters";
  if (space_at_ends(text)) return std::string(what) + " begins or ends with white space";
  return {};
}

}  // namespace

// Lossy decoding changes nothing exactly when the text is well-formed.
bool is_utf8(std::string_view text) { return page_scheme::utf8_lossy(text) == text; }

std::string name_problem(std::string_view name) { return problem(name, kMaxNameBytes, "the name"); }

std::string password_problem(std::string_view password) {
  return problem(password, kMaxPasswordBytes, "the password");
}

}  // namespace orvalen::sync::accounts
