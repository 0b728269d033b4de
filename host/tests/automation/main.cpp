// The desktop program as shipped, except that WebKit's WebDriver
// (WebKitWebDriver) may drive its window: for end-to-end tests only.
#include "startup/startup.h"

int main() {
  orvalen::startup::Dependencies deps = orvalen::startup::shipped();
  deps.make_shell = &orvalen::shell::make_gtk_shell_for_automation;
  orvalen::startup::run(deps);
}
