// corvane: the command-line service tool for the Corvane, the Tavik and the wireless handhelds.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/corvane.h"

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::TConsole console{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  const int code = cli::RunCorvane(args, console);
  std::cout.flush();
  return code;
}
