// Opens the store that a --db value names: a postgresql:// (or postgres://)
// URL selects PostgreSQL, anything else is the path of an SQLite file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "store/store.h"

namespace orvalen::sync::store {

bool names_postgresql(const std::string& db);

// The default when no --db is given: $STATE_DIRECTORY (set by systemd) or the
// user's data folder, followed by orvalen-sync/sync.db. The folder is created.
std::string default_db_path();

std::unique_ptr<Store> open_store(const std::string& db, std::size_t connections);

}  // namespace orvalen::sync::store
