// The immutable record the host assembles once at start-up.
#pragma once

#include <cstddef>
#include <span>

#include "assets/asset_store.h"
#include "config/config.h"
#include "identity/identity.h"
#include "permissions/permissions.h"

namespace orvalen::context {

inline constexpr int kIconSize = 32;
inline constexpr std::size_t kIconBytes = kIconSize * kIconSize * 4;

// 32x32 RGBA, rows top to bottom: the same pixels as the 32x32 packaging icon.
std::span<const unsigned char, kIconBytes> default_window_icon();

struct AppContext {
  config::Config config;
  identity::PackageInfo package;
  std::span<const unsigned char, kIconBytes> window_icon;
  permissions::Authority authority;
  assets::AssetStore assets;
};

// Assembles the shipped context; throws std::exception on failure.
AppContext assemble();

}  // namespace orvalen::context
