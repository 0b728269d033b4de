// Reads a new password: from the terminal without echo (asked twice), or the
// first line of standard input with --password-stdin.
#pragma once

#include <optional>
#include <string>

namespace orvalen::sync::cli {

// Nothing (with `error` set) when no password could be read.
std::optional<std::string> read_new_password(bool from_stdin, std::string& error);

}  // namespace orvalen::sync::cli
