#include "storage/store_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/origin.h"

namespace orvalen::storage {
namespace fs = std::filesystem;

namespace {

// The journal files SQLite keeps beside a database in WAL mode.
constexpr std::array<const char*, 2> kJournalSuffixes{"-wal", "-shm"};
// The web view's own table; values are UTF-16 text kept as blobs.
constexpr const char* kCreateTable =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)";

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStmt {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

using Rows = std::map<std::string, std::string>;  // key -> value bytes

Db open_db(const fs::path& file, int flags, int* rc = nullptr) {
  sqlite3* raw = nullptr;
  const int result = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != nullptr) *rc = result;
  Db db(raw);
  if (result != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db.get(), 2000);
  return db;
}

bool is_damage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

enum class Health { sound, damaged, unknown };

// SQLite's quick check: "ok" on a sound file; damage shows as rows of
// findings or as a corruption error. Any other error says nothing about the
// file itself.
Health check_health(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return is_damage(rc) || is_damage(sqlite3_extended_errcode(db)) ? Health::damaged : Health::unknown;
  rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    return text != nullptr && std::strcmp(text, "ok") == 0 ? Health::sound : Health::damaged;
  }
  return is_damage(rc) ? Health::damaged : Health::unknown;
}

// Reads rows until the end of the table or the first unreadable page; what
// was read before stays.
void read_rows(sqlite3* db, Rows& rows, bool keep_existing) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM ItemTable", -1, &raw, nullptr) != SQLITE_OK) return;
  Stmt stmt(raw);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const void* value = sqlite3_column_blob(stmt.get(), 1);
    const int size = sqlite3_column_bytes(stmt.get(), 1);
    if (key == nullptr) continue;
    std::string bytes(static_cast<const char*>(value != nullptr ? value : ""), static_cast<std::size_t>(size));
    if (keep_existing) rows.emplace(key, std::move(bytes));
    else rows[key] = std::move(bytes);
  }
}

std::string stamp(std::time_t now, const char* format) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

fs::path with_suffix(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

// The header's fixed fields, restored where damage hit them: the magic text,
// a page size that is a power of two, the file format numbers and the payload
// fractions. Everything else is left for SQLite to judge.
void restore_header(const fs::path& file) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::array<unsigned char, 24> h{};
  if (!f.read(reinterpret_cast<char*>(h.data()), h.size())) return;
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  std::memcpy(h.data(), kMagic, 16);
  const unsigned page = (h[16] << 8) | h[17];
  const bool page_ok = page == 1 || (page >= 512 && page <= 32768 && (page & (page - 1)) == 0);
  if (!page_ok) {
    h[16] = 0x10;  // 4096, the size the web view's store uses
    h[17] = 0x00;
  }
  if (h[18] != 1 && h[18] != 2) h[18] = 2;
  if (h[19] != 1 && h[19] != 2) h[19] = 2;
  h[21] = 64;
  h[22] = 32;
  h[23] = 32;
  f.seekp(0);
  f.write(reinterpret_cast<const char*>(h.data()), h.size());
}

void remove_with_journal(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  for (const char* suffix : kJournalSuffixes) fs::remove(with_suffix(file, suffix), ec);
}

// A scratch copy of the store and its journal: SQLite may write to a file it
// opens (replaying or removing a journal), and the store must stay exactly as
// it was found until it is known to be sound or has been kept aside.
bool copy_with_journal(const fs::path& from, const fs::path& to) {
  remove_with_journal(to);
  std::error_code ec;
  fs::copy_file(from, to, ec);
  if (ec) return false;
  if (fs::exists(with_suffix(from, "-wal"))) fs::copy_file(with_suffix(from, "-wal"), with_suffix(to, "-wal"), ec);
  return !ec;
}

// The rows still readable from the scratch copy of a damaged file.
Rows rows_from_damaged(const fs::path& scratch) {
  Rows rows;
  restore_header(scratch);
  if (Db db = open_db(scratch, SQLITE_OPEN_READWRITE)) read_rows(db.get(), rows, false);
  return rows;
}

std::vector<fs::path> copies_newest_first(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("localstorage-", 0) == 0 && entry.path().extension() == ".sqlite") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
  return out;
}

// A consistent copy through SQLite's backup, written under a temporary name
// and then renamed, so a copy is either whole or absent.
bool take_copy(sqlite3* source, const fs::path& target) {
  const fs::path partial = with_suffix(target, ".part");
  std::error_code ec;
  fs::remove(partial, ec);
  Db dest = open_db(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!dest) return false;
  sqlite3_backup* backup = sqlite3_backup_init(dest.get(), "main", source, "main");
  if (backup == nullptr) return false;
  const int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  dest.reset();
  if (rc != SQLITE_DONE) {
    fs::remove(partial, ec);
    return false;
  }
  fs::rename(partial, target, ec);
  return !ec;
}

void keep_copy(sqlite3* db, const fs::path& data_dir, std::time_t now, int copies_kept, std::string& problem) {
  const fs::path dir = copies_dir(data_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!take_copy(db, dir / ("localstorage-" + stamp(now, "%Y-%m-%d") + ".sqlite"))) {
    problem = "could not keep a start-up copy in " + dir.string();
    return;
  }
  const auto copies = copies_newest_first(dir);
  for (std::size_t i = static_cast<std::size_t>(std::max(copies_kept, 1)); i < copies.size(); ++i) fs::remove(copies[i], ec);
}

// A dated name in the data folder that no file has yet.
fs::path free_kept_name(const fs::path& data_dir, std::time_t now) {
  const std::string base = "localstorage-damaged-" + stamp(now, "%Y-%m-%d-%H%M%S");
  fs::path name = data_dir / (base + ".sqlite");
  for (int n = 2; fs::exists(name) || fs::exists(with_suffix(name, "-wal")); ++n)
    name = data_dir / (base + "-" + std::to_string(n) + ".sqlite");
  return name;
}

// Writes the rows into a new store at `file` (built aside, then renamed).
bool write_store(const fs::path& file, const Rows& rows) {
  const fs::path partial = with_suffix(file, ".part");
  std::error_code ec;
  fs::remove(partial, ec);
  {
    Db db = open_db(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) return false;
    bool ok = sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db.get(), kCreateTable, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* raw = nullptr;
    ok = ok && sqlite3_prepare_v2(db.get(), "INSERT INTO ItemTable VALUES (?, ?)", -1, &raw, nullptr) == SQLITE_OK;
    Stmt insert(raw);
    for (auto it = rows.begin(); ok && it != rows.end(); ++it) {
      sqlite3_bind_text(insert.get(), 1, it->first.data(), static_cast<int>(it->first.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert.get(), 2, it->second.data(), static_cast<int>(it->second.size()), SQLITE_TRANSIENT);
      ok = sqlite3_step(insert.get()) == SQLITE_DONE;
      sqlite3_reset(insert.get());
    }
    insert.reset();
    ok = ok && sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
      db.reset();
      fs::remove(partial, ec);
      return false;
    }
  }
  fs::rename(partial, file, ec);
  return !ec;
}

}  // namespace

fs::path store_path(const fs::path& data_dir) {
  return data_dir / "localstorage" /
         (std::string(platform::kPageScheme) + "_" + std::string(platform::kPageHost) + "_0.localstorage");
}

fs::path copies_dir(const fs::path& data_dir) { return data_dir / "store-copies"; }

CheckOutcome check_store(const fs::path& data_dir, std::time_t now, int copies_kept) {
  CheckOutcome out;
  const fs::path file = store_path(data_dir);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return out;

  const fs::path scratch = data_dir / ".checking.sqlite";
  if (!copy_with_journal(file, scratch)) {
    remove_with_journal(scratch);
    out.unchecked = true;
    out.problem = "could not check " + file.string() + " (no scratch copy could be made in " + data_dir.string() + ")";
    return out;
  }
  {
    int rc = SQLITE_OK;
    Db db = open_db(scratch, SQLITE_OPEN_READWRITE, &rc);
    const Health health = db ? check_health(db.get()) : (is_damage(rc) ? Health::damaged : Health::unknown);
    if (health != Health::damaged) {
      if (health == Health::sound) keep_copy(db.get(), data_dir, now, copies_kept, out.problem);
      else {
        out.unchecked = true;
        out.problem = "could not check " + file.string() + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
      }
      db.reset();
      remove_with_journal(scratch);
      return out;
    }
  }

  // Damaged: keep it (with its journal) under a dated name, never delete it.
  out.kept = free_kept_name(data_dir, now);
  fs::rename(file, out.kept, ec);
  if (ec) {
    remove_with_journal(scratch);
    out.problem = "could not move the damaged " + file.string() + " aside: " + ec.message();
    out.kept.clear();
    return out;
  }
  out.damaged = true;
  for (const char* suffix : kJournalSuffixes) {
    if (fs::exists(with_suffix(file, suffix))) fs::rename(with_suffix(file, suffix), with_suffix(out.kept, suffix), ec);
  }

  Rows rows = rows_from_damaged(scratch);
  remove_with_journal(scratch);
  const std::size_t from_file = rows.size();
  const auto copies = copies_newest_first(copies_dir(data_dir));
  if (!copies.empty()) {
    if (Db copy = open_db(copies.front(), SQLITE_OPEN_READONLY)) read_rows(copy.get(), rows, true);
  }
  out.restored = rows.size() > from_file ? Restored::copy : (from_file > 0 ? Restored::file : Restored::none);
  if (rows.empty()) return out;
  if (!write_store(file, rows)) {
    out.problem = "could not write the recovered rows to " + file.string();
    out.restored = Restored::none;
    return out;
  }
  out.rows = static_cast<int>(rows.size());
  return out;
}

}  // namespace orvalen::storage
