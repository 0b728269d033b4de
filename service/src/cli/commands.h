// The orvalen-sync command line: serve, user add|passwd|remove|list,
// versions, restore. Each returns the process's exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvalen::sync::cli {

inline constexpr int kDefaultKeepVersions = 30;

int run(const std::vector<std::string>& args);
int serve(const std::vector<std::string>& args);

// Shared by the subcommands.
std::string resolve_db(const std::optional<std::string>& given);
bool parse_count(const std::string& text, long long min, long long max, long long& out);
int usage_error(const std::string& message, const char* help);

}  // namespace orvalen::sync::cli
