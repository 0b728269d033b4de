// A request as the HTTP layer hands it over, and the answer it sends back.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalen::sync::api {

using Headers = std::vector<std::pair<std::string, std::string>>;

// First value of a header (name compared without case), or empty.
std::string_view header_value(const Headers& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string path;  // as sent, without the query, not percent-decoded
  Headers headers;
  std::string body;
  std::string client_address;

  std::string_view header(std::string_view name) const { return header_value(headers, name); }
};

struct HttpResponse {
  int status = 200;
  Headers headers;
  std::string body;

  std::string_view header(std::string_view name) const { return header_value(headers, name); }
};

}  // namespace orvalen::sync::api
