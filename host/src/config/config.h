// The compiled-in configuration: the program reads no settings at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/identity.h"

namespace orvalen::config {

struct WindowDefinition {
  std::string label;
  std::string page;  // path on the page origin
  std::string title;
  int width = 0, height = 0;  // client area, logical pixels
  int min_width = 0, min_height = 0;
  bool centred = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorated = true;
  bool visible = true, focus = true;
  bool zoom_hotkeys = false;
  bool devtools = false;
  bool private_browsing = false;
  bool create_at_startup = true;
};

struct DevServerAddress {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  friend bool operator==(const DevServerAddress&, const DevServerAddress&) = default;
};

// "http://HOST:PORT/PATH" on a loopback host. Nothing when the text is not a
// loopback HTTP address with an explicit port.
std::optional<DevServerAddress> parse_dev_server_address(std::string_view text);

inline constexpr std::string_view kDevServerText = "http://localhost:1420/";
inline constexpr std::string_view kPageFolder = "../app";

struct Config {
  std::string product_name;
  std::string version_text;
  identity::SemVer version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  DevServerAddress dev_server;
  std::string page_folder;
  std::vector<std::string> packaging_icons;
};

// The main window as the program ships it.
WindowDefinition main_window();

// Builds the record, parsing the given version and address texts; throws
// std::runtime_error naming the text that does not parse.
Config build_config(std::string_view version_text = identity::kVersionText,
                    std::string_view dev_server_text = kDevServerText);

identity::PackageInfo package_info(const Config& config);

}  // namespace orvalen::config
