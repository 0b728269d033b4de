// Which bridge commands a page may send: the resolved grant for the main
// window and the check applied to every incoming command.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvalen::permissions {

enum class CallingContext { kLocal, kRemote };

struct GrantEntry {
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  CallingContext context = CallingContext::kLocal;
};

struct Decision {
  bool allowed = false;
  std::string error;  // empty when allowed
};

// The shell's internal channel-data fetch; it never goes through the check.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__bridge|fetch_channel_data";

std::string not_allowed_message(std::string_view command);
std::string not_found_message(std::string_view command);

// Glob match of a label pattern ("*" any run, "?" one character).
bool label_matches(std::string_view pattern, std::string_view label);

// Immutable once built.
class Authority {
 public:
  // The grant of this program: the default command sets of the nine built-in
  // areas, for the window labelled "main", local pages only.
  static Authority resolved();

  explicit Authority(std::map<std::string, std::vector<GrantEntry>> allowed) : allowed_(std::move(allowed)) {}

  // Command name, calling window label, calling web view label, calling
  // page origin.
  Decision check(std::string_view command, std::string_view window_label, std::string_view webview_label,
                 std::string_view origin) const;

  const std::map<std::string, std::vector<GrantEntry>>& allowed() const { return allowed_; }

 private:
  std::map<std::string, std::vector<GrantEntry>> allowed_;
};

// What the bridge answers for one command: the check first, then the command's
// handler. No area has handlers in this program, so a permitted command ends
// as "not found".
struct BridgeReply {
  bool ok = false;
  std::string error;
};

BridgeReply dispatch(const Authority& authority, std::string_view command, std::string_view window_label,
                     std::string_view webview_label, std::string_view origin);

// "scheme://host[:port]" of a URL, lower-case scheme and host; empty when the
// URL has none.
std::string origin_of(std::string_view url);

}  // namespace orvalen::permissions
