// Requests per second answered by the page-scheme function: the whole page
// set as the web view asks for it at start-up, plus a fallback hit and a
// not-found answer. Prints figures; asserts nothing.
//   page_scheme_bench [seconds-per-case]   (default 2)
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/asset_store.h"
#include "page_scheme/page_scheme.h"
#include "platform/origin.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double per_second;      // per second of wall time
  double per_cpu_second;  // per second of this process's processor time
  double bytes_per_second;
};

// Processor time is what a shared, busy machine cannot distort much.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the URL list round-robin for about `seconds` and reports the rate.
Result run(const orvalen::assets::AssetStore& store, const std::vector<std::string>& urls, double seconds) {
  orvalen::page_scheme::Request req;
  req.method = "GET";
  std::size_t count = 0, bytes = 0;
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  auto now = start;
  while (now < until) {
    for (const auto& url : urls) {
      req.url = url;
      const auto res = orvalen::page_scheme::handle(store, req);
      bytes += res.body.size();
      ++count;
    }
    now = Clock::now();
  }
  const double elapsed = std::chrono::duration<double>(now - start).count();
  const double cpu = cpu_seconds() - cpu_start;
  return {count / elapsed, count / cpu, bytes / cpu};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const auto store = orvalen::assets::embedded_store();
  const std::string origin(orvalen::platform::kPageOrigin);

  std::vector<std::string> all;
  std::size_t plain = 0, compressed = 0;
  for (const auto& e : store.entries()) {
    all.push_back(origin + std::string(e.key));
    compressed += e.size;
    plain += store.get(e.key).value_or("").size();
  }
  std::printf("page set: %zu files, %zu bytes plain, %zu bytes compressed\n", all.size(), plain, compressed);

  struct Case {
    const char* name;
    std::vector<std::string> urls;
  } cases[] = {
      {"whole page set (round-robin)", all},
      {"document (/dashboard.html)", {origin + "/dashboard.html"}},
      {"fallback hit (/dashboard)", {origin + "/dashboard"}},
      {"not found (/api/auth/status)", {origin + "/api/auth/status"}},
  };
  std::printf("%-32s %12s %16s %14s %12s\n", "case", "requests/s", "per cpu-second", "us/request", "MB/cpu-s");
  for (const auto& c : cases) {
    const Result r = run(store, c.urls, seconds);
    std::printf("%-32s %12.0f %16.0f %14.1f %12.1f\n", c.name, r.per_second, r.per_cpu_second, 1e6 / r.per_cpu_second,
                r.bytes_per_second / 1e6);
  }
  return 0;
}
