/*
 * Decides which bridge commands a page may send. Authority::resolved expands the area lists into
 * "plugin:AREA|COMMAND" names, each granted to windows matching "main" on local pages. check looks
 * the command up, glob-matches the window label against each entry, and requires the page origin
 * for local entries. dispatch answers the channel fetch before any check and otherwise returns the
 * check's error or "not found". origin_of cuts a URL down to its scheme and authority.
 */
#include "permissions/permissions.h"

#include <algorithm>

#include "platform/origin.h"

namespace orvalen::permissions {
namespace {

struct AreaSet {
  std::string_view area;
  std::vector<std::string_view> commands;
};

// The default permission set of each built-in command area.
std::vector<AreaSet> default_sets() {
  // These lists fix the whole grant: a command missing from them always gets the not-allowed
  // message.
  return {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
}

bool glob(std::string_view p, std::string_view s) {
  // Iterative matcher with one backtrack point: linear enough for labels.
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a "*", that star absorbs one more character and matching resumes just
      // past it. For "m*n" against "main", the star grows over "a" and then "i" before "n" matches
      // the last character.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

bool label_matches(std::string_view pattern, std::string_view label) { return glob(pattern, label); }

Authority Authority::resolved() {
  std::vector<std::string> names;
  for (const auto& set : default_sets())
    for (auto cmd : set.commands) names.push_back("plugin:" + std::string(set.area) + "|" + std::string(cmd));
  // Because the names are sorted, each emplace_hint at the end lands in place without a search.
  std::sort(names.begin(), names.end());

  std::map<std::string, std::vector<GrantEntry>> allowed;
  // Every name gets one entry: window pattern "main", no web view patterns, local callers only.
  for (auto& name : names) allowed.emplace_hint(allowed.end(), std::move(name), std::vector<GrantEntry>{{{"main"}, {}, CallingContext::kLocal}});
  return Authority(std::move(allowed));
}

Decision Authority::check(std::string_view command, std::string_view window_label, std::string_view /*webview_label*/,
                          std::string_view origin) const {
  auto it = allowed_.find(std::string(command));
  if (it != allowed_.end()) {
    // Local means the origin equals the page origin text exactly, so any other origin, an empty
    // one included, fails kLocal entries.
    const bool local = origin == platform::kPageOrigin;
    for (const GrantEntry& entry : it->second) {
      bool window_ok = false;
      // One matching pattern is enough to admit the window; an entry with no patterns never
      // matches.
      for (const auto& pattern : entry.window_patterns) window_ok = window_ok || label_matches(pattern, window_label);
      if (!window_ok) continue;
      if (entry.context == CallingContext::kLocal && !local) continue;
      return {true, {}};
    }
  }
  // Unknown commands and denied ones get the same message.
  return {false, not_allowed_message(command)};
}

BridgeReply dispatch(const Authority& authority, std::string_view command, std::string_view window_label,
                     std::string_view webview_label, std::string_view origin) {
  // This test runs before the authority check, so the fetch is answered even for windows or
  // origins with no grant, and the answer is always a failure.
  if (command == kChannelFetchCommand) {
    // Exempt from the check; no command ever leaves channel data behind.
    return {false, "channel data not found"};
  }
  Decision d = authority.check(command, window_label, webview_label, origin);
  if (!d.allowed) return {false, d.error};
  // Even a permitted command ends with ok false and the not-found text.
  return {false, not_found_message(command)};
}

std::string origin_of(std::string_view url) {
  auto sep = url.find("://");
  // Text with no "://", or one that starts with it, gives an empty origin.
  if (sep == std::string_view::npos || sep == 0) return {};
  // The authority ends at the first "/", "?" or "#" after the separator.
  auto end = url.find_first_of("/?#", sep + 3);
  std::string_view authority = url.substr(sep + 3, end == std::string_view::npos ? std::string_view::npos : end - sep - 3);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string origin(url.substr(0, sep + 3));
  origin.append(authority);
  // Only ASCII letters are lowered, in the scheme and host alike.
  for (char& c : origin)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return origin;
}

}  // namespace orvalen::permissions
