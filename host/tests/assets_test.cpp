#include "assets/asset_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fixture_assets.h"

namespace orvalen::assets {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window size a stream declares in its first bits (RFC 7932, 9.1).
int declared_window_bits(const Entry& e) {
  const unsigned b = e.data[0];
  if ((b & 1) == 0) return 16;
  const unsigned n = (b >> 1) & 7;
  if (n != 0) return 17 + static_cast<int>(n);
  const unsigned m = (b >> 4) & 7;
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

TEST(EmbeddedTable, HoldsEveryPageFileExactly) {
  const fs::path root = ORVALEN_PAGE_DIR;
  std::set<std::string> on_disk;
  for (const auto& f : fs::recursive_directory_iterator(root))
    if (f.is_regular_file()) on_disk.insert("/" + f.path().lexically_relative(root).generic_string());

  AssetStore store = embedded_store();
  std::set<std::string> embedded;
  std::string previous;
  for (const Entry& e : store.entries()) {
    EXPECT_LT(previous, std::string(e.key)) << "table must be sorted for lookup";
    previous = std::string(e.key);
    embedded.insert(previous);
    EXPECT_EQ(declared_window_bits(e), 22) << e.key;
    std::optional<std::string> plain = store.get(e.key);
    ASSERT_TRUE(plain.has_value()) << e.key;
    EXPECT_TRUE(*plain == read_file(root / e.key.substr(1))) << e.key << " differs from the page folder";
  }
  EXPECT_EQ(embedded, on_disk);
  for (const char* key : {"/dashboard.html", "/js/app.js", "/js/ui.js", "/css/style.css", "/manifest.json",
                          "/assets/Orvalen.svg"})
    EXPECT_TRUE(embedded.count(key)) << key;
}

TEST(AssetStore, LookupIsExact) {
  AssetStore store = embedded_store();
  for (const char* key : {"/Dashboard.html", "dashboard.html", "/dashboard.html ", "/dashboard.htm", "/", ""})
    EXPECT_FALSE(store.get(key).has_value()) << key;
}

TEST(AssetStore, EachLookupIsAFreshBuffer) {
  AssetStore store = embedded_store();
  auto a = store.get("/js/app.js");
  ASSERT_TRUE(a);
  a->assign("changed");
  EXPECT_NE(*store.get("/js/app.js"), "changed");
}

TEST(Decompress, RejectsBadStreams) {
  const std::string big(300000, 'x');  // far larger than its stream: the buffer must grow
  const std::string good = orvalen::testing::brotli(big);
  auto bytes = [](const std::string& s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  ASSERT_EQ(decompress(bytes(good)), big);
  EXPECT_FALSE(decompress(bytes(good.substr(0, good.size() / 2))));  // truncated
  EXPECT_FALSE(decompress(bytes(good + "junk")));                     // trailing bytes
  EXPECT_FALSE(decompress(bytes(std::string("\xff\xff\xff\xff", 4))));
  EXPECT_FALSE(decompress(bytes("")));
  EXPECT_EQ(decompress(bytes(orvalen::testing::brotli(""))), "");
}

}  // namespace
}  // namespace orvalen::assets
