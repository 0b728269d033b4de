// Whether a save can reach the disk. The web view accepts a write into local
// storage in memory and drops the disk write silently when the folder is not
// writable or the disk is full, so the host looks for itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvalen::storage {

enum class DiskState { ok, failed, full };

// Writes and removes a small file in `dir` (creating the folder when it is
// missing) and checks that at least `needed` bytes stay free there.
DiskState probe_disk(const std::filesystem::path& dir, std::uintmax_t needed);

// The room the next saves need: the store and its journal as they are now,
// and never less than a small floor.
std::uintmax_t room_needed(const std::filesystem::path& store_file);

// "ok", "failed" or "full": the names the page knows.
std::string_view state_name(DiskState state);

}  // namespace orvalen::storage
