// libFuzzer target: whole requests (method, path, headers, body) through the
// service's request handling, against an in-memory store. Input layout:
//   byte 0            bit 0: send a valid session cookie
//   METHOD\n PATH\n   then header lines "Name: value\n" up to an empty line,
//   then the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/password.h"
#include "api/sync_api.h"
#include "sessions/session_token.h"
#include "store/memory_store.h"

namespace {

using namespace orvalen::sync;

struct World {
  store::MemoryStore store;
  accounts::PasswordHasher hasher{accounts::HashCost::minimal()};
  throttle::LoginThrottle throttle;
  std::int64_t now = 1'800'000'000;
  api::SyncApi api{store, hasher, throttle, orvalen::assets::embedded_store(), {}, [this] { return now; }};
  std::string cookie;

  World() {
    store.add_user("alice", hasher.hash("pw"), now);
    const std::string token = sessions::new_token();
    store.create_session(sessions::token_hash(token), store.find_user("alice")->id, now);
    cookie = std::string(sessions::kCookieName) + "=" + token;
  }
};

std::string_view take_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  api::HttpRequest request;
  request.method = take_line(rest);
  request.path = take_line(rest);
  while (!rest.empty()) {
    std::string_view line = take_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  if (data[0] & 1) request.headers.emplace_back("Cookie", world.cookie);
  request.body = rest;
  request.client_address = "127.0.0.1";
  api::HttpResponse response = world.api.handle(request);
  if (response.status < 200 || response.status > 599) __builtin_trap();
  // Whatever was pushed and accepted reads back unchanged.
  if (request.path == "/api/sync" && response.status == 200) {
    auto latest = world.store.latest(world.store.find_user("alice")->id);
    if (!latest || *latest != request.body) __builtin_trap();
  }
  return 0;
}
