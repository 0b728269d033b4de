// Checks a request body as JSON without building a tree: strict syntax, valid
// UTF-8, nesting at most kMaxDepth deep, and an object at the top. Reports
// the type of each top-level member and the values of top-level strings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvalen::sync::api {

enum class JsonType { Null, Bool, Number, String, Array, Object };

struct TopLevel {
  std::map<std::string, JsonType> types;
  std::map<std::string, std::string> strings;

  bool is(const std::string& member, JsonType type) const {
    auto it = types.find(member);
    return it != types.end() && it->second == type;
  }
  bool has(const std::string& member) const { return types.count(member) != 0; }
};

inline constexpr int kMaxDepth = 64;

// Nothing when the body is not such a JSON object; `why` says what failed.
std::optional<TopLevel> read_top_level(std::string_view body, std::string* why = nullptr);

}  // namespace orvalen::sync::api
