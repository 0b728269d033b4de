#include "sync_forward/forward_rules.h"

#include <gio/gio.h>

#include <array>

#include "platform/origin.h"

namespace orvalen::sync_forward {
namespace {

// The account and sync requests of the page's client; nothing else leaves.
constexpr std::array<std::string_view, 5> kForwardedPaths = {
    "/api/auth/status", "/api/auth/login", "/api/auth/logout", "/api/sync", "/api/data"};

// The request headers that go out; the rest (cookies, origin, the server
// header itself, anything a script adds) stay in the host.
constexpr std::array<std::string_view, 2> kForwardedHeaders = {"Accept", "Content-Type"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const std::string* find_header(const page_scheme::Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return &v;
  return nullptr;
}

// Characters an address typed by a user never needs and that URL parsers
// disagree on: blanks and controls, non-ASCII (the page sends names in
// their ASCII form), user-info and query marks, backslashes, escapes.
bool plain_address_text(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (c == '@' || c == '?' || c == '#' || c == '\\' || c == '%') return false;
  }
  return true;
}

// A host name of non-empty labels of letters, digits, hyphens and
// underscores (the page's address parser lets underscores through).
bool plain_host_name(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  char previous = '.';
  for (char c : host) {
    const bool ok = g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.';
    if (!ok || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

std::string json_error(std::string_view text) { return "{\"error\":\"" + std::string(text) + "\"}"; }

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (iequals(host, "localhost")) return true;
  const std::string text(host);
  GInetAddress* address = g_inet_address_new_from_string(text.c_str());
  if (address == nullptr) return false;
  const bool loopback = g_inet_address_get_is_loopback(address);
  g_object_unref(address);
  return loopback;
}

std::optional<std::string> server_base(std::string_view text) {
  if (text.empty() || text.size() > 2048 || !plain_address_text(text)) return std::nullopt;
  const std::string owned(text);
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;

  std::optional<std::string> base;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const char* path = g_uri_get_path(uri);
  const int port = g_uri_get_port(uri);
  const bool https = scheme != nullptr && iequals(scheme, "https");
  const bool http = scheme != nullptr && iequals(scheme, "http");
  const bool well_formed = (http || https) && host != nullptr && g_uri_get_userinfo(uri) == nullptr &&
                           g_uri_get_query(uri) == nullptr && g_uri_get_fragment(uri) == nullptr &&
                           (path[0] == '\0' || std::string_view(path) == "/") && port != 0 && port <= 65535;
  if (well_formed) {
    const std::string_view name(host);
    const bool ip = g_hostname_is_ip_address(host);
    if ((ip || plain_host_name(name)) && (https || is_loopback_host(name))) {
      gchar* lower = g_ascii_strdown(host, -1);
      const bool v6 = name.find(':') != std::string_view::npos;
      base = std::string(https ? "https" : "http") + "://" + (v6 ? "[" : "") + lower + (v6 ? "]" : "");
      g_free(lower);
      if (port > 0) *base += ":" + std::to_string(port);
    }
  }
  g_uri_unref(uri);
  return base;
}

std::optional<Outgoing> decide(const assets::AssetStore& pages, const page_scheme::Request& request) {
  const std::string* server = find_header(request.headers, kServerHeader);
  if (server == nullptr || server->empty()) return std::nullopt;

  const std::string_view url(request.url);
  if (url.substr(0, platform::kPageOrigin.size()) != platform::kPageOrigin) return std::nullopt;
  const std::string_view path = url.substr(platform::kPageOrigin.size());
  bool listed = false;
  for (auto p : kForwardedPaths) listed = listed || path == p;
  if (!listed || (request.method != "GET" && request.method != "POST")) return std::nullopt;

  auto base = server_base(*server);
  if (!base) return std::nullopt;
  // A path the page set has a file for is answered from it, never from
  // elsewhere. The last-resort candidate (the start document) is left out:
  // it would match every path.
  auto candidates = page_scheme::fallback_candidates(page_scheme::requested_path(request.url));
  candidates.pop_back();
  for (const auto& candidate : candidates)
    if (pages.get(page_scheme::normalise_key(candidate))) return std::nullopt;

  Outgoing out{request.method, *base + std::string(path), {}};
  for (auto name : kForwardedHeaders)
    if (const std::string* value = find_header(request.headers, name)) out.headers.emplace_back(name, *value);
  return out;
}

page_scheme::Response relay(int status, std::string_view content_type, std::string body) {
  page_scheme::Response r;
  r.status = status;
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", content_type);
  r.headers.emplace_back("Access-Control-Allow-Origin", platform::kPageOrigin);
  r.body = std::move(body);
  return r;
}

page_scheme::Response failed(Failure why) {
  std::string_view text;
  switch (why) {
    case Failure::kUnreachable: text = "无法连接同步服务器"; break;
    case Failure::kCertificate: text = "同步服务器的证书未通过验证"; break;
    case Failure::kTooLarge: text = "同步服务器的应答过大"; break;
    case Failure::kBadAnswer: text = "同步服务器的应答无效"; break;
  }
  return relay(502, "application/json", json_error(text));
}

}  // namespace orvalen::sync_forward
