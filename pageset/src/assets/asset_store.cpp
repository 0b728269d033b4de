/*
 * Serves embedded assets. get binary-searches a key-sorted table of brotli streams and decodes the
 * match into a fresh string on each call. decompress feeds the streaming decoder into a buffer
 * that doubles whenever the decoder asks for room. On any failure it returns nothing rather than
 * partial output.
 */
#include "assets/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace orvalen::assets {

std::optional<std::string> decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // Start at the compressed size and grow: the page set compresses about 4:1.
  std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
  std::size_t avail_in = stream.size();
  const uint8_t* next_in = stream.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    // Recomputed every pass because resizing out may move its storage; writing resumes after the
    // bytes already produced.
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + written);
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // trailing bytes: not one clean stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::string> AssetStore::get(std::string_view key) const {
  // Relies on the entries being sorted by key in byte order; the equality test below rejects the
  // nearest larger key.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return decompress({it->data, it->size});
}

}  // namespace orvalen::assets
