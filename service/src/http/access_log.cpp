#include "http/access_log.h"

#include <unistd.h>

#include <cstdio>

namespace orvalen::sync::http {
namespace {

constexpr std::size_t kMaxLogged = 200;

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && i < kMaxLogged; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c > 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (text.size() > kMaxLogged) out += "...";
}

}  // namespace

std::string access_line(std::string_view method, std::string_view path, int status, double milliseconds) {
  std::string line;
  append_escaped(line, method);
  line.push_back(' ');
  append_escaped(line, path.substr(0, path.find('?')));
  char tail[48];
  std::snprintf(tail, sizeof tail, " %d %.1fms\n", status, milliseconds);
  line += tail;
  return line;
}

void write_access_line(std::string_view method, std::string_view path, int status, double milliseconds) {
  const std::string line = access_line(method, path, status, milliseconds);
  // One write per line keeps lines whole when several threads log at once.
  ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace orvalen::sync::http
