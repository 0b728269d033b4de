/*
 * Turns the compiled-in texts into one Config record. build_config parses the version and the
 * development server address and throws std::runtime_error naming whichever fails, then fills in
 * the fixed name, identifier, main window, page folder and icon list. package_info reads a built
 * Config, so build_config comes first.
 */
#include "config/config.h"

#include <charconv>
#include <stdexcept>

namespace orvalen::config {

std::optional<DevServerAddress> parse_dev_server_address(std::string_view text) {
  constexpr std::string_view kScheme = "http://";
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  text.remove_prefix(kScheme.size());
  auto slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  // The last colon splits off the port, so "[::1]:1420" keeps "[::1]" whole as the host.
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = authority.substr(0, colon), port_text = authority.substr(colon + 1);
  if (host != "localhost" && host != "127.0.0.1" && host != "[::1]") return std::nullopt;
  unsigned port = 0;
  auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // "localhost:0", "localhost:70000" and "localhost:14a" all fail: the port must be all digits and
  // within 1..65535.
  if (port_text.empty() || ec != std::errc() || p != port_text.data() + port_text.size() || port == 0 ||
      port > 65535)
    return std::nullopt;
  return DevServerAddress{"http", std::string(host), static_cast<std::uint16_t>(port), path};
}

WindowDefinition main_window() {
  WindowDefinition w;
  w.label = "main";
  w.page = "/dashboard.html";
  w.title = std::string(identity::kProductName);
  w.width = 480;
  w.height = 820;
  w.min_width = 400;
  w.min_height = 640;
  w.centred = true;
  return w;
}

Config build_config(std::string_view version_text, std::string_view dev_server_text) {
  auto version = identity::parse_semver(version_text);
  if (!version) throw std::runtime_error("invalid version text \"" + std::string(version_text) + "\"");
  auto dev = parse_dev_server_address(dev_server_text);
  if (!dev) throw std::runtime_error("invalid development server address \"" + std::string(dev_server_text) + "\"");
  Config c;
  c.product_name = std::string(identity::kProductName);
  c.version_text = std::string(version_text);
  c.version = *version;
  c.identifier = std::string(identity::kIdentifier);
  c.windows = {main_window()};
  c.dev_server = *dev;
  c.page_folder = std::string(kPageFolder);
  c.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};
  return c;
}

identity::PackageInfo package_info(const Config& config) {
  // Authors and description stay empty.
  return {config.product_name, config.version, "", "", std::string(identity::kPackageWord)};
}

}  // namespace orvalen::config
