// libFuzzer target: any URL handed to the page-scheme function must yield a
// well-formed answer (200 from the page set or the plain-text 500), never a
// crash, hang or sanitizer report, and never an answer that depends on the
// method or body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/asset_store.h"
#include "page_scheme/page_scheme.h"
#include "platform/origin.h"

namespace ps = orvalen::page_scheme;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_known_type(std::string_view type) {
  return type == "text/html" || type == "text/javascript" || type == "text/css" || type == "application/json" ||
         type == "image/svg+xml";
}

void check_key(const std::string& key) {
  check(!key.empty() && key.front() == '/');
  check(key.find('\\') == std::string::npos);
  check(key == "/" || key.find("//") == std::string::npos);
  check(key.find("/./") == std::string::npos);
  check(key.size() < 2 || key.substr(key.size() - 2) != "/.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const orvalen::assets::AssetStore store = orvalen::assets::embedded_store();
  std::string_view raw(reinterpret_cast<const char*>(data), size);

  // The first byte picks the shape: most inputs are paths on the page origin,
  // the rest are taken as whole URL texts (other schemes, no scheme at all).
  ps::Request get;
  get.method = "GET";
  if (!raw.empty() && (static_cast<unsigned char>(raw.front()) & 3) == 0) {
    get.url = std::string(raw.substr(1));
  } else {
    get.url = std::string(orvalen::platform::kPageOrigin) + std::string(raw.empty() ? raw : raw.substr(1));
  }

  const std::string requested = ps::requested_path(get.url);
  // "//" on the origin leaves an empty requested path; that is a valid answer.
  for (const std::string& candidate : ps::fallback_candidates(requested)) check_key(ps::normalise_key(candidate));

  const ps::Response res = ps::handle(store, get);
  check(res.header("Access-Control-Allow-Origin") == orvalen::platform::kPageOrigin);
  check(res.header("Content-Security-Policy") == ps::kContentSecurityPolicy);
  if (res.status == 200) {
    check(is_known_type(res.header("Content-Type")));
    check(!res.body.empty());
  } else {
    check(res.status == 500);
    check(res.header("Content-Type") == "text/plain");
    check(res.body == "asset not found: " + requested);
  }

  // Only the URL may matter.
  ps::Request post = get;
  post.method = "POST";
  post.body = std::string(raw);
  post.headers = {{"Content-Type", "application/json"}, {"Cookie", std::string(raw.substr(0, 16))}};
  const ps::Response other = ps::handle(store, post);
  check(other.status == res.status && other.headers == res.headers && other.body == res.body);
  return 0;
}
