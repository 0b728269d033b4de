// The start-up sequence and its exit statuses.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "context/context.h"
#include "shell/shell.h"

namespace orvalen::startup {

inline constexpr int kExitStartupFailure = 101;

struct Dependencies {
  std::function<std::unique_ptr<shell::Shell>()> make_shell;
  std::function<context::AppContext()> assemble_context;
};

// The shipped wiring: the GTK shell and the real context.
Dependencies shipped();

// Makes the shell, assembles the context on its worker, builds and runs.
// Returns the process exit status: the loop's code, or 101 after a start-up
// failure reported as one line on `err`.
int run(const Dependencies& deps, std::ostream& err);

// Runs and ends the process with the status.
[[noreturn]] void run(const Dependencies& deps);

// The process entry's call: the shipped wiring, run once.
[[noreturn]] void run();

}  // namespace orvalen::startup
