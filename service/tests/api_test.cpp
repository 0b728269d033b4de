// The service's requests as the page's sync client makes them, on every engine.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "sessions/session_token.h"

namespace orvalen::sync::api {
namespace {

using testing::ApiHarness;

// Contains non-ASCII text and a running timer, so a pull must give back exactly these bytes.
const std::string kRecord =
    R"({"settings":{"role":"general","tasks":[{"id":"t1","name":"读书","targetHours":1}],"account":{"username":"alice","passwordHash":""}},"history":{"2026-12-16":{"notes":"","tasks":{"t1":{"completed":false,"elapsedSeconds":42,"status":"running","promptedEnd":false}}}}})";

// Runs every test once per engine name from engine_names(). Each test gets a fresh store with
// alice already added.
class ApiTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto store = testing::fresh_store(GetParam());
    // An engine that cannot be reached gives no store, and its tests are skipped instead of
    // failing.
    if (!store) GTEST_SKIP() << "no PostgreSQL server (ORVALEN_TEST_PG is not set)";
    h = std::make_unique<ApiHarness>(std::move(store));
    h->add_user("alice", "correct horse");
  }
  std::unique_ptr<ApiHarness> h;
};

// Walks one session from anonymous status through login, a 404 before any push, a push with an
// exact pull, and logout, after which both reads and writes get 401.
TEST_P(ApiTest, LoginStatusPushPullAndLogout) {
  auto status = h->send("GET", "/api/auth/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"authenticated":false,"username":""})");

  auto login = h->login("alice", "correct horse");
  ASSERT_EQ(login.status, 200);
  EXPECT_EQ(h->send("GET", "/api/auth/status").body, R"({"authenticated":true,"username":"alice"})");

  // A signed-in user with no pushed record gets 404 with an error body, not an empty record.
  auto never = h->send("GET", "/api/data");
  EXPECT_EQ(never.status, 404);
  EXPECT_NE(never.body.find("\"error\""), std::string::npos);

  auto push = h->send("POST", "/api/sync", kRecord);
  EXPECT_EQ(push.status, 200);
  EXPECT_NE(push.body.find(R"("ok":true)"), std::string::npos);
  auto pull = h->send("GET", "/api/data");
  EXPECT_EQ(pull.status, 200);
  EXPECT_EQ(pull.body, kRecord) << "returned byte for byte";
  EXPECT_EQ(pull.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(pull.header("Cache-Control"), "no-store");

  auto logout = h->send("POST", "/api/auth/logout", "{}");
  EXPECT_EQ(logout.status, 200);
  // Max-Age=0 tells the browser to drop the cookie.
  EXPECT_NE(std::string(logout.header("Set-Cookie")).find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(h->send("GET", "/api/auth/status").body, R"({"authenticated":false,"username":""})");
  EXPECT_EQ(h->send("GET", "/api/data").status, 401);
  auto refused = h->send("POST", "/api/sync", kRecord);
  EXPECT_EQ(refused.status, 401);
  EXPECT_NE(refused.body.find(R"("ok":false)"), std::string::npos);
}

// The cookie carries HttpOnly, SameSite=Strict, Path=/ and a 30-day Max-Age, and it carries Secure
// only when secure_cookies is set. The store can find the session by the token's hash but not by
// the token itself.
TEST_P(ApiTest, SessionCookieFlagsAndStoredTokenHash) {
  auto login = h->login("alice", "correct horse");
  const std::string cookie(login.header("Set-Cookie"));
  for (const char* flag : {"; HttpOnly", "; SameSite=Strict", "; Path=/", "; Max-Age=2592000"})
    EXPECT_NE(cookie.find(flag), std::string::npos) << flag << " in " << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain http public address";
  // login() cut the cookie at the first ';', so the token is everything after '='.
  const std::string token = h->cookie.substr(h->cookie.find('=') + 1);
  EXPECT_EQ(token.size(), 43u) << "256 bits, base64url";
  EXPECT_FALSE(h->store->find_session(token, 0)) << "the token itself is not stored";
  EXPECT_TRUE(h->store->find_session(sessions::token_hash(token), 0));

  ApiConfig https;
  https.public_origin = "https://sync.example.org";
  https.secure_cookies = true;
  // A separate harness on the memory engine, since only the config differs from the parameterized
  // one.
  ApiHarness tls(testing::fresh_store("memory"), https);
  tls.add_user("alice", "pw");
  EXPECT_NE(std::string(tls.login("alice", "pw").header("Set-Cookie")).find("; Secure"), std::string::npos);
}

// A wrong password and an unknown name get the same status and the same body, so the answer does
// not reveal which names exist.
TEST_P(ApiTest, WrongPasswordAndUnknownNameGetTheSameAnswer) {
  auto wrong = h->login("alice", "wrong");
  auto unknown = h->login("mallory", "whatever");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(wrong.body, unknown.body);
  EXPECT_EQ(wrong.body, R"({"error":"用户名或密码错误"})");
  EXPECT_TRUE(wrong.header("Set-Cookie").empty());
}

TEST_P(ApiTest, LoginsAreThrottledPerAccountAndPerAddress) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h->login("alice", "wrong", "10.0.0.1").status, 401);
  auto sixth = h->login("alice", "correct horse", "10.0.0.2");
  EXPECT_EQ(sixth.status, 429) << "even the right password waits: the account is throttled";
  EXPECT_NE(sixth.body.find("15 分钟"), std::string::npos) << sixth.body;
  // All five failures happened at the same clock time, so the wait is the full 900 s window.
  EXPECT_EQ(sixth.header("Retry-After"), "900");
  // The address is throttled too, for any name.
  h->add_user("bob", "pw");
  EXPECT_EQ(h->login("bob", "pw", "10.0.0.1").status, 429);
  // A fresh address used with an account that has no failures gets in.
  EXPECT_EQ(h->login("bob", "pw", "10.0.0.3").status, 200);

  h->now += 15 * 60;  // the window passes
  // After exactly 900 s the failures fall out of the window, and the wait is over.
  EXPECT_EQ(h->login("alice", "correct horse", "10.0.0.2").status, 200);
}

// Four failures from four different addresses stay under the limit. The success then clears the
// account, so four more failures still do not reach five.
TEST_P(ApiTest, ASuccessClearsTheAccountsFailures) {
  for (int i = 0; i < 4; ++i) h->login("alice", "wrong", "10.0.0." + std::to_string(i));
  EXPECT_EQ(h->login("alice", "correct horse", "10.0.0.9").status, 200);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h->login("alice", "wrong", "10.0.1." + std::to_string(i)).status, 401);
  EXPECT_EQ(h->login("alice", "correct horse", "10.0.1.9").status, 200);
}

// Idle time is counted from the last use: 29 days and then 29 more keep the session, but a gap of
// over 30 days ends it. A password change also ends the session, and the old password stops
// working.
TEST_P(ApiTest, SessionsEndAfterThirtyIdleDaysAndOnPasswordChange) {
  h->login("alice", "correct horse");
  h->now += 29 * 24 * 3600;
  auto used = h->send("GET", "/api/auth/status");
  EXPECT_NE(used.body.find("true"), std::string::npos);
  EXPECT_FALSE(used.header("Set-Cookie").empty()) << "a use renews the cookie's lifetime";
  h->now += 29 * 24 * 3600;
  EXPECT_NE(h->send("GET", "/api/auth/status").body.find("true"), std::string::npos) << "used 29 days ago";
  h->now += 30 * 24 * 3600 + 1;
  EXPECT_NE(h->send("GET", "/api/auth/status").body.find("false"), std::string::npos);

  h->login("alice", "correct horse");
  h->store->set_password("alice", h->hasher.hash("new"));
  EXPECT_NE(h->send("GET", "/api/auth/status").body.find("false"), std::string::npos);
  EXPECT_EQ(h->login("alice", "correct horse").status, 401);
  EXPECT_EQ(h->login("alice", "new").status, 200);
}

// Writes need a JSON Content-Type, matched without regard to case and allowed to carry parameters.
// An Origin header, when present, must match the service. Cases with no Origin header still pass.
TEST_P(ApiTest, PostsNeedJsonAndTheServicesOrigin) {
  h->login("alice", "correct horse");
  struct Case {
    const char* what;
    Headers headers;
    int status;
  } cases[] = {
      {"no content type", {{"Content-Type", ""}}, 403},
      {"form post", {{"Content-Type", "application/x-www-form-urlencoded"}}, 403},
      {"text/plain", {{"Content-Type", "text/plain"}}, 403},
      {"json with charset", {{"Content-Type", "Application/JSON; charset=utf-8"}}, 200},
      {"other origin", {{"Content-Type", "application/json"}, {"Origin", "http://evil.example"}}, 403},
      {"null origin", {{"Content-Type", "application/json"}, {"Origin", "null"}}, 403},
      {"own origin", {{"Content-Type", "application/json"}, {"Origin", "http://sync.test:8420"}, {"Host", "sync.test:8420"}}, 200},
      {"origin of another port", {{"Content-Type", "application/json"}, {"Origin", "http://sync.test:9999"}, {"Host", "sync.test:8420"}}, 403},
  };
  for (const auto& c : cases) {
    auto r = h->send("POST", "/api/sync", kRecord, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  // A refused login never reaches the password check or the throttle.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(h->send("POST", "/api/auth/login", R"({"username":"alice","password":"x"})", {{"Content-Type", "text/plain"}}).status, 403);
  // If those ten refusals had counted as failures, alice would now be throttled, so the successful
  // login shows they did not count. The cookie is cleared first so the login starts from a
  // signed-out client.
  h->cookie.clear();
  EXPECT_EQ(h->login("alice", "correct horse").status, 200);
}

// With public_origin set, only that exact origin is accepted, even when the other origin matches
// the Host header.
TEST_P(ApiTest, AFixedPublicOriginIsTheOnlyOneAccepted) {
  ApiConfig config;
  config.public_origin = "https://sync.example.org";
  ApiHarness fixed(testing::fresh_store("memory"), config);
  fixed.add_user("alice", "pw");
  EXPECT_EQ(fixed.send("POST", "/api/auth/login", R"({"username":"alice","password":"pw"})",
                       {{"Origin", "https://sync.example.org"}, {"Host", "127.0.0.1:8420"}}).status, 200);
  EXPECT_EQ(fixed.send("POST", "/api/auth/login", R"({"username":"alice","password":"pw"})",
                       {{"Origin", "http://127.0.0.1:8420"}, {"Host", "127.0.0.1:8420"}}).status, 403);
}

// Each bad body is refused with ok:false, and the later 404 shows none of them was stored. The
// oversized case is kMaxBodyBytes of padding plus its wrapper, so it is always over the limit.
// Nesting 100000 levels deep is refused, while 50 levels is accepted.
TEST_P(ApiTest, BadBodiesGetA4xxAndStoreNothing) {
  h->login("alice", "correct horse");
  std::string deep = R"({"settings":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  struct Case {
    const char* what;
    std::string body;
    int status;
  } cases[] = {
      {"oversized", R"({"settings":{},"pad":")" + std::string(kMaxBodyBytes, 'x') + "\"}", 413},
      {"empty", "", 400},
      {"not json", "settings=1", 400},
      {"array", "[1,2]", 400},
      {"string", R"("text")", 400},
      {"null", "null", 400},
      {"no settings", R"({"history":{}})", 400},
      {"settings is a list", R"({"settings":[],"history":{}})", 400},
      {"settings is a string", R"({"settings":"x","history":{}})", 400},
      {"settings is null", R"({"settings":null})", 400},
      {"history is a list", R"({"settings":{},"history":[]})", 400},
      {"deep nesting", deep, 400},
      {"invalid utf-8", "{\"settings\":{\"name\":\"\xC3\x28\"}}", 400},
      {"overlong utf-8", "{\"settings\":{\"name\":\"\xC0\xAF\"}}", 400},
      {"truncated", R"({"settings":{)", 400},
      {"trailing garbage", R"({"settings":{}} x)", 400},
      {"nul then garbage", std::string(R"({"settings":{}})") + '\0' + "junk", 400},
      {"two documents", R"({"settings":{}}{"settings":{}})", 400},
      {"NaN", R"({"settings":{"a":NaN}})", 400},
  };
  for (const auto& c : cases) {
    auto r = h->send("POST", "/api/sync", c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_NE(r.body.find(R"("ok":false)"), std::string::npos) << c.what;
  }
  EXPECT_EQ(h->send("GET", "/api/data").status, 404) << "nothing was stored";
  // Nesting within the limit is a record like any other.
  std::string nested = R"({"settings":{"a":)" + std::string(50, '[') + std::string(50, ']') + "}}";
  EXPECT_EQ(h->send("POST", "/api/sync", nested).status, 200);
  EXPECT_EQ(h->send("GET", "/api/data").body, nested);
}

// Malformed login bodies get 400 and do not count as failures. Otherwise five of them would
// throttle alice before the final correct login.
TEST_P(ApiTest, BadLoginBodiesAre400AndNotCountedAsFailures) {
  for (const char* body : {"", "[]", R"({"username":"alice"})", R"({"username":1,"password":"x"})",
                           R"({"username":"alice","password":null})"}) {
    auto r = h->send("POST", "/api/auth/login", body);
    EXPECT_EQ(r.status, 400) << body;
  }
  EXPECT_EQ(h->login("alice", "correct horse").status, 200);
}

// Pages are served beside the API: the .html suffix may be left off, a query string does not
// change the content type, / redirects to the dashboard, and a path that climbs out gets 404. A
// route asked with the wrong method answers 405.
TEST_P(ApiTest, PagesAreServedBesideTheApi) {
  auto doc = h->send("GET", "/dashboard.html");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.header("Content-Type"), "text/html");
  EXPECT_NE(doc.body.find("sync-status"), std::string::npos);
  EXPECT_EQ(h->send("GET", "/dashboard").status, 200);
  EXPECT_EQ(h->send("GET", "/js/app.js?v=2").header("Content-Type"), "text/javascript");
  auto root = h->send("GET", "/");
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.header("Location"), "/dashboard.html");
  auto missing = h->send("GET", "/secret.txt");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(h->send("GET", "/../../etc/passwd").status, 404);
  EXPECT_EQ(h->send("POST", "/dashboard.html", "{}").status, 405);
  EXPECT_EQ(h->send("GET", "/api/nothing").status, 404);
  auto wrong_method = h->send("GET", "/api/sync");
  EXPECT_EQ(wrong_method.status, 405);
  // A 405 names the allowed method in the Allow header.
  EXPECT_EQ(wrong_method.header("Allow"), "POST");
  EXPECT_EQ(h->send("POST", "/api/data", "{}").status, 405);
}

// Each test name carries its engine name, so the results show which engine failed.
INSTANTIATE_TEST_SUITE_P(Engines, ApiTest, ::testing::ValuesIn(testing::engine_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvalen::sync::api
