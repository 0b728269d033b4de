// The storage engines every store and API test runs against: in memory,
// SQLite in a temporary folder, and PostgreSQL when ORVALEN_TEST_PG holds a
// connection string (skipped otherwise).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace orvalen::sync::testing {

std::vector<std::string> engine_names();  // "memory", "sqlite", "postgresql"

// A fresh, empty store; nothing (the test skips) for PostgreSQL without a server.
std::unique_ptr<store::Store> fresh_store(const std::string& engine, std::size_t connections = 4);

// A new empty folder under the system's temporary folder.
std::string temp_dir();

}  // namespace orvalen::sync::testing
