/*
 * Parses a body with rapidjson's SAX reader, feeding events to a handler that tracks only the
 * nesting depth and the current top-level key. Values at depth 1 are recorded by type, and
 * top-level strings also by value. The handler stops the parse at the first event that breaks the
 * object-at-top or depth rules.
 */
#include "api/json_body.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace orvalen::sync::api {
namespace {

// SAX handler: keeps only the depth and what the top level holds, so memory
// stays flat however large or deep the input is.
class TopLevelHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TopLevelHandler> {
 public:
  TopLevel result;
  bool too_deep = false;
  bool not_object = false;

  bool Default() { return value(JsonType::Null); }
  bool Null() { return value(JsonType::Null); }
  bool Bool(bool) { return value(JsonType::Bool); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return value(JsonType::Number); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    // A repeated top-level string key replaces the earlier value.
    if (depth_ == 1) result.strings[key_] = std::string(s, n);
    return value(JsonType::String);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (depth_ == 1) key_.assign(s, n);
    return true;
  }
  bool StartObject() { return open(JsonType::Object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(JsonType::Array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  bool value(JsonType type) {
    if (depth_ == 0) {
      not_object = true;
      return false;
    }
    if (depth_ == 1) result.types[key_] = type;
    return true;
  }
  bool open(JsonType type) {
    if (depth_ == 0 && type != JsonType::Object) {
      not_object = true;
      return false;
    }
    // A container inside the top object is first recorded as a member of its type, then depth
    // rises. The outer object is depth 1, so the 65th nested level fails.
    if (depth_ >= 1 && !value(type)) return false;
    if (++depth_ > kMaxDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

}  // namespace

std::optional<TopLevel> read_top_level(std::string_view body, std::string* why) {
  TopLevelHandler handler;
  rapidjson::MemoryStream stream(body.data(), body.size());
  rapidjson::Reader reader;
  // Numbers arrive as raw text, so no numeric value can overflow, and the iterative parser uses no
  // recursion however deep the input is.
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, handler);
  // The reader takes a NUL byte for the end of input: whatever follows one
  // would otherwise pass unseen.
  if (ok && stream.Tell() == body.size()) return std::move(handler.result);
  if (ok) {
    if (why) *why = "bytes after the document";
    return std::nullopt;
  }
  if (why) {
    // Handler flags are checked first because a handler refusing an event surfaces only as a
    // generic termination code.
    if (handler.not_object) *why = "not an object";
    else if (handler.too_deep) *why = "nested too deep";
    else *why = rapidjson::GetParseError_En(ok.Code());
  }
  return std::nullopt;
}

}  // namespace orvalen::sync::api
