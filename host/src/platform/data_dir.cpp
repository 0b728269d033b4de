/*
 * Appends the identifier to the platform's local data folder, giving nothing when there is none.
 */
#include "platform/data_dir.h"

namespace orvalen::platform {

std::optional<std::filesystem::path> user_data_dir(std::string_view identifier) {
  auto base = local_app_data_dir();
  if (!base) return std::nullopt;
  return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace orvalen::platform
