// The HTTP side of the service, on GNU libmicrohttpd: keep-alive, epoll
// worker threads, idle time-outs, limits on headers and bodies, the access
// log, and a stop that lets requests in flight finish.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "api/sync_api.h"

struct MHD_Daemon;

namespace orvalen::sync::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8420;
  unsigned threads = 2;
  unsigned idle_timeout_seconds = 15;
  unsigned max_connections = 10000;
  // Per connection: request line and headers must fit in this.
  std::size_t header_memory_bytes = 32 * 1024;
  // Take the client address from X-Forwarded-For (its last entry): only for
  // a service reachable through a reverse proxy alone.
  bool behind_proxy = false;
  bool access_log = true;
};

// "127.0.0.1:8420", "[::1]:8420", ":8420" or "8420" into host and port.
bool parse_listen(const std::string& text, std::string& host, std::uint16_t& port);

class HttpServer {
 public:
  HttpServer(api::SyncApi& api, ServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Throws std::runtime_error when the address cannot be bound.
  void start();
  // Stops accepting, waits up to `grace` for requests in flight, then closes
  // every connection.
  void stop(std::chrono::milliseconds grace);
  std::uint16_t port() const;

  struct Exchange;  // one request on its way through (http_server.cpp)

 private:
  friend struct Callbacks;
  api::SyncApi& api_;
  ServerOptions options_;
  MHD_Daemon* daemon_ = nullptr;
  std::atomic<int> in_flight_{0};
};

}  // namespace orvalen::sync::http
