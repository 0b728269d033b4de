/*
 * Builds a fresh, empty store for a named engine, so parameterized tests can run the same cases
 * against each one. The memory engine needs no setup. SQLite gets a database file in a new mkdtemp
 * folder. PostgreSQL connects with the ORVALEN_TEST_PG connection string and puts each store in
 * its own newly created schema, which it selects through search_path.
 */
#include "engines.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "store/memory_store.h"
#include "store/pg_store.h"
#include "store/sqlite_store.h"

namespace orvalen::sync::testing {

std::vector<std::string> engine_names() { return {"memory", "sqlite", "postgresql"}; }

std::string temp_dir() {
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern string itself becomes the
  // returned path.
  std::string pattern = (std::filesystem::temp_directory_path() / "orvalen-sync-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::unique_ptr<store::Store> fresh_store(const std::string& engine, std::size_t connections) {
  if (engine == "memory") return std::make_unique<store::MemoryStore>();
  if (engine == "sqlite") return std::make_unique<store::SqliteStore>(temp_dir() + "/sync.db", connections);
  const char* pg = std::getenv("ORVALEN_TEST_PG");
  if (!pg || !*pg) {
    // The test command sets this so a missing server fails instead of skipping.
    if (std::getenv("ORVALEN_REQUIRE_PG")) throw std::runtime_error("ORVALEN_REQUIRE_PG is set but ORVALEN_TEST_PG is not");
    return nullptr;
  }
  static int counter = 0;
  // The process id plus a counter bumped on every call names a distinct schema, e.g. t4321_1 then
  // t4321_2, so test processes sharing one server do not collide.
  const std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  PGconn* conn = PQconnectdb(pg);
  PGresult* r = PQexec(conn, ("SET client_min_messages = warning; DROP SCHEMA IF EXISTS " + schema +
                              " CASCADE; CREATE SCHEMA " + schema).c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("cannot make a test schema in " + std::string(pg));
  // The libpq options keyword passes -c search_path, so every connection the store opens works
  // inside the new schema.
  return std::make_unique<store::PgStore>(std::string(pg) + " options='-csearch_path=" + schema + "'", connections);
}

}  // namespace orvalen::sync::testing
