/*
 * Answers the sync service's HTTP requests. handle rejects oversized bodies, applies the JSON and
 * origin checks to every POST, serves non-API paths from the embedded page set and dispatches the
 * five API routes through a table of member pointers. Login state comes from a session cookie
 * whose token is stored only as a hash, and its use is recorded at most hourly. Route handlers
 * share the store, hasher and throttle passed in by reference, and store failures inside them
 * become 503 answers.
 */
#include "api/sync_api.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdio>
#include <variant>

#include "api/json_body.h"
#include "page_scheme/page_scheme.h"
#include "sessions/session_token.h"

namespace orvalen::sync::api {
namespace {

// Texts the page shows to the user (the login's) are in its language.
constexpr const char* kWrongLogin = "用户名或密码错误";
constexpr const char* kNotLoggedIn = "未登录或登录已过期";
constexpr const char* kBadRequest = "请求格式不正确";
constexpr const char* kNoData = "云端还没有此账号的数据";
constexpr const char* kStoreDown = "云端存储暂时不可用，请稍后再试";
constexpr const char* kForbidden = "请求被拒绝";

using JsonValue = std::variant<bool, std::int64_t, std::string>;
using JsonMembers = std::vector<std::pair<const char*, JsonValue>>;

// Writes the members in the given order as one compact object; the variant alternative picks the
// JSON type, and the writer escapes strings.
std::string json(const JsonMembers& members) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : members) {
    writer.Key(key);
    if (const bool* b = std::get_if<bool>(&value)) writer.Bool(*b);
    else if (const auto* n = std::get_if<std::int64_t>(&value)) writer.Int64(*n);
    else {
      const auto& s = std::get<std::string>(value);
      writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    }
  }
  writer.EndObject();
  return {buffer.GetString(), buffer.GetSize()};
}

HttpResponse json_response(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Cache-Control", "no-store"},
               {"X-Content-Type-Options", "nosniff"}};
  r.body = std::move(body);
  return r;
}

HttpResponse error(int status, const std::string& text) { return json_response(status, json({{"error", text}})); }

HttpResponse not_confirmed(int status, const std::string& text) {
  return json_response(status, json({{"ok", false}, {"error", text}}));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_json_content(std::string_view content_type) {
  // Only the media type before ";" counts, trimmed and lowered: " Application/JSON ;
  // charset=utf-8" passes, and a missing header does not.
  return lower(trim(content_type.substr(0, content_type.find(';')))) == "application/json";
}

void log_store_error(const char* what, const store::StoreError& e) {
  std::fprintf(stderr, "orvalen-sync: %s failed: %s\n", what, e.what());
}

}  // namespace

std::string_view header_value(const Headers& headers, std::string_view name) {
  // Names are lowered, ASCII only, on every comparison; the returned view points into headers and
  // lives only as long as they do.
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && lower(k) == lower(name)) return v;
  return {};
}

std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

SyncApi::SyncApi(store::Store& store, accounts::PasswordHasher& hasher, throttle::LoginThrottle& throttle,
                 assets::AssetStore pages, ApiConfig config, Clock clock)
    : store_(store), hasher_(hasher), throttle_(throttle), pages_(pages), config_(std::move(config)),
      clock_(std::move(clock)) {}

HttpResponse SyncApi::too_large() {
  return not_confirmed(413, "请求体超过 16 MiB 上限");
}

bool SyncApi::origin_allowed(const HttpRequest& request) const {
  std::string_view origin = request.header("Origin");
  if (origin.empty()) return true;  // not sent by a browser; the cookie is SameSite=Strict anyway
  if (!config_.public_origin.empty()) return origin == config_.public_origin;
  std::string_view host = request.header("Host");
  if (host.empty()) return false;
  return origin == "http://" + std::string(host) || origin == "https://" + std::string(host);
}

HttpResponse SyncApi::handle(const HttpRequest& request) {
  // Checked before anything else, so an oversized body is refused whatever its path or method.
  if (request.body.size() > kMaxBodyBytes) return too_large();
  const std::string& path = request.path;
  const std::string& method = request.method;

  // Applies to every POST, page paths included, before routing: a POST without a JSON content type
  // or from another origin gets 403 even on an unknown path.
  if (method == "POST" && (!is_json_content(request.header("Content-Type")) || !origin_allowed(request)))
    return error(403, kForbidden);

  if (!path.starts_with("/api/")) return page(request);

  struct Route {
    const char* path;
    const char* method;
    HttpResponse (SyncApi::*answer)(const HttpRequest&);
  };
  static constexpr Route kRoutes[] = {
      {"/api/auth/status", "GET", &SyncApi::status}, {"/api/auth/login", "POST", &SyncApi::login},
      {"/api/auth/logout", "POST", &SyncApi::logout}, {"/api/sync", "POST", &SyncApi::push},
      {"/api/data", "GET", &SyncApi::pull},
  };
  for (const Route& route : kRoutes) {
    if (path != route.path) continue;
    // HEAD runs the GET handler unchanged; a path match with any other method ends the search with
    // 405 and an Allow header.
    if (method == route.method || (method == "HEAD" && std::string_view(route.method) == "GET")) {
      try {
        return (this->*route.answer)(request);
      } catch (const store::StoreError& e) {
        log_store_error(route.path, e);
        return not_confirmed(503, kStoreDown);
      }
    }
    HttpResponse r = error(405, "method not allowed");
    r.headers.emplace_back("Allow", std::string_view(route.method) == "GET" ? "GET, HEAD" : route.method);
    return r;
  }
  return error(404, "no such request");
}

std::optional<SyncApi::Login> SyncApi::current_login(const HttpRequest& request) {
  auto token = sessions::token_from_cookies(request.header("Cookie"));
  if (!token) return std::nullopt;
  const std::int64_t now = clock_();
  const std::string hash = sessions::token_hash(*token);
  auto user = store_.find_session(hash, now - sessions::kIdleLifetimeSeconds);
  if (!user) return std::nullopt;
  Login login{*user, *token};
  // Recording each use would make every status check a write; once an hour
  // is plenty for a 30-day idle limit.
  // A failed write (a full disk) must not turn a valid login away.
  if (now - user->last_used >= 3600) {
    // Example: last used at 1000 and now 4600 means 3600 seconds have passed, so the use is
    // recorded.
    try {
      store_.touch_session(hash, now);
      // Set only after the write succeeds, so the cookie is renewed only when the store's record
      // was.
      login.refresh_cookie = true;
    } catch (const store::StoreError& e) {
      log_store_error("recording a session's use", e);
    }
  }
  return login;
}

HttpResponse SyncApi::status(const HttpRequest& request) {
  auto login = current_login(request);
  // Always 200: an absent or expired login reads as authenticated false with an empty username.
  HttpResponse r = json_response(200, json({{"authenticated", login.has_value()},
                                            {"username", login ? login->user.name : std::string()}}));
  if (login && login->refresh_cookie)
    r.headers.emplace_back("Set-Cookie", sessions::session_cookie(login->token, config_.secure_cookies));
  return r;
}

HttpResponse SyncApi::login(const HttpRequest& request) {
  auto body = read_top_level(request.body);
  if (!body || !body->is("username", JsonType::String) || !body->is("password", JsonType::String))
    return error(400, kBadRequest);
  const std::string& name = body->strings.at("username");
  const std::string& password = body->strings.at("password");
  const std::int64_t now = clock_();

  // The throttle is consulted before the user lookup and the hash, so a blocked attempt costs no
  // hashing; minutes round up, so a 61-second wait shows 2.
  if (std::int64_t wait = throttle_.wait_seconds(name, request.client_address, now); wait > 0) {
    const std::int64_t minutes = (wait + 59) / 60;
    HttpResponse r = error(429, "登录失败次数过多，请 " + std::to_string(minutes) + " 分钟后再试");
    r.headers.emplace_back("Retry-After", std::to_string(wait));
    return r;
  }

  auto user = store_.find_user(name);
  // verify hashes even for an unknown name and returns false without a stored hash, so user is
  // present past this check.
  if (!hasher_.verify(user ? std::optional(user->password_hash) : std::nullopt, password)) {
    throttle_.record_failure(name, request.client_address, now);
    return error(401, kWrongLogin);
  }
  throttle_.record_success(name);

  // The session the request carried is deleted before a new token is issued, so the earlier cookie
  // stops working.
  if (auto old = sessions::token_from_cookies(request.header("Cookie"))) store_.delete_session(sessions::token_hash(*old));
  const std::string token = sessions::new_token();
  // Only the token's hash is stored; the plain token goes out once, in the cookie.
  store_.create_session(sessions::token_hash(token), user->id, clock_());
  HttpResponse r = json_response(200, json({{"ok", true}, {"username", user->name}}));
  r.headers.emplace_back("Set-Cookie", sessions::session_cookie(token, config_.secure_cookies));
  return r;
}

HttpResponse SyncApi::logout(const HttpRequest& request) {
  if (auto token = sessions::token_from_cookies(request.header("Cookie"))) store_.delete_session(sessions::token_hash(*token));
  HttpResponse r = json_response(200, json({{"ok", true}}));
  r.headers.emplace_back("Set-Cookie", sessions::cleared_cookie(config_.secure_cookies));
  return r;
}

HttpResponse SyncApi::push(const HttpRequest& request) {
  auto login = current_login(request);
  if (!login) return not_confirmed(401, kNotLoggedIn);
  // Login is checked before the body is parsed; settings must be an object, and so must history if
  // present.
  auto body = read_top_level(request.body);
  if (!body || !body->is("settings", JsonType::Object) ||
      (body->has("history") && !body->is("history", JsonType::Object)))
    return not_confirmed(400, kBadRequest);
  // The raw body is stored as received, not re-serialised, and pull returns those same bytes.
  const std::int64_t version = store_.push(login->user.user_id, request.body, clock_(), config_.keep_versions);
  return json_response(200, json({{"ok", true}, {"version", version}}));
}

HttpResponse SyncApi::pull(const HttpRequest& request) {
  auto login = current_login(request);
  if (!login) return error(401, kNotLoggedIn);
  auto record = store_.latest(login->user.user_id);
  if (!record) return error(404, kNoData);
  return json_response(200, std::move(*record));
}

// The page set, answered by the same page-scheme code as the desktop
// program. A path outside it is a plain 404 here (the page scheme's own
// not-found status is the desktop's convention).
HttpResponse SyncApi::page(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse r = error(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  HttpResponse r;
  if (request.path == "/") {
    r.status = 302;
    r.headers = {{"Location", "/dashboard.html"}};
    return r;
  }
  // The path serves as the URL; with no "://" in it, the page scheme takes it as a path directly.
  page_scheme::Request page_request{request.method, request.path, {}, {}};
  page_scheme::Response answer = page_scheme::handle(pages_, page_request);
  // The page scheme falls back to /index.html, so this 404 appears only when no candidate, the
  // root page included, could be read.
  r.status = answer.status == 500 ? 404 : answer.status;
  r.headers = std::move(answer.headers);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::move(answer.body);
  return r;
}

}  // namespace orvalen::sync::api
