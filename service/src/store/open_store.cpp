/*
 * Chooses between the PostgreSQL and SQLite stores from the --db text, and works out a default
 * SQLite path from the environment.
 */
#include "store/open_store.h"

#include <cstdlib>
#include <filesystem>

#include "store/pg_store.h"
#include "store/sqlite_store.h"

namespace orvalen::sync::store {

bool names_postgresql(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::string default_db_path() {
  namespace fs = std::filesystem;
  fs::path dir;
  if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
    // systemd may list several folders separated by colons; the first is ours.
    std::string first(state);
    // "/var/a:/var/b" gives "/var/a".
    dir = first.substr(0, first.find(':'));
  } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    dir = fs::path(data) / "orvalen-sync";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".local/share/orvalen-sync";
  } else {
    dir = "orvalen-sync";
  }
  std::error_code ec;
  // Errors land in ec and are ignored, so a folder that cannot be made shows up only when the
  // store opens the file.
  fs::create_directories(dir, ec);
  // Replaces the mode with owner read, write and execute only.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return (dir / "sync.db").string();
}

std::unique_ptr<Store> open_store(const std::string& db, std::size_t connections) {
  if (names_postgresql(db)) return std::make_unique<PgStore>(db, connections);
  return std::make_unique<SqliteStore>(db, connections);
}

}  // namespace orvalen::sync::store
