/*
 * Serves HTTP through libmicrohttpd and hands each finished request to the SyncApi. The library
 * calls Callbacks::on_request several times per request: the first call creates an Exchange and
 * stores it in the per-request slot, later calls feed body chunks into it, and the last call (no
 * upload data) builds an api::HttpRequest and queues the answer. Callbacks::on_completed writes
 * the access line and frees the Exchange. in_flight_ counts the Exchanges alive between those two
 * callbacks, and stop() waits on that count after quiescing the daemon.
 */
#include "http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "http/access_log.h"

namespace orvalen::sync::http {

// Per-request state kept in the library's con_cls slot until on_completed deletes it; started is
// set at construction, so the logged duration includes reading the body.
struct HttpServer::Exchange {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string method;
  std::string path;
  std::string body;
  // Set once the body passes the limit; from then on chunks are consumed but not kept.
  bool too_large = false;
  bool answered = false;
  int status = 0;
};

namespace {

std::string client_address(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return {};
  char host[NI_MAXHOST];
  // getnameinfo needs the length of the concrete address type, which is picked here from the
  // family.
  socklen_t len = info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getnameinfo(info->client_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

// The last hop a trusted proxy appended.
std::string forwarded_for(std::string_view header) {
  // Takes the text after the last comma, or the whole header when there is none, then trims
  // spaces: "x, y " gives "y".
  std::string_view last = header.substr(header.rfind(',') == std::string_view::npos ? 0 : header.rfind(',') + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  return std::string(last);
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<api::Headers*>(cls)->emplace_back(key, value ? value : "");
  return MHD_YES;
}

// Paths reach the API as sent; the page scheme does its own decoding.
size_t keep_escaped(void*, MHD_Connection*, char* s) { return std::strlen(s); }

// Free callback for a response body: the heap string passed in send() belongs to the response and
// is released here.
void free_body(void* cls) { delete static_cast<std::string*>(cls); }

MHD_Result send(MHD_Connection* connection, HttpServer::Exchange& exchange, api::HttpResponse answer) {
  // The body moves to the heap so it lives as long as the response, which may outlast this call;
  // free_body deletes it.
  auto* body = new std::string(std::move(answer.body));
  MHD_Response* response =
      MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), free_body, body);
  if (response == nullptr) {
    // Without a response the free callback never runs, so the string is deleted here.
    delete body;
    return MHD_NO;
  }
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  // answered and status feed the access line and let the last on_request call skip a second
  // answer.
  exchange.answered = true;
  exchange.status = answer.status;
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  // Drops this function's reference; the queued response stays alive until the library has sent
  // it.
  MHD_destroy_response(response);
  return queued;
}

// Returns 0 when Content-Length is absent or does not start with digits, leaving the limit to the
// chunk check in on_request.
std::size_t declared_length(MHD_Connection* connection) {
  const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (text == nullptr) return 0;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
  return ec == std::errc() ? value : 0;
}

}  // namespace

struct Callbacks {
  static MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                               const char*, const char* upload_data, size_t* upload_size, void** con_cls) {
    auto& server = *static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<HttpServer::Exchange*>(*con_cls);
    // A null slot marks the first call for this request, made once the headers are in and before
    // any body is read.
    if (exchange == nullptr) {
      exchange = new HttpServer::Exchange;
      exchange->method = method;
      exchange->path = url;
      *con_cls = exchange;
      server.in_flight_.fetch_add(1);
      // A declared length over the limit is refused before any of it is read.
      if (declared_length(connection) > api::kMaxBodyBytes) return send(connection, *exchange, api::SyncApi::too_large());
      return MHD_YES;
    }
    // A middle call carries one body chunk, and setting *upload_size to 0 tells the library it was
    // consumed. With 900 bytes held, a 200-byte chunk and a 1000-byte limit, the sum 1100 is over,
    // so the body is dropped and its memory released; later chunks are still consumed and
    // discarded.
    if (*upload_size > 0) {
      if (!exchange->too_large) {
        if (exchange->body.size() + *upload_size > api::kMaxBodyBytes) {
          exchange->too_large = true;
          exchange->body.clear();
          exchange->body.shrink_to_fit();
        } else {
          exchange->body.append(upload_data, *upload_size);
        }
      }
      *upload_size = 0;
      return MHD_YES;
    }
    // Already answered on the first call because the declared length was too large, so no second
    // response is queued.
    if (exchange->answered) return MHD_YES;
    if (exchange->too_large) return send(connection, *exchange, api::SyncApi::too_large());

    api::HttpRequest request;
    request.method = exchange->method;
    request.path = exchange->path;
    // The body is moved out; the Exchange keeps only what the access line needs.
    request.body = std::move(exchange->body);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &request.headers);
    request.client_address = client_address(connection);
    // With behind_proxy, a non-empty X-Forwarded-For replaces the socket address; otherwise that
    // header does not affect the address.
    if (server.options_.behind_proxy) {
      std::string_view forwarded = request.header("X-Forwarded-For");
      if (!forwarded.empty()) request.client_address = forwarded_for(forwarded);
    }
    return send(connection, *exchange, server.api_.handle(request));
  }

  static void on_completed(void* cls, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    auto& server = *static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<HttpServer::Exchange*>(*con_cls);
    if (exchange == nullptr) return;
    *con_cls = nullptr;
    if (server.options_.access_log) {
      auto elapsed = std::chrono::steady_clock::now() - exchange->started;
      // A request that ended without a queued response, such as a dropped client, is logged with
      // status 0.
      write_access_line(exchange->method, exchange->path, exchange->answered ? exchange->status : 0,
                        std::chrono::duration<double, std::milli>(elapsed).count());
    }
    delete exchange;
    // Decremented last, so stop() sees zero only after every Exchange has been logged and freed.
    server.in_flight_.fetch_sub(1);
  }
};

bool parse_listen(const std::string& text, std::string& host, std::uint16_t& port) {
  std::string h, p;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else if (auto colon = text.rfind(':'); colon != std::string::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  } else {
    p = text;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
  if (ec != std::errc() || end != p.data() + p.size() || value > 65535) return false;
  host = h.empty() ? "0.0.0.0" : h;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Keeps a reference to api, which must outlive the server.
HttpServer::HttpServer(api::SyncApi& api, ServerOptions options) : api_(api), options_(std::move(options)) {}

HttpServer::~HttpServer() {
  if (daemon_) MHD_stop_daemon(daemon_);
}

void HttpServer::start() {
  addrinfo hints{};
  // AI_NUMERICHOST makes host names fail here, so only literal addresses are accepted.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(options_.host.c_str(), std::to_string(options_.port).c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("not a numeric address: " + options_.host);
  sockaddr_storage address{};
  // The address is copied into storage in this frame before freeaddrinfo releases the list.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  const bool v6 = found->ai_family == AF_INET6;
  freeaddrinfo(found);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  // The library needs the IPv6 flag to accept an IPv6 socket address.
  if (v6) flags |= MHD_USE_IPv6;
  // MHD_OPTION_SOCK_ADDR decides where to bind; the memory limit bounds each connection's request
  // line and headers; on_completed and keep_escaped are hooked in here with this server as
  // context.
  daemon_ = MHD_start_daemon(
      flags, options_.port, nullptr, nullptr, &Callbacks::on_request, this,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options_.threads),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options_.idle_timeout_seconds),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options_.max_connections),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(options_.header_memory_bytes),
      MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::on_completed, this,
      MHD_OPTION_UNESCAPE_CALLBACK, &keep_escaped, nullptr,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
      MHD_OPTION_END);
  if (daemon_ == nullptr)
    throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
}

std::uint16_t HttpServer::port() const {
  if (!daemon_) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

void HttpServer::stop(std::chrono::milliseconds grace) {
  if (!daemon_) return;
  // Quiescing stops new connections and hands back the listening socket, which is closed only
  // after the daemon stops.
  MHD_socket listener = MHD_quiesce_daemon(daemon_);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Polls every 10 ms until in_flight_ reaches zero or grace runs out; a grace of 0 does not wait.
  while (in_flight_.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stopping the daemon closes connections still open, running on_completed for their Exchanges.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  if (listener != MHD_INVALID_SOCKET) close(listener);
}

}  // namespace orvalen::sync::http
