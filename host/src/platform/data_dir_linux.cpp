/*
 * Takes GLib's user data directory and treats a null or empty answer as no folder.
 */
#include <glib.h>

#include "platform/data_dir.h"

namespace orvalen::platform {

std::optional<std::filesystem::path> local_app_data_dir() {
  const char* dir = g_get_user_data_dir();
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace orvalen::platform
