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

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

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

// A connection that sends nothing is closed after a while, so a client that
// opens connections and walks away cannot use up the descriptors.
void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer) {
  if (GSocket* socket = soup_server_message_get_socket(msg)) g_socket_set_timeout(socket, kIdleSeconds);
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
  g_signal_connect(server, "request-started", G_CALLBACK(on_request_started), nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::cerr << "orvalen-serve: cannot listen on 127.0.0.1:" << port << ": " << error->message << '\n';
    g_error_free(error);
    g_object_unref(server);
    return 1;
  }
  std::cerr << "orvalen-serve: serving the page set on http://127.0.0.1:" << port << "/\n";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(server);
  return 0;
}
