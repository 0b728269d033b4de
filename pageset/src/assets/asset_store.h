// The page set, brotli-compressed into constant data at build time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvalen::assets {

struct Entry {
  std::string_view key;  // "/" + path within the page folder, case-sensitive
  const unsigned char* data;
  std::size_t size;
};

// Decodes one complete brotli stream. Nothing when the stream is corrupt,
// truncated or followed by stray bytes.
std::optional<std::string> decompress(std::span<const unsigned char> stream);

// Read-only view over a table of entries sorted by key (byte order). Holds no
// state of its own, so one store can serve any number of threads.
class AssetStore {
 public:
  explicit constexpr AssetStore(std::span<const Entry> sorted_entries) : entries_(sorted_entries) {}

  // The plain bytes of the asset, decoded anew into a buffer owned by the
  // caller; nothing when the key is absent or its stream fails to decode.
  std::optional<std::string> get(std::string_view key) const;

  std::span<const Entry> entries() const { return entries_; }

 private:
  std::span<const Entry> entries_;
};

// The table generated from app/ by the build.
std::span<const Entry> embedded_entries();

inline AssetStore embedded_store() { return AssetStore(embedded_entries()); }

}  // namespace orvalen::assets
