// A small asset table built in memory for tests, with entries that show faults
// the real page set cannot (corrupt streams, invalid UTF-8).
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_store.h"

namespace orvalen::testing {

inline std::string brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

class FixtureTable {
 public:
  // key -> stored stream (already compressed or deliberately broken)
  explicit FixtureTable(std::map<std::string, std::string> streams) : streams_(std::move(streams)) {
    for (const auto& [k, v] : streams_)  // std::map iterates in byte order, as the store requires
      entries_.push_back({k, reinterpret_cast<const unsigned char*>(v.data()), v.size()});
  }
  assets::AssetStore store() const { return assets::AssetStore(entries_); }

 private:
  std::map<std::string, std::string> streams_;
  std::vector<assets::Entry> entries_;
};

}  // namespace orvalen::testing
