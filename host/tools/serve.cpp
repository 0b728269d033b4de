// Developer tool: serves the embedded page set on 127.0.0.1 through the same
// page-scheme code the app uses, so a browser can drive the real page.
//   orvalen-serve [--port N]    (default: the development server port)
//
// It keeps answering however it is used: every answer closes its connection
// (libsoup 3.2 leaves a keep-alive connection that the client closed in
// CLOSE-WAIT, holding its descriptor for good), an idle connection is dropped,
// a request body is kept only up to a limit and answered with 413 beyond it,
// and an over-long URL or header block gets 414 or 431.
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "assets/asset_store.h"
#include "config/config.h"
#include "page_scheme/page_scheme.h"

namespace {

// The page set is small and its client sends short requests; these leave
// ample room and stay below libsoup's own limit on a request's head.
constexpr gsize kMaxUrl = 8 * 1024;
constexpr gsize kMaxHeaderBytes = 16 * 1024;
constexpr gsize kMaxBody = 1024 * 1024;
constexpr guint kIdleSeconds = 30;
// libsoup drops a request whose head outgrows its own buffer without a word;
// heads are measured before that, here.
constexpr gsize kMaxHead = 48 * 1024;

struct ServeState {
  orvalen::assets::AssetStore store;
};

// What a request has sent of its body, kept up to the limit.
struct Body {
  std::string data;
  bool too_large = false;
};

const char kBodyKey[] = "orvalen-body";

void on_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer) {
  auto* body = static_cast<Body*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  gsize size = 0;
  const void* data = g_bytes_get_data(chunk, &size);
  if (body->too_large || body->data.size() + size > kMaxBody) {
    body->too_large = true;
    body->data.clear();
    return;
  }
  body->data.append(static_cast<const char*>(data), size);
}

void header_bytes(const char* name, const char* value, gpointer total) {
  *static_cast<gsize*>(total) += std::strlen(name) + std::strlen(value) + 4;  // ": " and CRLF
}

void answer_empty(SoupServerMessage* msg, guint status, const char* reason = nullptr) {
  soup_server_message_set_status(msg, status, reason);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
}

// Runs once the request's head is read, before its body.
void on_head(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  // The body is kept here, up to the limit, instead of in libsoup's buffer,
  // which would grow with whatever the client sends. A body is read (and
  // dropped) even after the head has been refused: the answer follows it.
  auto* body = new Body();
  g_object_set_data_full(G_OBJECT(msg), kBodyKey, body, [](gpointer p) { delete static_cast<Body*>(p); });
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(on_chunk), nullptr);

  char* url = g_uri_to_string(soup_server_message_get_uri(msg));
  const gsize url_length = std::strlen(url);
  g_free(url);
  gsize header_total = 0;
  soup_message_headers_foreach(headers, header_bytes, &header_total);
  if (url_length > kMaxUrl) {
    answer_empty(msg, SOUP_STATUS_REQUEST_URI_TOO_LONG);
  } else if (header_total > kMaxHeaderBytes) {
    answer_empty(msg, 431, "Request Header Fields Too Large");
  } else if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
             soup_message_headers_get_content_length(headers) > static_cast<goffset>(kMaxBody)) {
    body->too_large = true;
  }
}

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer user_data) {
  SoupMessageHeaders* out_headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(out_headers, "Connection", "close");
  if (soup_server_message_get_status(msg) != 0) return;  // answered from its head
  auto* body = static_cast<Body*>(g_object_get_data(G_OBJECT(msg), kBodyKey));
  if (body != nullptr && body->too_large) return answer_empty(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);

  const auto* state = static_cast<const ServeState*>(user_data);
  orvalen::page_scheme::Request req;
  req.method = soup_server_message_get_method(msg);
  char* url = g_uri_to_string(soup_server_message_get_uri(msg));
  req.url = url;
  g_free(url);
  if (body != nullptr) req.body = std::move(body->data);

  orvalen::page_scheme::Response res = orvalen::page_scheme::handle(state->store, req);
  soup_server_message_set_status(msg, static_cast<guint>(res.status), nullptr);
  for (const auto& [name, value] : res.headers) soup_message_headers_replace(out_headers, name.c_str(), value.c_str());
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  soup_message_body_append(out, SOUP_MEMORY_COPY, res.body.data(), res.body.size());
}

// ------------------------------------------------------------ accepting

// A new connection is held here until its request's head has arrived whole,
// looked at in place (MSG_PEEK), and only then handed to libsoup. A head
// longer than kMaxHead gets its answer from here: 414 while the request line
// is still incomplete, else 431. Then what the client sent is read and
// dropped until it hangs up (or for a short while), so that closing cannot
// reset the connection before the client has read the answer.
struct Pending {
  SoupServer* server;
  GSocketConnection* connection;
  gint64 deadline;  // monotonic microseconds
  bool answered = false;
};

constexpr guint kPollMs = 10;
constexpr gint64 kDrainMicros = 2 * G_USEC_PER_SEC;

void finish(Pending* p) {
  g_io_stream_close(G_IO_STREAM(p->connection), nullptr, nullptr);
  g_object_unref(p->connection);
  delete p;
}

gboolean watch_pending(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GSocket* socket = g_socket_connection_get_socket(p->connection);
  const int fd = g_socket_get_fd(socket);
  const gint64 now = g_get_monotonic_time();
  std::string buf(kMaxHead + 1, '\0');
  if (p->answered) {
    ssize_t n;
    while ((n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT)) > 0) {}
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || now > p->deadline) {
      finish(p);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || now > p->deadline) {
    finish(p);
    return G_SOURCE_REMOVE;
  }
  const std::string_view head(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
  if (head.find("\r\n\r\n") != std::string_view::npos) {
    GSocketAddress* local = g_socket_connection_get_local_address(p->connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(p->connection, nullptr);
    GError* error = nullptr;
    if (!soup_server_accept_iostream(p->server, G_IO_STREAM(p->connection), local, remote, &error)) {
      std::cerr << "orvalen-serve: " << error->message << '\n';
      g_error_free(error);
      g_io_stream_close(G_IO_STREAM(p->connection), nullptr, nullptr);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    g_object_unref(p->connection);
    delete p;
    return G_SOURCE_REMOVE;
  }
  if (head.size() > kMaxHead) {
    const std::string_view answer = head.find("\r\n") == std::string_view::npos
        ? "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
        : "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    g_socket_send(socket, answer.data(), answer.size(), nullptr, nullptr);
    g_socket_shutdown(socket, FALSE, TRUE, nullptr);
    p->answered = true;
    p->deadline = now + kDrainMicros;
  }
  return G_SOURCE_CONTINUE;
}

// Waits for the first bytes without polling; a head that comes in pieces is
// then looked at every few milliseconds (the socket stays readable meanwhile).
gboolean on_first_bytes(GSocket*, GIOCondition, gpointer data) {
  if (watch_pending(data) == G_SOURCE_CONTINUE) g_timeout_add(kPollMs, watch_pending, data);
  return G_SOURCE_REMOVE;
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer server) {
  GSocket* socket = g_socket_connection_get_socket(connection);
  g_socket_set_timeout(socket, kIdleSeconds);
  auto* p = new Pending{static_cast<SoupServer*>(server), G_SOCKET_CONNECTION(g_object_ref(connection)),
                        g_get_monotonic_time() + kIdleSeconds * G_USEC_PER_SEC};
  GSource* source = g_socket_create_source(socket, G_IO_IN, nullptr);
  g_source_set_callback(source, G_SOURCE_FUNC(on_first_bytes), p, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return TRUE;
}

bool parse_port(const char* text, guint& port) {
  unsigned value = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || p != end || value == 0 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  guint port = orvalen::config::build_config().dev_server.port;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc && parse_port(argv[i + 1], port)) {
      ++i;
    } else {
      std::cerr << "usage: orvalen-serve [--port N]\n";
      return 2;
    }
  }

  ServeState state{orvalen::assets::embedded_store()};
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_early_handler(server, nullptr, on_head, nullptr, nullptr);
  soup_server_add_handler(server, nullptr, on_request, &state, nullptr);
  // A connection that sends nothing is closed after a while (the socket's
  // timeout), so a client that opens connections and walks away cannot use
  // up the descriptors.
  GSocketService* service = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  GError* error = nullptr;
  const bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    std::cerr << "orvalen-serve: cannot listen on 127.0.0.1:" << port << ": " << error->message << '\n';
    g_error_free(error);
    g_object_unref(service);
    g_object_unref(server);
    return 1;
  }
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), server);
  std::cerr << "orvalen-serve: serving the page set on http://127.0.0.1:" << port << "/\n";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(service);
  g_object_unref(server);
  return 0;
}
