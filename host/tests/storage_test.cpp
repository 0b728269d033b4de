/*
 * Tests the start-up check of the web view's local storage file and the disk probe. The fixture
 * gives each test a fresh temporary folder with TZ set to UTC, so the day and time in file names
 * do not depend on the machine. It writes stores the way the web view does, reads them back as
 * key-to-bytes maps and damages files in place. Each test calls `check_store` with a chosen time
 * and checks the outcome: daily copies of a sound store, or the damaged file kept under a name of
 * its own with rows restored from the file, from a copy or not at all.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "storage/disk_probe.h"
#include "storage/store_check.h"

namespace orvalen::storage {
namespace {
namespace fs = std::filesystem;

using Rows = std::map<std::string, std::string>;

// 2025-03-07 12:00:00 UTC and the days after it.
constexpr std::time_t kNoon = 1741348800;
// Seconds in a day. Tests pass `kNoon + n * kDay` to stand for a start n days later.
constexpr std::time_t kDay = 86400;

class StoreCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ must be set before `tzset` so that local-time conversions inside `check_store` see UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/orvalen-store-test.XXXXXX";
    // `mkdtemp` replaces the X's in place, so `pattern` then holds the created folder's path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path store() const { return store_path(dir_); }

  // A store as the web view writes it: WAL mode, its table, UTF-16 values.
  static void write(const fs::path& file, const Rows& rows) {
    // The store's folder may not exist yet in a fresh temporary folder.
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The page size is set before any table exists, so it takes effect for the new file.
    sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    // `key` is UNIQUE ON CONFLICT REPLACE. Writing a second map into an existing store, as the
    // truncation test does, therefore replaces matching keys and keeps the rest.
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
                 "value BLOB NOT NULL ON CONFLICT FAIL)",
                 nullptr, nullptr, nullptr);
    for (const auto& [key, value] : rows) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?, ?)", -1, &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      // Values are bound as blobs, so `read` compares raw bytes. SQLITE_TRANSIENT makes SQLite
      // copy them before the loop's strings go away.
      sqlite3_bind_blob(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
  }

  // Opened read-only, so reading never repairs or creates a file. On any failure the rows read so
  // far come back, possibly none, and the whole-map comparisons then fail.
  static Rows read(const fs::path& file) {
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT key, value FROM ItemTable", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
          rows[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
              std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        }
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
  }

  static std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Opening in and out mode together edits an existing file in place without truncating it.
  static void overwrite(const fs::path& file, std::size_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // A record large enough to span many pages, like three hundred days of history.
  static Rows history_rows() {
    // 3000 entries of about 30 bytes each give a value near 100 KB, spread over many 4096-byte
    // pages. Damage to part of the file therefore reaches the record.
    std::string record = "{\"history\":{";
    for (int i = 0; i < 3000; ++i) record += "\"day" + std::to_string(i) + "\":{\"elapsedSeconds\":" + std::to_string(i) + "},";
    record += "}}";
    return {{"dayloom_v16_guest_data", record}, {"other", "x"}};
  }

  fs::path dir_;
};

TEST_F(StoreCheck, NoStoreIsLeftAlone) {
  // With no store, nothing is created and no copy is made.
  CheckOutcome out = check_store(dir_, kNoon);
  EXPECT_FALSE(out.damaged);
  EXPECT_TRUE(out.problem.empty());
  EXPECT_FALSE(fs::exists(store()));
}

// Starts on days 0 to 4 each make a copy, and only the newest three survive, so the copies of days
// 0 and 1 are removed. The run an hour into day 4 adds nothing, because that day already has its
// copy.
TEST_F(StoreCheck, SoundStoreGetsOneCopyPerDayNewestThreeKept) {
  const Rows rows = history_rows();
  write(store(), rows);
  for (int day = 0; day < 5; ++day) {
    CheckOutcome out = check_store(dir_, kNoon + day * kDay);
    EXPECT_FALSE(out.damaged);
    EXPECT_TRUE(out.problem.empty()) << out.problem;
  }
  check_store(dir_, kNoon + 4 * kDay + 3600);  // a second start on the same day
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(copies_dir(dir_))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"localstorage-2025-03-09.sqlite", "localstorage-2025-03-10.sqlite",
                                             "localstorage-2025-03-11.sqlite"}));
  EXPECT_EQ(read(copies_dir(dir_) / "localstorage-2025-03-11.sqlite"), rows);
  EXPECT_EQ(read(store()), rows) << "the store itself is untouched";
}

// The first 16 bytes (the header's magic text) overwritten.
TEST_F(StoreCheck, DamagedHeaderIsKeptAndEveryRowRecovered) {
  // Only the header is overwritten, so the pages still hold every row. The damaged file is kept
  // byte for byte under a name with the date and the time to the second. Both rows are then
  // recovered from that file, and the temporary recovery file is gone afterwards.
  const Rows rows = history_rows();
  write(store(), rows);
  overwrite(store(), 0, std::string(16, 'X'));
  const std::string damaged = bytes_of(store());

  CheckOutcome out = check_store(dir_, kNoon);
  ASSERT_TRUE(out.damaged) << out.problem;
  EXPECT_EQ(out.kept, dir_ / "localstorage-damaged-2025-03-07-120000.sqlite");
  EXPECT_EQ(bytes_of(out.kept), damaged) << "kept exactly as found";
  EXPECT_EQ(out.restored, Restored::file);
  EXPECT_EQ(out.rows, 2);
  EXPECT_EQ(read(store()), rows);
  EXPECT_FALSE(fs::exists(dir_ / ".recovering.sqlite"));
}

// Cut to half its size: the record's pages are gone, the start-up copy of an
// earlier day brings it back.
TEST_F(StoreCheck, TruncatedFileIsKeptAndTheCopyRestoresTheRecord) {
  // The day-0 start copies the sound store. The day-1 store gains a changed record and an extra
  // key, then loses its second half. Only the first 20 bytes of the record are compared, because
  // the restore comes from the day-0 copy rather than the changed store.
  const Rows rows = history_rows();
  write(store(), rows);
  check_store(dir_, kNoon);  // yesterday's start: a copy
  Rows today = rows;
  today["dayloom_v16_guest_data"] += " ";
  today["later"] = "y";
  write(store(), today);
  const std::uintmax_t half = fs::file_size(store()) / 2;
  fs::resize_file(store(), half);

  CheckOutcome out = check_store(dir_, kNoon + kDay);
  ASSERT_TRUE(out.damaged) << out.problem;
  EXPECT_TRUE(fs::exists(out.kept));
  EXPECT_EQ(fs::file_size(out.kept), half) << "kept exactly as found";
  Rows restored = read(store());
  EXPECT_EQ(out.restored, Restored::copy);
  ASSERT_EQ(restored.count("dayloom_v16_guest_data"), 1u);
  EXPECT_EQ(restored["dayloom_v16_guest_data"].substr(0, 20), rows.at("dayloom_v16_guest_data").substr(0, 20));
  // A second start on the damaged day keeps the copy of the sound day.
  EXPECT_TRUE(fs::exists(copies_dir(dir_) / "localstorage-2025-03-07.sqlite"));
}

// 10000 identical bytes have no database header, so nothing can be recovered. The file moves to
// the kept name together with its -wal journal, and no store is left in place.
TEST_F(StoreCheck, FileThatIsNoDatabaseIsKeptWithNothingToRestore) {
  fs::create_directories(store().parent_path());
  std::ofstream(store()) << std::string(10000, '\x5a');
  std::ofstream(store().string() + "-wal") << "junk";

  CheckOutcome out = check_store(dir_, kNoon);
  ASSERT_TRUE(out.damaged);
  EXPECT_EQ(out.restored, Restored::none);
  EXPECT_EQ(fs::file_size(out.kept), 10000u);
  EXPECT_TRUE(fs::exists(out.kept.string() + "-wal")) << "the journal moves with it";
  EXPECT_FALSE(fs::exists(store())) << "the web view starts a new store";

  // Damaged again in the same second: a name of its own, nothing overwritten.
  std::ofstream(store()) << std::string(5000, '\x5a');
  // The same time as before must still give a fresh kept name. The sizes show the first kept file
  // was not overwritten.
  CheckOutcome again = check_store(dir_, kNoon);
  ASSERT_TRUE(again.damaged);
  EXPECT_NE(again.kept, out.kept);
  EXPECT_EQ(fs::file_size(out.kept), 10000u);
  EXPECT_EQ(fs::file_size(again.kept), 5000u);
}

// `probe_disk` reports ok when the folder can be made and holds the needed bytes. It reports full
// when the need exceeds the free space, here the largest possible value. It reports failed when a
// path component is a plain file. For a missing folder, `room_needed` gives 64 × 1024 = 65536
// bytes.
TEST(DiskProbe, States) {
  char pattern[] = "/tmp/orvalen-probe-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  EXPECT_EQ(probe_disk(dir / "localstorage", 1), DiskState::ok);
  EXPECT_TRUE(fs::is_directory(dir / "localstorage")) << "a missing folder is created";
  EXPECT_TRUE(fs::is_empty(dir / "localstorage")) << "the probe leaves nothing behind";
  EXPECT_EQ(probe_disk(dir, std::numeric_limits<std::uintmax_t>::max()), DiskState::full);
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(probe_disk(dir / "file" / "localstorage", 1), DiskState::failed) << "a data home that is a file";
  EXPECT_EQ(room_needed(dir / "none"), 64u * 1024);
  EXPECT_EQ(state_name(DiskState::full), "full");
  EXPECT_EQ(state_name(DiskState::failed), "failed");
  EXPECT_EQ(state_name(DiskState::ok), "ok");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvalen::storage
