// The service's answers: the account and record requests under /api/, and
// the page set for everything else. Pure apart from the store: no sockets,
// so tests and the fuzzer call it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "accounts/password.h"
#include "api/http_message.h"
#include "assets/asset_store.h"
#include "store/store.h"
#include "throttle/login_throttle.h"

namespace orvalen::sync::api {

inline constexpr std::size_t kMaxBodyBytes = 16u << 20;

struct ApiConfig {
  // The origin a browser sees the service at ("https://sync.example.org"),
  // or empty to take it from each request's Host header.
  std::string public_origin;
  bool secure_cookies = false;
  int keep_versions = 30;
};

using Clock = std::function<std::int64_t()>;  // seconds since the epoch
std::int64_t system_seconds();

class SyncApi {
 public:
  SyncApi(store::Store& store, accounts::PasswordHasher& hasher, throttle::LoginThrottle& throttle,
          assets::AssetStore pages, ApiConfig config, Clock clock = system_seconds);

  HttpResponse handle(const HttpRequest& request);

  // The answer to a body over kMaxBodyBytes, also used by the HTTP layer
  // when it stops reading one early.
  static HttpResponse too_large();

 private:
  struct Login {
    store::SessionUser user;
    std::string token;
    bool refresh_cookie = false;
  };
  std::optional<Login> current_login(const HttpRequest& request);
  bool origin_allowed(const HttpRequest& request) const;

  HttpResponse status(const HttpRequest& request);
  HttpResponse login(const HttpRequest& request);
  HttpResponse logout(const HttpRequest& request);
  HttpResponse push(const HttpRequest& request);
  HttpResponse pull(const HttpRequest& request);
  HttpResponse page(const HttpRequest& request) const;

  store::Store& store_;
  accounts::PasswordHasher& hasher_;
  throttle::LoginThrottle& throttle_;
  assets::AssetStore pages_;
  ApiConfig config_;
  Clock clock_;
};

}  // namespace orvalen::sync::api
