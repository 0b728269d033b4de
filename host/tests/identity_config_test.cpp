#include <gtest/gtest.h>

#include <stdexcept>

#include "config/config.h"
#include "identity/identity.h"

namespace orvalen {
namespace {

TEST(Identity, ShippedValues) {
  EXPECT_EQ(identity::kProductName, "Orvalen");
  EXPECT_EQ(identity::kIdentifier, "app.orvalen.dashboard");  // names the storage folder: never change
  config::Config c = config::build_config();
  EXPECT_EQ(c.version_text, "16.6.0");
  EXPECT_EQ(c.version, (identity::SemVer{16, 6, 0, "", ""}));
  identity::PackageInfo p = config::package_info(c);
  EXPECT_EQ(p.name, "Orvalen");
  EXPECT_EQ(p.version, c.version);
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.package_word, "orvalen");
}

TEST(Identity, ParsesSemanticVersions) {
  struct {
    const char* text;
    std::optional<identity::SemVer> want;
  } cases[] = {
      {"16.6.0", identity::SemVer{16, 6, 0, "", ""}},
      {"0.0.1", identity::SemVer{0, 0, 1, "", ""}},
      {"1.2.3-rc.1+build.5", identity::SemVer{1, 2, 3, "rc.1", "build.5"}},
      {"1.2.3+007", identity::SemVer{1, 2, 3, "", "007"}},
      {"16.6", std::nullopt},
      {"16.6.0.0", std::nullopt},
      {"v16.6.0", std::nullopt},
      {"16.06.0", std::nullopt},
      {"16.6.x", std::nullopt},
      {"16.6.0-", std::nullopt},
      {"16.6.0-01", std::nullopt},
      {"16.6.0+", std::nullopt},
      {"16.6.0-a..b", std::nullopt},
      {" 16.6.0", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(identity::parse_semver(c.text), c.want) << c.text;
}

TEST(Config, DevServerAddress) {
  using A = config::DevServerAddress;
  struct {
    const char* text;
    std::optional<A> want;
  } cases[] = {
      {"http://localhost:1420/", A{"http", "localhost", 1420, "/"}},
      {"http://127.0.0.1:8080/app", A{"http", "127.0.0.1", 8080, "/app"}},
      {"http://localhost:1420", A{"http", "localhost", 1420, "/"}},
      {"http://example.com:1420/", std::nullopt},  // never a non-loopback host
      {"https://localhost:1420/", std::nullopt},
      {"http://localhost/", std::nullopt},
      {"http://localhost:0/", std::nullopt},
      {"http://localhost:70000/", std::nullopt},
      {"http://localhost:14a0/", std::nullopt},
      {"localhost:1420", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(config::parse_dev_server_address(c.text), c.want) << c.text;
  EXPECT_EQ(config::build_config().dev_server, (A{"http", "localhost", 1420, "/"}));
}

TEST(Config, MainWindowAndRecord) {
  config::Config c = config::build_config();
  ASSERT_EQ(c.windows.size(), 1u);
  const config::WindowDefinition& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Orvalen");
  EXPECT_EQ(w.page, "/dashboard.html");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(480, 820));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(400, 640));
  EXPECT_TRUE(w.centred && w.resizable && w.maximizable && w.minimizable && w.closable && w.visible);
  EXPECT_FALSE(w.devtools || w.zoom_hotkeys || w.private_browsing);
  EXPECT_EQ(c.page_folder, "../app");
  EXPECT_EQ(c.packaging_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"}));
}

TEST(Config, BadTextsFailToBuild) {
  EXPECT_THROW(config::build_config("16.6"), std::runtime_error);
  EXPECT_THROW(config::build_config("16.6.0", "http://localhost/"), std::runtime_error);
}

}  // namespace
}  // namespace orvalen
