// Where the web view keeps its persistent profile (and with it local storage).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvalen::platform {

// The current user's local application data folder, or nothing when the
// system reports none.
std::optional<std::filesystem::path> local_app_data_dir();

// The per-user data folder: the local application data folder followed by the
// application identifier. Nothing when the system has no such folder, in which
// case the web view uses its own default location.
std::optional<std::filesystem::path> user_data_dir(std::string_view identifier);

}  // namespace orvalen::platform
