// The access log: one line per request on standard output, with the method,
// the path (query cut, unprintable bytes escaped), the status and the
// duration. Nothing else of a request is ever written.
#pragma once

#include <string>
#include <string_view>

namespace orvalen::sync::http {

std::string access_line(std::string_view method, std::string_view path, int status, double milliseconds);
void write_access_line(std::string_view method, std::string_view path, int status, double milliseconds);

}  // namespace orvalen::sync::http
