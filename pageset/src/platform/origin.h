// The fixed address at which the web view sees the page set. Local storage is
// keyed by it, so it must never change between versions.
#pragma once

#include <string_view>

namespace orvalen::platform {

inline constexpr std::string_view kPageScheme = "orvalen";
inline constexpr std::string_view kPageHost = "orvalen.localhost";
inline constexpr std::string_view kPageOrigin = "orvalen://orvalen.localhost";

}  // namespace orvalen::platform
