/*
 * Tells whether saves can reach a directory. The directory is created if needed, and a 4096-byte
 * probe file is written, flushed, closed and removed. The free space is then compared with what
 * the store needs. ENOSPC, and EDQUOT where defined, read as full; other errors read as failed.
 * room_needed sizes the store and its "-wal" file, with a 64 KiB floor.
 */
#include "storage/disk_probe.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace orvalen::storage {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kFloor = 64 * 1024;
constexpr std::size_t kProbeBytes = 4096;

DiskState from_errno(int error) {
  return error == ENOSPC
#ifdef EDQUOT
                 || error == EDQUOT
#endif
             ? DiskState::full
             : DiskState::failed;
}

}  // namespace

DiskState probe_disk(const fs::path& dir, std::uintmax_t needed) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return from_errno(ec.value());

  const fs::path probe = dir / ".write-probe";
  // Clearing errno keeps a stale value from being taken for this call's error.
  errno = 0;
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (f == nullptr) return from_errno(errno);
  const std::string block(kProbeBytes, '\0');
  errno = 0;
  // The flush pushes the buffered block to the file system, so a full disk shows up here as well
  // as at close.
  bool written = std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0;
  int error = errno;
  // A close error counts only after a good write; otherwise the write's own errno is kept.
  if (std::fclose(f) != 0 && written) {
    written = false;
    error = errno;
  }
  fs::remove(probe, ec);
  if (!written) return from_errno(error);

  const fs::space_info space = fs::space(dir, ec);
  // If the space query fails, the probe write alone decides. Example: 40 KiB available against 64
  // KiB needed gives full.
  if (!ec && space.available < needed) return DiskState::full;
  return DiskState::ok;
}

std::uintmax_t room_needed(const fs::path& store_file) {
  std::uintmax_t total = 0;
  std::error_code ec;
  // The empty suffix is the store file itself; a missing file sets ec and adds nothing.
  for (const char* suffix : {"", "-wal"}) {
    const std::uintmax_t size = fs::file_size(fs::path(store_file.string() + suffix), ec);
    if (!ec) total += size;
  }
  // Example: a 10 KiB store plus a 20 KiB "-wal" is 30 KiB, which rises to the 64 KiB floor; a 1
  // MiB store stays 1 MiB.
  return total > kFloor ? total : kFloor;
}

std::string_view state_name(DiskState state) {
  switch (state) {
    case DiskState::ok: return "ok";
    case DiskState::full: return "full";
    case DiskState::failed: break;
  }
  return "failed";
}

}  // namespace orvalen::storage
