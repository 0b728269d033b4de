// Which page requests the host passes on to the user's sync server, and what
// goes each way. Pure: no I/O, no toolkit, no state.
//
// The page names the server in a header of its own same-origin request, so
// the host keeps nothing between requests. Only the account and sync paths
// are passed on, only to an http(s) address (plain http on loopback only),
// and only the method, the body, Accept and Content-Type go out: the page's
// own cookies, origin and any other header stay behind, and the host's cookie
// jar speaks for the page.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_store.h"
#include "page_scheme/page_scheme.h"

namespace orvalen::sync_forward {

// The request header in which the page names its sync server.
inline constexpr std::string_view kServerHeader = "X-Orvalen-Server";

// A request with no answer after this long fails as if no answer came.
inline constexpr std::chrono::seconds kTimeout{30};

// Largest answer body handed back to the page.
inline constexpr std::size_t kMaxAnswerBytes = 32u << 20;

// True for "localhost" and the addresses 127.0.0.0/8 and ::1 (brackets
// allowed), the only hosts reached over plain http.
bool is_loopback_host(std::string_view host);

// The server's base address ("scheme://host[:port]") from what the page set,
// or nothing when it is not one the host may talk to: a scheme other than
// http(s), plain http off loopback, user info, a query, a fragment, a path
// other than "/", or a malformed address.
std::optional<std::string> server_base(std::string_view text);

// What goes out for one page request.
struct Outgoing {
  std::string method;
  std::string url;
  page_scheme::Headers headers;  // Accept and Content-Type, as the page sent them
};

// The outgoing request for a page request that goes to the sync server, or
// nothing when the page scheme answers it as usual: no server named, an
// address refused, a path or method that is not passed on, or a path the page
// set itself serves.
std::optional<Outgoing> decide(const assets::AssetStore& pages, const page_scheme::Request& request);

// The page's answer for the server's: its status and body (and its content
// type), nothing else; the cookies it sets stay in the host's jar.
page_scheme::Response relay(int status, std::string_view content_type, std::string body);

// Why the server gave no usable answer.
enum class Failure {
  kUnreachable,   // no connection (refused, no such host, network down)
  kCertificate,   // TLS: the certificate did not verify against the system store
  kTooLarge,      // the answer is larger than kMaxAnswerBytes
  kBadAnswer,     // the connection broke or the answer is not HTTP
};

// The answer the page gets when the server gave no usable answer: status 502
// with a JSON `error` text the login shows; the sync button reads it as "not
// connected". A time-out is not answered at all (the page's no-answer path).
page_scheme::Response failed(Failure why);

}  // namespace orvalen::sync_forward
