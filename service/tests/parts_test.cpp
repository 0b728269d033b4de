// The small parts: body checks, tokens and cookies, names, addresses, the
// access log line.
#include <gtest/gtest.h>

#include "accounts/names.h"
#include "api/json_body.h"
#include "cli/public_url.h"
#include "http/access_log.h"
#include "http/http_server.h"
#include "sessions/session_token.h"

namespace orvalen::sync {
namespace {

TEST(JsonBody, ReportsTopLevelTypesAndStrings) {
  auto top = api::read_top_level(R"({"username":"小明","n":1.5e3,"o":{"deep":[1]},"a":[],"b":true,"z":null})");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->strings.at("username"), "小明");
  EXPECT_TRUE(top->is("n", api::JsonType::Number));
  EXPECT_TRUE(top->is("o", api::JsonType::Object));
  EXPECT_TRUE(top->is("a", api::JsonType::Array));
  EXPECT_TRUE(top->is("b", api::JsonType::Bool));
  EXPECT_TRUE(top->is("z", api::JsonType::Null));
  EXPECT_FALSE(top->has("deep")) << "only the top level";
  auto escaped = api::read_top_level(R"({"p":"a\"b\u00e9\n"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->strings.at("p"), "a\"b\xC3\xA9\n");
}

TEST(JsonBody, NestingIsLimitedWithoutRecursion) {
  std::string why;
  // kMaxDepth - 1 arrays inside the outer object make kMaxDepth levels in all, and that depth must
  // still parse.
  auto at_limit = std::string(api::kMaxDepth - 1, '[');
  EXPECT_TRUE(api::read_top_level("{\"a\":" + at_limit + std::string(api::kMaxDepth - 1, ']') + "}"));
  // Deep enough to overflow a recursive parser's stack.
  const std::size_t n = 4'000'000;
  EXPECT_FALSE(api::read_top_level("{\"a\":" + std::string(n, '[') + std::string(n, ']') + "}", &why));
  EXPECT_EQ(why, "nested too deep");
  EXPECT_FALSE(api::read_top_level("[]", &why));
  EXPECT_EQ(why, "not an object");
}

TEST(SessionToken, TokensAreRandomAndHashedToHex) {
  auto a = sessions::new_token(), b = sessions::new_token();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  // A fixed input must hash to a fixed 64-digit lowercase hex string.
  EXPECT_EQ(sessions::token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SessionToken, CookieHeaderParsing) {
  const std::string t(43, 'A');
  struct Case {
    std::string header;
    bool found;
  } cases[] = {
      {"orvalen_session=" + t, true},
      {"theme=dark; orvalen_session=" + t + "; x=1", true},
      {"theme=dark;orvalen_session=" + t, true},
      {"orvalen_session=" + t.substr(1), false},
      {"orvalen_session=" + t + "A", false},
      {"orvalen_session=" + t.substr(1) + "%", false},
      {"xorvalen_session=" + t, false},
      {"", false},
      {"orvalen_session", false},
  };
  // Only the exact cookie name followed by exactly 43 token characters counts. A longer name
  // ending in it fails, as do a missing '=' and a '%' in the token, while the space after ';' is
  // optional.
  for (const auto& c : cases) EXPECT_EQ(sessions::token_from_cookies(c.header).has_value(), c.found) << c.header;
}

TEST(Names, AccountNamesAndPasswords) {
  EXPECT_EQ(accounts::name_problem("alice"), "");
  EXPECT_EQ(accounts::name_problem("张 三"), "");
  // The rejected names are empty, 65 characters long, padded with blanks or tabs, broken by a line
  // feed, or a lone 0xFF byte, which is never valid UTF-8; an inner space is accepted.
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string(" alice"), std::string("alice\t"),
                          std::string("a\nb"), std::string("\xFF")})
    EXPECT_NE(accounts::name_problem(bad), "") << bad;
  EXPECT_EQ(accounts::password_problem("correct horse battery"), "");
  // Passwords may hold inner spaces but no padding at either end, and 1025 characters is too long.
  EXPECT_NE(accounts::password_problem(" padded "), "");
  EXPECT_NE(accounts::password_problem(std::string(1025, 'x')), "");
}

TEST(PublicUrl, OriginAndSecureFlag) {
  struct Case {
    const char* url;
    const char* origin;
    bool https;
  } cases[] = {
      {"https://sync.example.org", "https://sync.example.org", true},
      {"https://Sync.Example.org:443/app/", "https://sync.example.org", true},
      {"http://192.168.1.5:8420/", "http://192.168.1.5:8420", false},
      {"http://host:80", "http://host", false},
  };
  // Origins are lowercased and drop the path and the scheme's default port (443 for https, 80 for
  // http); a non-default port stays.
  for (const auto& c : cases) {
    auto url = cli::parse_public_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->origin, c.origin);
    EXPECT_EQ(url->https, c.https);
  }
  // A missing scheme, any scheme other than http or https, an empty host and user info in the URL
  // are all refused.
  for (const char* bad : {"sync.example.org", "ftp://x", "https://", "https://user@host/"})
    EXPECT_FALSE(cli::parse_public_url(bad)) << bad;
}

TEST(Listen, AddressForms) {
  std::string host;
  std::uint16_t port = 0;
  ASSERT_TRUE(http::parse_listen("127.0.0.1:8420", host, port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8420);
  ASSERT_TRUE(http::parse_listen("[::1]:9000", host, port));
  EXPECT_EQ(host, "::1");
  ASSERT_TRUE(http::parse_listen(":0", host, port));
  // An empty host becomes the IPv4 wildcard address, and port 0 is accepted.
  EXPECT_EQ(host, "0.0.0.0");
  EXPECT_EQ(port, 0);
  // An empty port, a port above 65535, a bracketed host with no port and a non-numeric port all
  // fail.
  for (const char* bad : {"127.0.0.1:", "host:99999", "[::1]", "a:b"}) EXPECT_FALSE(http::parse_listen(bad, host, port)) << bad;
}

TEST(AccessLog, OneLineWithoutQueryOrControlBytes) {
  EXPECT_EQ(http::access_line("POST", "/api/sync", 200, 3.25), "POST /api/sync 200 3.2ms\n");
  EXPECT_EQ(http::access_line("GET", "/api/data?token=secret", 401, 0.5), "GET /api/data 401 0.5ms\n");
  // The query string is dropped so its values never reach the log, durations show one decimal
  // (3.25 prints as 3.2), and line feeds and spaces in the path become \xHH escapes, so each
  // request stays on one line.
  EXPECT_EQ(http::access_line("GET", "/a\nGET /forged 200", 404, 1), "GET /a\\x0AGET\\x20/forged\\x20200 404 1.0ms\n");
}

}  // namespace
}  // namespace orvalen::sync
