// Who the program is. The identifier names the per-user storage folder, so it
// must never change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalen::identity {

inline constexpr std::string_view kProductName = "Orvalen";
inline constexpr std::string_view kVersionText = "16.6.0";
inline constexpr std::string_view kIdentifier = "app.orvalen.dashboard";
inline constexpr std::string_view kPackageWord = "orvalen";

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release part, without the "-"
  std::string build;  // build metadata, without the "+"
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Strict semantic version ("MAJOR.MINOR.PATCH[-pre][+build]", no leading zeros
// in numbers). Nothing when the text is not one.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_word;
};

}  // namespace orvalen::identity
