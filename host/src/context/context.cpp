/*
 * Builds the single AppContext from the compiled-in config, its package record, the embedded icon,
 * the resolved grant and the asset store.
 */
#include "context/context.h"

namespace orvalen::context {
namespace {

constexpr unsigned char kDefaultWindowIcon[] = {
#include "context/default_window_icon.inc"
};
// The build fails unless the included table holds exactly 32*32*4 = 4096 bytes.
static_assert(sizeof kDefaultWindowIcon == kIconBytes, "the window icon must be 32x32 RGBA");

}  // namespace

std::span<const unsigned char, kIconBytes> default_window_icon() {
  return std::span<const unsigned char, kIconBytes>(kDefaultWindowIcon, kIconBytes);
}

AppContext assemble() {
  config::Config cfg = config::build_config();
  identity::PackageInfo package = config::package_info(cfg);
  return AppContext{std::move(cfg), std::move(package), default_window_icon(), permissions::Authority::resolved(),
                    assets::embedded_store()};
}

}  // namespace orvalen::context
