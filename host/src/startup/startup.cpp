/*
 * Starts the host: makes the shell, assembles the context on a named worker thread with an 8 MiB
 * stack, then builds the shell over that context and runs its loop. Each start-up failure writes
 * one line to err and returns kExitStartupFailure; otherwise the loop's code is returned.
 */
#include "startup/startup.h"

#include <cstdlib>
#include <iostream>

#include "startup/worker.h"

namespace orvalen::startup {

Dependencies shipped() { return {&shell::make_gtk_shell, &context::assemble}; }

int run(const Dependencies& deps, std::ostream& err) {
  std::unique_ptr<shell::Shell> shell = deps.make_shell();

  // run_on_worker joins the thread before returning, so the result is ready and no thread outlives
  // this call.
  WorkerResult<context::AppContext> result =
      run_on_worker<context::AppContext>("app-context", kContextStackSize, deps.assemble_context);
  if (auto* spawn = std::get_if<SpawnFailure>(&result)) {
    err << "orvalen: unable to create thread with 8MiB stack: " << spawn->reason << std::endl;
    return kExitStartupFailure;
  }
  if (auto* failed = std::get_if<TaskFailure>(&result)) {
    err << "orvalen: the application context failed during creation: " << failed->reason << std::endl;
    return kExitStartupFailure;
  }
  // Both failure alternatives returned above, so the variant holds the context here.
  const context::AppContext& ctx = std::get<context::AppContext>(result);

  if (auto error = shell->build(ctx)) {
    err << "orvalen: error while running the application: " << *error << std::endl;
    return kExitStartupFailure;
  }
  return shell->run();
}

// The inner run's locals, shell and context included, are already destroyed when exit is called.
void run(const Dependencies& deps) { std::exit(run(deps, std::cerr)); }

void run() { run(shipped()); }

}  // namespace orvalen::startup
