#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/data_dir.h"

namespace orvalen::platform {

std::optional<std::filesystem::path> local_app_data_dir() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && raw != nullptr && *raw != L'\0') result = std::filesystem::path(raw);
  CoTaskMemFree(raw);  // must be freed even when the call failed
  return result;
}

}  // namespace orvalen::platform
