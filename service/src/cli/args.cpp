#include "cli/args.h"

namespace orvalen::sync::cli {

std::optional<Args> parse(const std::vector<std::string>& argv, const OptionSpec& spec, std::string& error) {
  Args args;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "-h" || a == "--help") {
      args.flags.insert("--help");
      continue;
    }
    if (!a.starts_with("--")) {
      args.words.push_back(a);
      continue;
    }
    auto eq = a.find('=');
    std::string name = a.substr(0, eq);
    if (spec.with_value.count(name)) {
      if (eq != std::string::npos) {
        args.values[name] = a.substr(eq + 1);
      } else if (i + 1 < argv.size()) {
        args.values[name] = argv[++i];
      } else {
        error = name + " needs a value";
        return std::nullopt;
      }
    } else if (spec.flags.count(name) && eq == std::string::npos) {
      args.flags.insert(name);
    } else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  return args;
}

}  // namespace orvalen::sync::cli
