// Sends the page's account and sync requests on to the user's sync server
// with libsoup, keeping the server's cookies in the host's own jar. Every
// step is asynchronous on the calling thread's main context, so the window's
// loop never waits for the network.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "sync_forward/forward_rules.h"

typedef struct _SoupSession SoupSession;

namespace orvalen::sync_forward {

// Called once with the page's answer, or with nothing when the server did not
// answer in time (the page then sees a failed request, as with no network).
using Done = std::function<void(std::optional<page_scheme::Response>)>;

class Forwarder {
 public:
  // `cookie_file`: the persistent jar (an SQLite file, created 0600); an empty
  // path keeps cookies in memory. Nothing is opened until the first request.
  explicit Forwarder(std::filesystem::path cookie_file, std::chrono::milliseconds timeout = kTimeout);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // Sends `out` with the bytes of `body` (may be null) and returns at once.
  // Certificates are checked against the system's store; redirects are not
  // followed. A request in flight outlives the forwarder safely.
  void send(const Outgoing& out, GInputStream* body, Done done);

 private:
  SoupSession* session();

  std::filesystem::path cookie_file_;
  std::chrono::milliseconds timeout_;
  SoupSession* session_ = nullptr;
};

}  // namespace orvalen::sync_forward
