// Command-line parsing shared by the subcommands: positional words and
// --options, each option known in advance as a flag or as taking a value.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvalen::sync::cli {

struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  std::optional<std::string> value(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  bool flag(const std::string& name) const { return flags.count(name) != 0; }
};

struct OptionSpec {
  std::set<std::string> with_value;  // "--db", ...
  std::set<std::string> flags;       // "--help" is always known
};

// Nothing (with `error` set) on an unknown option or a missing value.
// Accepts "--name value" and "--name=value".
std::optional<Args> parse(const std::vector<std::string>& argv, const OptionSpec& spec, std::string& error);

}  // namespace orvalen::sync::cli
