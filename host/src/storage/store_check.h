// The web view's local-storage file, checked before the web view opens it:
// the web view throws away a file it cannot open, and with it every record.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace orvalen::storage {

// The page origin's local-storage file inside the data folder.
std::filesystem::path store_path(const std::filesystem::path& data_dir);

// Where start-up copies are kept inside the data folder.
std::filesystem::path copies_dir(const std::filesystem::path& data_dir);

// Where the record shown after a damaged file came from.
enum class Restored { none, file, copy };

struct CheckOutcome {
  bool unchecked = false;       // the file exists but could not be opened or copied to check it
  bool damaged = false;         // the file failed the check and was moved aside
  std::filesystem::path kept;   // the damaged file's new name (its journal files sit beside it)
  Restored restored = Restored::none;
  int rows = 0;                 // rows written into the new store
  std::string problem;          // a step that could not be done, for the log; empty when none
};

// Checks the storage file. A sound file gets a start-up copy (one per local
// day; the newest `copies_kept` days are kept). A file that SQLite reports as
// damaged is moved aside under a dated name in the data folder, never
// deleted, and a new store is filled with the rows still readable from it,
// completed from the newest start-up copy. A file that cannot be opened for
// any other reason (permissions, a lock) is left alone.
CheckOutcome check_store(const std::filesystem::path& data_dir, std::time_t now, int copies_kept = 3);

}  // namespace orvalen::storage
