/*
 * Maps a request URL onto the asset store. requested_path reduces the URL to a decoded path, and
 * fallback_candidates expands it into four lookup names. normalise_key turns each name into a
 * table key, and handle returns the first asset found with fixed headers. Percent decoding runs
 * before key normalisation, so encoded separators take effect, and nothing is kept between calls.
 */
#include "page_scheme/page_scheme.h"

#include <algorithm>
#include <cstdint>

#include "platform/origin.h"

namespace orvalen::page_scheme {
namespace {

constexpr std::string_view kNotFoundPrefix = "asset not found: ";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What follows "scheme://authority": "/" and the path, or "" for a bare origin.
// A text without "://" is taken as a path already.
std::string_view after_origin(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  auto slash = url.find('/', scheme_end + 3);
  return slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Returns the first match only; an absent header and an empty value both come back as an empty
// string.
std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() &&
        std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
      return v;
  }
  return {};
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Any byte value can result: "%2F" gives "/", which normalise_key later splits on, and
        // "%00" gives a NUL byte.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (Unicode table 3-7);
    // an ill-formed sequence is replaced by one U+FFFD per maximal subpart.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    if (len == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = 1;
    // Stops at the first byte outside its range or at the end of input; only the second byte has a
    // range that depends on the lead byte.
    for (; j < len && i + j < n; ++j) {
      unsigned char b = s[i + j];
      unsigned char l = (j == 1) ? lo : 0x80, h = (j == 1) ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (j == len) {
      out.append(bytes.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    // Advancing by j keeps the byte that broke the sequence for the next round, so E2 82 41 gives
    // one replacement and then "A".
    i += j;
  }
  return out;
}

std::string requested_path(std::string_view url) {
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view path = after_origin(url);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string normalise_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  // Uses <= so the text after the last separator is also visited; "a//./b\c" yields "/a/b/c", and
  // an empty candidate yields "/".
  while (start <= candidate.size()) {
    auto end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    std::string_view seg = candidate.substr(start, end - start);
    if (!seg.empty() && seg != ".") {
      key.push_back('/');
      key.append(seg);
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

std::vector<std::string> fallback_candidates(const std::string& requested) {
  // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and finally
  // "/index.html", so the root page answers any unknown path while it is in the store.
  return {requested, requested + ".html", requested + "/index.html", "index.html"};
}

std::string_view content_type_for(std::string_view requested) {
  if (ends_with(requested, ".html")) return "text/html";
  if (ends_with(requested, ".js")) return "text/javascript";
  if (ends_with(requested, ".css")) return "text/css";
  if (ends_with(requested, ".json")) return "application/json";
  if (ends_with(requested, ".svg")) return "image/svg+xml";
  return "text/html";  // only the ".html" fallback gets here
}

Response handle(const assets::AssetStore& store, const Request& request) {
  const std::string requested = requested_path(request.url);
  const std::string origin(platform::kPageOrigin);

  // The first candidate found wins, but the content type still follows the requested path, so
  // "docs" served from "/docs.html" gets text/html from the final default.
  for (const std::string& candidate : fallback_candidates(requested)) {
    const std::string key = normalise_key(candidate);
    std::optional<std::string> bytes = store.get(key);
    if (!bytes) continue;
    Response r;
    r.status = 200;
    r.headers = {{"Content-Type", std::string(content_type_for(requested))},
                 {"Access-Control-Allow-Origin", origin},
                 {"Content-Security-Policy", std::string(kContentSecurityPolicy)}};
    // Only HTML goes through utf8_lossy, judged by the matched key rather than the request; other
    // bodies are returned byte for byte.
    r.body = ends_with(key, ".html") ? utf8_lossy(*bytes) : std::move(*bytes);
    return r;
  }

  Response r;
  r.status = 500;
  r.headers = {{"Content-Type", "text/plain"},
               {"Access-Control-Allow-Origin", origin},
               {"Content-Security-Policy", std::string(kContentSecurityPolicy)}};
  r.body = std::string(kNotFoundPrefix) + requested;
  return r;
}

}  // namespace orvalen::page_scheme
