// A SyncApi over a chosen engine with a settable clock and the cheapest
// password hashing, and helpers to speak to it as the page's client does.
#pragma once

#include <memory>
#include <string>

#include "api/sync_api.h"
#include "engines.h"

namespace orvalen::sync::testing {

struct ApiHarness {
  explicit ApiHarness(std::unique_ptr<store::Store> s, api::ApiConfig config = {})
      : store(std::move(s)),
        hasher(accounts::HashCost::minimal()),
        api(*store, hasher, throttle, assets::embedded_store(), std::move(config), [this] { return now; }) {}

  void add_user(const std::string& name, const std::string& password) {
    store->add_user(name, hasher.hash(password), now);
  }

  api::HttpResponse send(const std::string& method, const std::string& path, const std::string& body = {},
                         api::Headers headers = {}, const std::string& address = "127.0.0.1") {
    api::HttpRequest r{method, path, std::move(headers), body, address};
    bool typed = false;
    for (const auto& [name, value] : r.headers) typed = typed || name == "Content-Type";
    if (method == "POST" && !typed) r.headers.emplace_back("Content-Type", "application/json");
    if (!cookie.empty()) r.headers.emplace_back("Cookie", cookie);
    return api.handle(r);
  }

  // Logs in and keeps the session cookie, as the browser would.
  api::HttpResponse login(const std::string& name, const std::string& password,
                          const std::string& address = "127.0.0.1") {
    auto r = send("POST", "/api/auth/login",
                  R"({"username":")" + name + R"(","password":")" + password + R"("})", {}, address);
    std::string set = std::string(r.header("Set-Cookie"));
    if (r.status == 200) cookie = set.substr(0, set.find(';'));
    return r;
  }

  std::int64_t now = 1'800'000'000;
  std::string cookie;
  std::unique_ptr<store::Store> store;
  accounts::PasswordHasher hasher;
  throttle::LoginThrottle throttle;
  api::SyncApi api;
};

}  // namespace orvalen::sync::testing
