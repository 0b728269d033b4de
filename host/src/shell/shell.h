// The web-view shell behind the host: one window, one web view, the page
// scheme, the bridge, the event loop.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "context/context.h"

namespace orvalen::shell {

class Shell {
 public:
  virtual ~Shell() = default;
  // Creates every window marked for start-up with its web view. The context
  // must outlive the shell. Returns the error's description on failure.
  virtual std::optional<std::string> build(const context::AppContext& context) = 0;
  // Runs the event loop until the last window closes; returns its exit code.
  virtual int run() = 0;
};

// The GTK 3 + WebKitGTK backend.
std::unique_ptr<Shell> make_gtk_shell();

// The same backend whose window WebKit's WebDriver may drive; for test
// builds only (the shipped entry point never makes it).
std::unique_ptr<Shell> make_gtk_shell_for_automation();

}  // namespace orvalen::shell
