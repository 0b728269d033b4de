// The forwarder against a stand-in sync server on loopback, in this process.
#include "sync_forward/forwarder.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvalen::sync_forward {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Seen {
  std::string method, path, body, cookie, content_type, accept, origin, server_header;
};

// Plays the service: a login sets a session cookie, the status check reports
// whether it came back, and a few paths misbehave on purpose.
class StandIn {
 public:
  explicit StandIn(GTlsCertificate* certificate = nullptr) {
    server_ = certificate != nullptr ? soup_server_new("tls-certificate", certificate, nullptr)
                                     : soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &StandIn::handle, this, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server_, 0,
                                         static_cast<SoupServerListenOptions>(
                                             SOUP_SERVER_LISTEN_IPV4_ONLY |
                                             (certificate != nullptr ? SOUP_SERVER_LISTEN_HTTPS : 0)),
                                         &error))
        << (error != nullptr ? error->message : "");
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~StandIn() {
    for (auto* held : held_) g_object_unref(held);
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  void stop() { soup_server_disconnect(server_); }
  std::string base(const char* scheme = "http") const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> seen;

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self_ptr) {
    auto* self = static_cast<StandIn*>(self_ptr);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    auto one = [&](const char* name) {
      const char* v = soup_message_headers_get_one(in, name);
      return std::string(v != nullptr ? v : "");
    };
    Seen s{soup_server_message_get_method(msg), path, "", one("Cookie"), one("Content-Type"), one("Accept"),
           one("Origin"), one("X-Orvalen-Server")};
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    if (body->length > 0) s.body.assign(body->data, body->length);
    self->seen.push_back(s);

    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    const std::string p(path);
    auto answer = [&](guint status, const std::string& json) {
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, json.data(), json.size());
      soup_server_message_set_status(msg, status, nullptr);
    };
    if (p == "/api/auth/login") {
      soup_message_headers_append(out, "Set-Cookie", "session=tok123; Max-Age=3600; Path=/; HttpOnly; SameSite=Strict");
      soup_message_headers_append(out, "X-Internal", "not for the page");
      answer(200, R"({"ok":true})");
    } else if (p == "/api/auth/status") {
      const bool in_session = s.cookie.find("session=tok123") != std::string::npos;
      answer(200, in_session ? R"({"authenticated":true,"username":"alice"})" : R"({"authenticated":false})");
    } else if (p == "/api/sync") {
      soup_message_headers_append(out, "Location", "/api/elsewhere");
      answer(302, "{}");
    } else if (p == "/api/data") {
      // Never answers: the client's time-out must end the request.
      soup_server_message_pause(msg);
      self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    } else if (p == "/api/auth/logout") {
      answer(200, std::string(kMaxAnswerBytes + 1, ' '));
    } else {
      answer(404, R"({"error":"no such path"})");
    }
  }

  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::vector<SoupServerMessage*> held_;
};

struct Result {
  bool called = false;
  std::optional<page_scheme::Response> answer;
};

// Sends through the forwarder and runs the loop until its answer.
Result forward(Forwarder& f, std::string method, std::string url, page_scheme::Headers headers = {},
               std::string body = "") {
  Result r;
  GInputStream* stream = nullptr;
  if (!body.empty()) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  f.send(Outgoing{std::move(method), std::move(url), std::move(headers)}, stream,
         [&r](std::optional<page_scheme::Response> a) {
           r.called = true;
           r.answer = std::move(a);
         });
  if (stream != nullptr) g_object_unref(stream);
  const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!r.called && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, TRUE);
  return r;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/orvalen-forward-XXXXXX";
    path_ = g_mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const page_scheme::Headers kJsonHeaders{{"Accept", "application/json"}, {"Content-Type", "application/json"}};

TEST(SyncForwarder, PassesMethodBodyAndTwoHeadersAndReturnsStatusAndBodyOnly) {
  StandIn server;
  Forwarder f("");
  const std::string body = R"({"username":"alice","password":"pw"})";
  Result r = forward(f, "POST", server.base() + "/api/auth/login", kJsonHeaders, body);
  ASSERT_TRUE(r.called && r.answer);
  EXPECT_EQ(r.answer->status, 200);
  EXPECT_EQ(r.answer->body, R"({"ok":true})");
  EXPECT_EQ(r.answer->header("Content-Type"), "application/json");
  EXPECT_EQ(r.answer->header("Set-Cookie"), "");
  EXPECT_EQ(r.answer->header("X-Internal"), "");

  ASSERT_EQ(server.seen.size(), 1u);
  const Seen& s = server.seen[0];
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.path, "/api/auth/login");
  EXPECT_EQ(s.body, body);
  EXPECT_EQ(s.content_type, "application/json");
  EXPECT_EQ(s.accept, "application/json");
  EXPECT_EQ(s.origin, "");
  EXPECT_EQ(s.server_header, "");
  EXPECT_EQ(s.cookie, "");
}

TEST(SyncForwarder, ALoginSurvivesARestartThroughTheCookieFile) {
  StandIn server;
  TempDir dir;
  const fs::path jar = dir.path() / "data" / "sync-cookies.sqlite";
  {
    Forwarder first(jar);
    Result status = forward(first, "GET", server.base() + "/api/auth/status", kJsonHeaders);
    ASSERT_TRUE(status.answer);
    EXPECT_EQ(status.answer->body, R"({"authenticated":false})");
    ASSERT_TRUE(forward(first, "POST", server.base() + "/api/auth/login", kJsonHeaders, "{}").answer);
    Result again = forward(first, "GET", server.base() + "/api/auth/status", kJsonHeaders);
    ASSERT_TRUE(again.answer);
    EXPECT_EQ(again.answer->body, R"({"authenticated":true,"username":"alice"})");
  }
  struct stat st {};
  ASSERT_EQ(stat(jar.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Forwarder restarted(jar);
  Result status = forward(restarted, "GET", server.base() + "/api/auth/status", kJsonHeaders);
  ASSERT_TRUE(status.answer);
  EXPECT_EQ(status.answer->body, R"({"authenticated":true,"username":"alice"})");
  EXPECT_EQ(server.seen.back().cookie, "session=tok123");
}

TEST(SyncForwarder, RedirectsAreNotFollowed) {
  StandIn server;
  Forwarder f("");
  Result r = forward(f, "POST", server.base() + "/api/sync", kJsonHeaders, "{}");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(r.answer->status, 302);
  ASSERT_EQ(server.seen.size(), 1u);
}

TEST(SyncForwarder, NoAnswerInTimeIsNoAnswerAtAll) {
  StandIn server;
  Forwarder f("", 300ms);
  const gint64 start = g_get_monotonic_time();
  Result r = forward(f, "GET", server.base() + "/api/data", kJsonHeaders);
  const gint64 took_ms = (g_get_monotonic_time() - start) / 1000;
  EXPECT_TRUE(r.called);
  EXPECT_FALSE(r.answer.has_value());
  EXPECT_GE(took_ms, 250);
  EXPECT_LT(took_ms, 5000);
}

TEST(SyncForwarder, AStoppedServerIsUnreachable) {
  StandIn server;
  server.stop();
  Forwarder f("");
  Result r = forward(f, "GET", server.base() + "/api/auth/status", kJsonHeaders);
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(r.answer->status, 502);
  EXPECT_EQ(r.answer->body, failed(Failure::kUnreachable).body);
}

TEST(SyncForwarder, ACertificateTheSystemDoesNotTrustFailsTheRequest) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(ORVALEN_TLS_FIXTURE, &error);
  ASSERT_NE(certificate, nullptr) << error->message;
  StandIn server(certificate);
  g_object_unref(certificate);
  Forwarder f("");
  Result r = forward(f, "POST", server.base("https") + "/api/auth/login", kJsonHeaders, "{}");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(r.answer->status, 502);
  EXPECT_EQ(r.answer->body, failed(Failure::kCertificate).body);
  EXPECT_TRUE(server.seen.empty());
}

TEST(SyncForwarder, AnOversizedAnswerIsRefused) {
  StandIn server;
  Forwarder f("");
  Result r = forward(f, "POST", server.base() + "/api/auth/logout", kJsonHeaders, "{}");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(r.answer->status, 502);
  EXPECT_EQ(r.answer->body, failed(Failure::kTooLarge).body);
}

}  // namespace
}  // namespace orvalen::sync_forward
