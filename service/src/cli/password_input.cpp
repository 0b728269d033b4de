#include "cli/password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace orvalen::sync::cli {
namespace {

std::optional<std::string> prompt(int tty, const char* text) {
  if (::write(tty, text, std::char_traits<char>::length(text)) < 0) return std::nullopt;
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) return std::nullopt;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(tty, TCSAFLUSH, &quiet);
  std::string line;
  char c;
  bool ok = false;
  while (::read(tty, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      ok = true;
      break;
    }
    line.push_back(c);
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  (void)!::write(tty, "\n", 1);
  if (!ok) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> read_new_password(bool from_stdin, std::string& error) {
  if (from_stdin) {
    std::string line;
    if (!std::getline(std::cin, line)) {
      error = "no password on standard input";
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0 || !isatty(tty)) {
    if (tty >= 0) ::close(tty);
    error = "no terminal to read the password from; use --password-stdin";
    return std::nullopt;
  }
  auto first = prompt(tty, "New password: ");
  auto second = first ? prompt(tty, "Repeat the password: ") : std::nullopt;
  ::close(tty);
  if (!first || !second) {
    error = "no password was entered";
    return std::nullopt;
  }
  if (*first != *second) {
    error = "the two passwords differ";
    return std::nullopt;
  }
  return first;
}

}  // namespace orvalen::sync::cli
