/*
 * Sends one outgoing request to the sync server with libsoup and hands the page's answer to a
 * callback. `Forwarder` keeps one session, made on first use, with a cookie jar that is kept in a
 * file when a path was given. Each `send` puts an `Exchange` on the heap and chains async steps
 * through it: reading the page's body (POST only), sending, then reading the answer in chunks. A
 * timer cancels the shared cancellable, so whichever step is pending fails. Every path ends in
 * `finish`, which frees the exchange and calls `done` once.
 */
#include "sync_forward/forwarder.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <fcntl.h>

#include <memory>
#include <string>

#include "identity/identity.h"

namespace orvalen::sync_forward {
namespace {

constexpr gsize kReadChunk = 64 * 1024;

// One request on its way. The chain of callbacks has exactly one step
// pending at any time; the last one ends the exchange.
struct Exchange {
  SoupSession* session = nullptr;
  SoupMessage* message = nullptr;
  // One cancellable for every step and the timer, so a time-out stops whichever call is pending.
  GCancellable* cancel = g_cancellable_new();
  GInputStream* answer = nullptr;
  // Zero once the timer has fired, so the destructor removes only a live source.
  guint timer = 0;
  bool timed_out = false;
  std::string content_type;  // of the request body, as the page sent it
  std::string body;          // of the answer, so far
  Done done;

  ~Exchange() {
    if (timer != 0) g_source_remove(timer);
    if (answer != nullptr) g_object_unref(answer);
    if (message != nullptr) g_object_unref(message);
    g_object_unref(cancel);
    g_object_unref(session);
  }
};

// `done` is moved out first because deleting the exchange destroys it. The callback runs after the
// exchange is freed.
void finish(Exchange* x, std::optional<page_scheme::Response> answer) {
  Done done = std::move(x->done);
  delete x;
  done(std::move(answer));
}

void fail(Exchange* x, const GError* error) {
  // A cancelled call reports an I/O error, so the time-out flag is checked before the error's
  // domain. The page then gets no answer at all.
  if (x->timed_out) return finish(x, std::nullopt);
  Failure why = Failure::kBadAnswer;
  if (error->domain == G_TLS_ERROR) {
    why = Failure::kCertificate;
  } else if (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR) {
    why = Failure::kUnreachable;
  }
  finish(x, failed(why));
}

void read_answer(Exchange* x);

void on_answer_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  // On a read error `chunk` is null and `error` is set.
  if (chunk == nullptr) {
    fail(x, error);
    g_error_free(error);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (size > 0) x->body.append(bytes, size);
  g_bytes_unref(chunk);
  // Checked after each append, so the body ends at most one chunk past the limit before it is
  // refused.
  if (x->body.size() > kMaxAnswerBytes) return finish(x, failed(Failure::kTooLarge));
  // A chunk of size zero marks the end of the answer.
  if (size > 0) return read_answer(x);

  g_input_stream_close(x->answer, nullptr, nullptr);
  SoupMessageHeaders* headers = soup_message_get_response_headers(x->message);
  const char* type = soup_message_headers_get_one(headers, "Content-Type");
  const int status = static_cast<int>(soup_message_get_status(x->message));
  finish(x, relay(status, type != nullptr ? type : "", std::move(x->body)));
}

void read_answer(Exchange* x) {
  g_input_stream_read_bytes_async(x->answer, kReadChunk, G_PRIORITY_DEFAULT, x->cancel, on_answer_read, x);
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  GError* error = nullptr;
  x->answer = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (x->answer == nullptr) {
    fail(x, error);
    g_error_free(error);
    return;
  }
  // A declared length over the limit is refused before any body is read. Without one, the check in
  // the read loop applies.
  const goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(x->message));
  if (length > static_cast<goffset>(kMaxAnswerBytes)) return finish(x, failed(Failure::kTooLarge));
  read_answer(x);
}

void send_message(Exchange* x) {
  soup_session_send_async(x->session, x->message, G_PRIORITY_DEFAULT, x->cancel, on_sent, x);
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* x = static_cast<Exchange*>(data);
  GError* error = nullptr;
  auto* sink = G_MEMORY_OUTPUT_STREAM(source);
  // A failure here also covers the time-out cancelling the splice.
  if (g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), result, &error) < 0) {
    // The page's own body could not be read: nothing goes out.
    g_object_unref(sink);
    g_error_free(error);
    return finish(x, x->timed_out ? std::nullopt : std::optional(failed(Failure::kBadAnswer)));
  }
  GBytes* bytes = g_memory_output_stream_steal_as_bytes(sink);
  g_object_unref(sink);
  // An empty content type is passed as null rather than as an empty header value.
  soup_message_set_request_body_from_bytes(x->message, x->content_type.empty() ? nullptr : x->content_type.c_str(),
                                           bytes);
  g_bytes_unref(bytes);
  send_message(x);
}

}  // namespace

Forwarder::Forwarder(std::filesystem::path cookie_file, std::chrono::milliseconds timeout)
    : cookie_file_(std::move(cookie_file)), timeout_(timeout) {}

Forwarder::~Forwarder() {
  if (session_ != nullptr) g_object_unref(session_);
}

SoupSession* Forwarder::session() {
  if (session_ != nullptr) return session_;
  // Rounded up to whole seconds: 1500 ms becomes 2 s.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout_).count();
  const std::string agent = "Orvalen/" + std::string(identity::kVersionText);
  session_ = soup_session_new_with_options("timeout", static_cast<guint>(seconds), "user-agent", agent.c_str(),
                                           nullptr);
  SoupCookieJar* jar = nullptr;
  if (!cookie_file_.empty()) {
    // The jar holds login tokens: readable by the user alone. SQLite gives
    // its journal the same mode.
    const std::string path = cookie_file_.string();
    g_mkdir_with_parents(cookie_file_.parent_path().string().c_str(), 0700);
    // The file is created with mode 0600 before the jar opens it, so the jar's database keeps that
    // mode.
    const int fd = g_open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd >= 0) g_close(fd, nullptr);
    jar = soup_cookie_jar_db_new(path.c_str(), FALSE);
  } else {
    jar = soup_cookie_jar_new();
  }
  soup_cookie_jar_set_accept_policy(jar, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
  soup_session_add_feature(session_, SOUP_SESSION_FEATURE(jar));
  // The session now holds the jar, so this reference can go.
  g_object_unref(jar);
  return session_;
}

void Forwarder::send(const Outgoing& out, GInputStream* body, Done done) {
  SoupMessage* message = soup_message_new(out.method.c_str(), out.url.c_str());
  // Fails before any exchange or timer exists, so nothing needs cleaning up.
  if (message == nullptr) return done(failed(Failure::kUnreachable));  // not a usable address

  auto* x = new Exchange;
  // The exchange takes its own reference, which its destructor releases.
  x->session = SOUP_SESSION(g_object_ref(session()));
  x->message = message;
  x->done = std::move(done);
  // The server's own address is the first party: its SameSite cookies are
  // sent back to it, as a browser at its origin would.
  GUri* uri = soup_message_get_uri(message);
  soup_message_set_first_party(message, uri);
  soup_message_set_site_for_cookies(message, uri);
  // A redirect answer is relayed to the page as it came rather than followed.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : out.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) x->content_type = value;
  }

  // `timeout_.count()` is in milliseconds: 30000 fires after 30 s.
  x->timer = g_timeout_add(static_cast<guint>(timeout_.count()), +[](gpointer data) {
    auto* ex = static_cast<Exchange*>(data);
    ex->timer = 0;
    ex->timed_out = true;
    g_cancellable_cancel(ex->cancel);
    return G_SOURCE_REMOVE;
  }, x);

  // A GET sends no body even when the page supplied one.
  if (body == nullptr || out.method == "GET") return send_message(x);
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(sink, body, G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET, G_PRIORITY_DEFAULT, x->cancel,
                               on_body_read, x);
}

}  // namespace orvalen::sync_forward
