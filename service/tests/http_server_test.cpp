// The HTTP layer on a real loopback socket: keep-alive, size limits,
// idle time-out, and a stop that lets a request in flight finish.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "api_fixture.h"
#include "http/http_server.h"
#include "store/memory_store.h"

namespace orvalen::sync::http {
namespace {

// Pushes take a while, so a stop can catch one in flight.
class SlowStore : public store::MemoryStore {
 public:
  // Sleeping before delegating keeps each push in the store for 400 ms, long enough for the stop
  // test's 100 ms pause to land while the push is still running.
  std::int64_t push(std::int64_t user, const std::string& body, std::int64_t now, int keep) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return MemoryStore::push(user, body, now, keep);
  }
};

// A minimal blocking HTTP/1.1 client on one loopback TCP socket; unread bytes stay in buffer_, so
// several responses can be read in turn on a keep-alive connection.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // A 10 second receive time-out makes a hung server end a read with failure instead of blocking
    // the test forever.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  bool send_all(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a write to a socket the server has already closed into an error return
      // rather than SIGPIPE, which matters when the server refuses a request part-way through the
      // body.
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  struct Answer {
    int status = 0;  // 0: the connection closed first
    std::string head;
    std::string body;
  };
  // Reads until the blank line that ends the head, then until Content-Length more bytes have
  // arrived; any failed read returns status 0. Bytes after this response stay buffered for the
  // next call.
  Answer read_response() {
    std::size_t header_end;
    while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return {};
    const std::string head = buffer_.substr(0, header_end);
    std::size_t length = 0;
    // With no Content-Length header the body is taken as empty; 16 is the length of the searched
    // prefix.
    if (auto p = head.find("Content-Length: "); p != std::string::npos) length = std::stoul(head.substr(p + 16));
    while (buffer_.size() < header_end + 4 + length)
      if (!fill()) return {};
    std::string body = buffer_.substr(header_end + 4, length);
    buffer_.erase(0, header_end + 4 + length);
    // The status is the three digits after the 9-character "HTTP/1.1 " prefix, e.g. "HTTP/1.1 413
    // ..." gives 413.
    return {std::stoi(head.substr(9, 3)), head, body};
  }
  bool closed_by_peer() {
    char c;
    // recv returns 0 only on an orderly close; a time-out or an arriving byte counts as not
    // closed.
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  bool fill() {
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

struct Running {
  explicit Running(std::unique_ptr<store::Store> s, ServerOptions options = {})
      : harness(std::move(s)), server(harness.api, with_free_port(options)) {
    harness.add_user("alice", "pw");
    server.start();
  }
  // Port 0 asks the system for a free port, and server.port() reports it once the server has
  // started.
  static ServerOptions with_free_port(ServerOptions o) {
    o.port = 0;
    o.access_log = false;
    return o;
  }
  // Logs in over the socket; the session cookie ("name=value").
  std::string login_cookie() {
    Client c(server.port());
    std::string body = R"({"username":"alice","password":"pw"})";
    c.send_all("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
    auto answer = c.read_response();
    auto at = answer.head.find("Set-Cookie: ");
    if (answer.status != 200 || at == std::string::npos) return {};
    // Takes the text after "Set-Cookie: " up to the first ';', e.g. "Set-Cookie: s=abc; HttpOnly"
    // yields "s=abc"; the result is empty when login fails.
    return answer.head.substr(at + 12, answer.head.find(';', at) - at - 12);
  }
  // Declared before server, so the harness whose api the server uses is built first and destroyed
  // after the server.
  testing::ApiHarness harness;
  HttpServer server;
};

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  Running r(std::make_unique<store::MemoryStore>());
  Client c(r.server.port());
  ASSERT_TRUE(c.connected());
  for (const char* path : {"/api/auth/status", "/dashboard.html", "/api/auth/status"}) {
    ASSERT_TRUE(c.send_all(get(path)));
    EXPECT_EQ(c.read_response().status, 200) << path;
  }
}

TEST(HttpServer, OversizedBodiesAre413AndHugeHeadersRefused) {
  Running r(std::make_unique<store::MemoryStore>());
  {
    Client c(r.server.port());
    // Declares 2^24 + 1 bytes and sends no body at all, so a 413 shows the refusal comes from the
    // header alone.
    c.send_all("POST /api/sync HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 16777217\r\n\r\n");
    auto answer = c.read_response();
    EXPECT_EQ(answer.status, 413) << "refused on the declared length, before the body";
    EXPECT_NE(answer.body.find("\"error\""), std::string::npos);
  }
  {
    // No declared length: the limit holds while the chunks arrive.
    Client c(r.server.port());
    c.send_all("POST /api/sync HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk(1 << 20, 'x');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    // Seventeen chunks of 1 << 20 bytes add up to 17 MiB, more than the length refused above, with
    // no total known in advance.
    for (int i = 0; i < 17; ++i) c.send_all(size_line + chunk + "\r\n");
    c.send_all("0\r\n\r\n");
    EXPECT_EQ(c.read_response().status, 413);
  }
  {
    Client c(r.server.port());
    c.send_all("GET /api/auth/status HTTP/1.1\r\nHost: x\r\nCookie: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
    auto status = c.read_response().status;
    // For a 64 KiB header, either a 4xx answer or a closed connection (status 0) passes.
    EXPECT_TRUE(status == 0 || (status >= 400 && status < 500)) << status;
  }
  EXPECT_TRUE(r.harness.store->versions(1).empty());
}

TEST(HttpServer, IdleConnectionsAreClosed) {
  ServerOptions o;
  o.idle_timeout_seconds = 1;
  Running r(std::make_unique<store::MemoryStore>(), o);
  Client c(r.server.port());
  // The request line stops short with no line end, so the server waits for more data until the 1
  // second idle limit runs out.
  c.send_all("GET /api/auth/st");  // a request that never completes
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.closed_by_peer());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpServer, StopLetsARequestInFlightFinish) {
  Running r(std::make_unique<SlowStore>());
  const std::string cookie = r.login_cookie();
  ASSERT_FALSE(cookie.empty());
  Client c(r.server.port());
  const std::string record = R"({"settings":{"role":"general"},"history":{}})";
  c.send_all("POST /api/sync HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nCookie: " + cookie +
             "\r\nContent-Length: " + std::to_string(record.size()) + "\r\n\r\n" + record);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the push is now in the slow store
  // stop runs on its own thread because it waits up to 5 seconds for the slow push; meanwhile the
  // client reads the answer that push produces.
  std::thread stopper([&] { r.server.stop(std::chrono::seconds(5)); });
  auto answer = c.read_response();
  stopper.join();
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(R"("ok":true)"), std::string::npos);
  // The latest stored version must be exactly the bytes sent, which shows the push completed
  // during the stop.
  EXPECT_EQ(r.harness.store->latest(r.harness.store->find_user("alice")->id), record);
}

}  // namespace
}  // namespace orvalen::sync::http
