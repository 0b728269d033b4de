// The --public-url value: the address browsers use to reach the service.
#pragma once

#include <optional>
#include <string>

namespace orvalen::sync::cli {

struct PublicUrl {
  std::string origin;  // scheme://host[:port], as browsers send it in Origin
  bool https = false;
};

// Nothing when the text is not an http:// or https:// URL with a host.
std::optional<PublicUrl> parse_public_url(const std::string& text);

}  // namespace orvalen::sync::cli
