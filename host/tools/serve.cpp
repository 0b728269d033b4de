// Developer tool: serves the embedded page set on 127.0.0.1 through the same
// page-scheme code the app uses, so a browser can drive the real page.
//   orvalen-serve [--port N]    (default: the development server port)
#include <libsoup/soup.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

#include "assets/asset_store.h"
#include "config/config.h"
#include "page_scheme/page_scheme.h"

namespace {

struct ServeState {
  orvalen::assets::AssetStore store;
};

void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer user_data) {
  const auto* state = static_cast<const ServeState*>(user_data);
  orvalen::page_scheme::Request req;
  req.method = soup_server_message_get_method(msg);
  char* url = g_uri_to_string(soup_server_message_get_uri(msg));
  req.url = url;
  g_free(url);
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body != nullptr) {
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    if (size > 0) req.body.assign(static_cast<const char*>(data), size);
    g_bytes_unref(bytes);
  }

  orvalen::page_scheme::Response res = orvalen::page_scheme::handle(state->store, req);
  soup_server_message_set_status(msg, static_cast<guint>(res.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : res.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  soup_message_body_append(out, SOUP_MEMORY_COPY, res.body.data(), res.body.size());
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
  soup_server_add_handler(server, nullptr, on_request, &state, nullptr);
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
