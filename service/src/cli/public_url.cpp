#include "cli/public_url.h"

#include <algorithm>

namespace orvalen::sync::cli {

std::optional<PublicUrl> parse_public_url(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  PublicUrl url;
  std::string rest;
  if (lower.starts_with("https://")) {
    url.https = true;
    rest = lower.substr(8);
  } else if (lower.starts_with("http://")) {
    rest = lower.substr(7);
  } else {
    return std::nullopt;
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  // Browsers leave the scheme's default port out of an origin.
  const std::string default_port = url.https ? ":443" : ":80";
  if (authority.ends_with(default_port)) authority.resize(authority.size() - default_port.size());
  url.origin = (url.https ? "https://" : "http://") + authority;
  return url;
}

}  // namespace orvalen::sync::cli
