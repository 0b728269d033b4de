#include "sync_forward/forward_rules.h"

#include <gtest/gtest.h>

#include "fixture_assets.h"

namespace orvalen::sync_forward {
namespace {

using orvalen::testing::brotli;

// ---------------------------------------------------------------- addresses

struct AddressCase {
  const char* text;
  const char* base;  // nullptr: refused
};

const AddressCase kAddresses[] = {
    // accepted, in normal form
    {"https://sync.example.com", "https://sync.example.com"},
    {"https://sync.example.com/", "https://sync.example.com"},
    {"HTTPS://Sync.Example.COM:8443/", "https://sync.example.com:8443"},
    {"https://203.0.113.7", "https://203.0.113.7"},
    {"https://[2001:db8::1]:9000", "https://[2001:db8::1]:9000"},
    {"https://xn--fiqs8s.example", "https://xn--fiqs8s.example"},
    // plain http: loopback only
    {"http://127.0.0.1:8420", "http://127.0.0.1:8420"},
    {"http://127.8.9.10", "http://127.8.9.10"},
    {"http://localhost:8420/", "http://localhost:8420"},
    {"http://LocalHost", "http://localhost"},
    {"http://[::1]:8420", "http://[::1]:8420"},
    {"http://sync.example.com", nullptr},
    {"http://192.168.1.2:8420", nullptr},
    {"http://128.0.0.1", nullptr},
    {"http://0.0.0.0:8420", nullptr},
    {"http://[::ffff:127.0.0.1]", nullptr},
    {"http://localhost.:8420", nullptr},
    {"http://localhost.example.com", nullptr},
    {"http://127.0.0.1.example.com", nullptr},
    // other schemes
    {"ftp://sync.example.com", nullptr},
    {"file:///etc/passwd", nullptr},
    {"orvalen://orvalen.localhost", nullptr},
    {"javascript:alert(1)", nullptr},
    {"wss://sync.example.com", nullptr},
    {"data:text/plain,hi", nullptr},
    // user-info tricks
    {"https://user:pass@sync.example.com", nullptr},
    {"https://sync.example.com@evil.example", nullptr},
    {"http://127.0.0.1@evil.example", nullptr},
    {"http://evil.example@127.0.0.1", nullptr},
    {"https://@sync.example.com", nullptr},
    {"http://127.0.0.1\\@evil.example", nullptr},
    // malformed or more than a base address
    {"", nullptr},
    {"sync.example.com", nullptr},
    {"//sync.example.com", nullptr},
    {"https://", nullptr},
    {"https:///api", nullptr},
    {"https://sync.example.com/prefix", nullptr},
    {"https://sync.example.com/?x=1", nullptr},
    {"https://sync.example.com/#top", nullptr},
    {"https://sync.example.com:0", nullptr},
    {"https://sync.example.com:65536", nullptr},
    {"https://sync.example.com:port", nullptr},
    {"https://sync..example.com", nullptr},
    {"https://sync-1_a.example.com", "https://sync-1_a.example.com"},
    {"https://sync.example.com!", nullptr},
    {" https://sync.example.com", nullptr},
    {"https://sync.example.com\r\nX: y", nullptr},
    {"https://sync.exa mple.com", nullptr},
    {"https://%31%32%37.0.0.1", nullptr},
    {"http://[fe80::1%25eth0]", nullptr},
    {"https://sünc.example.com", nullptr},
};

TEST(SyncServerAddress, AcceptsOnlyHttpsOrLoopbackHttpBases) {
  for (const auto& c : kAddresses) {
    auto base = server_base(c.text);
    if (c.base == nullptr) {
      EXPECT_FALSE(base.has_value()) << c.text << " gave " << base.value_or("");
    } else {
      EXPECT_EQ(base.value_or("(refused)"), c.base) << c.text;
    }
  }
}

TEST(SyncServerAddress, LoopbackHosts) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.255.254", "::1", "[::1]"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  for (const char* host : {"", "localhost.", "local", "126.0.0.1", "10.0.0.1", "::", "::2", "[::1", "example.com"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
}

// ---------------------------------------------------------------- requests

const orvalen::testing::FixtureTable& pages() {
  static const orvalen::testing::FixtureTable table({
      {"/dashboard.html", brotli("<!DOCTYPE html>")},
      {"/js/app.js", brotli("var a;")},
  });
  return table;
}

const std::string kOrigin = "orvalen://orvalen.localhost";
const std::string kServer = "https://sync.example.com";

page_scheme::Request request(std::string method, std::string path, page_scheme::Headers headers = {},
                             std::string body = "") {
  return page_scheme::Request{std::move(method), kOrigin + path, std::move(headers), std::move(body)};
}

struct RouteCase {
  const char* name;
  page_scheme::Request request;
  const char* target;  // nullptr: answered by the page scheme
};

TEST(SyncForwardDecision, WhichRequestsGoToTheServer) {
  const page_scheme::Headers named{{"X-Orvalen-Server", kServer}};
  const RouteCase cases[] = {
      {"status", request("GET", "/api/auth/status", named), "https://sync.example.com/api/auth/status"},
      {"login", request("POST", "/api/auth/login", named), "https://sync.example.com/api/auth/login"},
      {"logout", request("POST", "/api/auth/logout", named), "https://sync.example.com/api/auth/logout"},
      {"push", request("POST", "/api/sync", named), "https://sync.example.com/api/sync"},
      {"pull", request("GET", "/api/data", named), "https://sync.example.com/api/data"},
      {"header name in any case", request("GET", "/api/data", {{"x-orvalen-server", kServer}}),
       "https://sync.example.com/api/data"},
      {"loopback server", request("GET", "/api/data", {{"X-Orvalen-Server", "http://127.0.0.1:8420/"}}),
       "http://127.0.0.1:8420/api/data"},
      // no server named: today's answers
      {"no header", request("GET", "/api/auth/status"), nullptr},
      {"empty header", request("GET", "/api/auth/status", {{"X-Orvalen-Server", ""}}), nullptr},
      // the page set's own paths and everything else on the page origin
      {"document", request("GET", "/dashboard.html", named), nullptr},
      {"script", request("GET", "/js/app.js", named), nullptr},
      {"start", request("GET", "/", named), nullptr},
      {"other API path", request("GET", "/api/users", named), nullptr},
      {"API prefix", request("GET", "/api/", named), nullptr},
      {"longer path", request("GET", "/api/sync/extra", named), nullptr},
      {"dot segments", request("GET", "/api/auth/../sync", named), nullptr},
      {"doubled separator", request("GET", "/api//sync", named), nullptr},
      {"escaped separator", request("GET", "/api%2Fsync", named), nullptr},
      {"letter case", request("GET", "/API/sync", named), nullptr},
      {"query", request("GET", "/api/data?all=1", named), nullptr},
      {"fragment", request("GET", "/api/data#x", named), nullptr},
      // methods other than the client's
      {"PUT", request("PUT", "/api/sync", named), nullptr},
      {"DELETE", request("DELETE", "/api/data", named), nullptr},
      {"OPTIONS", request("OPTIONS", "/api/sync", named), nullptr},
      {"lower-case get", request("get", "/api/data", named), nullptr},
      // another origin in the URL
      {"other origin", {"GET", "https://evil.example/api/data", named, ""}, nullptr},
      {"origin as prefix", {"GET", kOrigin + ".evil.example/api/data", named, ""}, nullptr},
      // refused addresses
      {"file scheme", request("GET", "/api/auth/status", {{"X-Orvalen-Server", "file:///tmp"}}), nullptr},
      {"http off loopback", request("POST", "/api/sync", {{"X-Orvalen-Server", "http://sync.example.com"}}), nullptr},
      {"user info", request("POST", "/api/auth/login", {{"X-Orvalen-Server", "https://a@127.0.0.1"}}), nullptr},
      {"malformed", request("GET", "/api/auth/status", {{"X-Orvalen-Server", "https://"}}), nullptr},
  };
  for (const auto& c : cases) {
    auto out = decide(pages().store(), c.request);
    if (c.target == nullptr) {
      EXPECT_FALSE(out.has_value()) << c.name << " went to " << (out ? out->url : "");
    } else {
      ASSERT_TRUE(out.has_value()) << c.name;
      EXPECT_EQ(out->url, c.target) << c.name;
      EXPECT_EQ(out->method, c.request.method) << c.name;
    }
  }
}

TEST(SyncForwardDecision, PathsThePageSetServesAreNeverForwarded) {
  const orvalen::testing::FixtureTable with_api_files({
      {"/api/data.html", brotli("a page file")},
      {"/api/sync/index.html", brotli("another")},
      {"/index.html", brotli("start")},  // the last-resort fallback must not block every path
  });
  const page_scheme::Headers named{{"X-Orvalen-Server", kServer}};
  EXPECT_FALSE(decide(with_api_files.store(), request("GET", "/api/data", named)).has_value());
  EXPECT_FALSE(decide(with_api_files.store(), request("POST", "/api/sync", named)).has_value());
  EXPECT_TRUE(decide(with_api_files.store(), request("GET", "/api/auth/status", named)).has_value());
}

TEST(SyncForwardDecision, OnlyAcceptAndContentTypeGoOut) {
  auto out = decide(pages().store(),
                    request("POST", "/api/auth/login",
                            {{"X-Orvalen-Server", kServer},
                             {"accept", "application/json"},
                             {"Content-Type", "application/json"},
                             {"Cookie", "session=page-side"},
                             {"Origin", kOrigin},
                             {"Referer", kOrigin + "/dashboard.html"},
                             {"Authorization", "Basic eDp5"},
                             {"User-Agent", "WebKit"},
                             {"X-Custom", "1"}},
                            R"({"username":"a","password":"b"})"));
  ASSERT_TRUE(out.has_value());
  const page_scheme::Headers expected{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  EXPECT_EQ(out->headers, expected);
}

TEST(SyncForwardDecision, NoHeadersGoOutWhenThePageSentNone) {
  auto out = decide(pages().store(), request("GET", "/api/auth/status", {{"X-Orvalen-Server", kServer}}));
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->headers.empty());
}

// ---------------------------------------------------------------- answers

TEST(SyncForwardAnswer, StatusBodyAndTypeComeBack) {
  auto r = relay(401, "application/json; charset=utf-8", R"({"error":"密码错误"})");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"error":"密码错误"})");
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
  EXPECT_EQ(r.headers.size(), 2u);

  auto bare = relay(204, "", "");
  EXPECT_EQ(bare.status, 204);
  EXPECT_EQ(bare.header("Content-Type"), "");
  EXPECT_EQ(bare.headers.size(), 1u);
}

TEST(SyncForwardAnswer, FailuresAreJsonErrorsThePageCanShow) {
  for (auto why : {Failure::kUnreachable, Failure::kCertificate, Failure::kTooLarge, Failure::kBadAnswer}) {
    auto r = failed(why);
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body.rfind("{\"error\":\"", 0), 0u) << r.body;
    EXPECT_EQ(r.body.substr(r.body.size() - 2), "\"}") << r.body;
    EXPECT_EQ(r.body.find("authenticated"), std::string::npos);
  }
  EXPECT_NE(failed(Failure::kUnreachable).body, failed(Failure::kCertificate).body);
}

}  // namespace
}  // namespace orvalen::sync_forward
