// Turns a request on the page origin into a response from the asset store.
// Pure: no I/O, no toolkit, no state between calls.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_store.h"

namespace orvalen::page_scheme {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sent with every answer: the page may load and talk to its own origin only,
// so no script in it can send the record anywhere else (no request, image,
// beacon or socket). The document's inline event attributes need the inline
// script allowance; the page never inserts markup, so no other inline script
// can appear.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'; img-src 'self'; "
    "font-src 'self'; connect-src 'self'; media-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

struct Request {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;

  // First value of a header (case-insensitive name), or empty.
  std::string header(std::string_view name) const;
};

// URL to the requested path: query and fragment cut, origin removed, one
// trailing "/" removed, percent-decoded (invalid UTF-8 becomes U+FFFD), empty
// becoming "index.html", one leading "/" removed.
std::string requested_path(std::string_view url);

// A fallback candidate as a table key: "/" + its non-empty, non-"." segments,
// split at both "/" and "\".
std::string normalise_key(std::string_view candidate);

// The candidates in lookup order.
std::vector<std::string> fallback_candidates(const std::string& requested);

// Content type chosen from the requested path's ending.
std::string_view content_type_for(std::string_view requested);

// Percent-decodes bytes; "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Replaces each ill-formed UTF-8 subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Answers one request. Only the URL matters: every method gets the same answer
// and the body and headers are ignored.
Response handle(const assets::AssetStore& store, const Request& request);

}  // namespace orvalen::page_scheme
