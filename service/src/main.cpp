// orvalen-sync: the Orvalen account and sync service.
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
  return orvalen::sync::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
