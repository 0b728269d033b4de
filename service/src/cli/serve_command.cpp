#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <thread>

#include "accounts/password.h"
#include "api/sync_api.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/public_url.h"
#include "http/http_server.h"
#include "sessions/session_token.h"
#include "store/open_store.h"

namespace orvalen::sync::cli {
namespace {

constexpr const char* kServeHelp = R"(Usage: orvalen-sync serve [options]

Serves the dashboard and its account and sync requests.

  --listen ADDR         address and port (default 127.0.0.1:8420; [::1]:8420,
                        0.0.0.0:8420, port 0 picks a free port)
  --db DB               SQLite file (default: $STATE_DIRECTORY/sync.db under
                        systemd, else ~/.local/share/orvalen-sync/sync.db)
                        or a postgresql://user:password@host/dbname URL
  --public-url URL      the address browsers use, e.g. https://sync.example.org;
                        with https the session cookie is Secure. Without it,
                        requests are accepted from the origin of their Host.
  --keep-versions N     versions kept per account (default 30)
  --threads N           worker threads (default: processors)
  --idle-timeout SECS   closes connections idle this long (default 15)
  --max-connections N   open connections at most (default 10000)
  --behind-proxy        take client addresses from X-Forwarded-For (only when
                        the service is reachable through the proxy alone)
  --no-access-log       do not write one line per request to standard output

SIGTERM or SIGINT stops it: requests in flight finish first.
)";

// Many keep-alive connections need many descriptors: take what the hard
// limit allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int serve(const std::vector<std::string>& argv) {
  std::string error;
  auto args = parse(argv,
                    {{"--listen", "--db", "--public-url", "--keep-versions", "--threads", "--idle-timeout",
                      "--max-connections"},
                     {"--behind-proxy", "--no-access-log"}},
                    error);
  if (!args) return usage_error(error, kServeHelp);
  if (args->flag("--help")) {
    std::cout << kServeHelp;
    return 0;
  }
  if (!args->words.empty()) return usage_error("serve takes no words, only options", kServeHelp);

  http::ServerOptions options;
  options.threads = std::max(2u, std::thread::hardware_concurrency());
  options.behind_proxy = args->flag("--behind-proxy");
  options.access_log = !args->flag("--no-access-log");
  if (auto listen = args->value("--listen"); listen && !http::parse_listen(*listen, options.host, options.port))
    return usage_error("--listen wants HOST:PORT", kServeHelp);
  long long n = 0;
  if (auto v = args->value("--threads")) {
    if (!parse_count(*v, 1, 256, n)) return usage_error("--threads must be 1 to 256", kServeHelp);
    options.threads = static_cast<unsigned>(n);
  }
  if (auto v = args->value("--idle-timeout")) {
    if (!parse_count(*v, 1, 3600, n)) return usage_error("--idle-timeout must be 1 to 3600", kServeHelp);
    options.idle_timeout_seconds = static_cast<unsigned>(n);
  }
  if (auto v = args->value("--max-connections")) {
    if (!parse_count(*v, 1, 1000000, n)) return usage_error("--max-connections must be 1 to 1000000", kServeHelp);
    options.max_connections = static_cast<unsigned>(n);
  }
  api::ApiConfig config;
  if (auto v = args->value("--keep-versions")) {
    if (!parse_count(*v, 1, 100000, n)) return usage_error("--keep-versions must be 1 to 100000", kServeHelp);
    config.keep_versions = static_cast<int>(n);
  }
  if (auto v = args->value("--public-url")) {
    auto url = parse_public_url(*v);
    if (!url) return usage_error("--public-url wants an http:// or https:// address", kServeHelp);
    config.public_origin = url->origin;
    config.secure_cookies = url->https;
  }

  // Signals are taken by sigwait below; every thread started from here on
  // inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit();
  // Request bodies and records up to 16 MiB come and go: with a fixed mmap
  // threshold each large buffer goes back to the system when freed, instead
  // of the heap growing to the largest burst, and two arenas are plenty for
  // a handful of worker threads.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_ARENA_MAX, 2);

  const std::string db = resolve_db(args->value("--db"));
  auto store = store::open_store(db, options.threads + 1);
  accounts::PasswordHasher hasher(accounts::HashCost::interactive());
  throttle::LoginThrottle throttle;
  api::SyncApi api(*store, hasher, throttle, assets::embedded_store(), config);
  http::HttpServer server(api, options);
  server.start();
  // The PostgreSQL URL may hold a password: only the engine is named.
  std::cerr << "orvalen-sync: serving on " << options.host << ":" << server.port() << " ("
            << (store::names_postgresql(db) ? "PostgreSQL" : "SQLite " + db) << ")" << std::endl;

  for (;;) {
    // Wakes hourly to drop sessions that have expired.
    timespec hour{3600, 0};
    int sig = sigtimedwait(&stop_signals, nullptr, &hour);
    if (sig == SIGTERM || sig == SIGINT) break;
    if (sig < 0 && errno == EAGAIN) {
      try {
        store->delete_sessions_before(api::system_seconds() - sessions::kIdleLifetimeSeconds);
      } catch (const std::exception& e) {
        std::cerr << "orvalen-sync: removing expired sessions failed: " << e.what() << '\n';
      }
    }
  }
  std::cerr << "orvalen-sync: stopping" << std::endl;
  server.stop(std::chrono::seconds(10));
  return 0;
}

}  // namespace orvalen::sync::cli
