// corvane: the command-line service tool for the Corvane, the Tavik and the wireless handhelds.
#ifdef _WIN32
#include <io.h>
#define CORVANE_STDERR_IS_TERMINAL() (_isatty(_fileno(stderr)) != 0)
#else
#include <unistd.h>
#define CORVANE_STDERR_IS_TERMINAL() (isatty(STDERR_FILENO) == 1)
#endif

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/corvane.h"

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::TConsole console{std::cout, std::cerr, CORVANE_STDERR_IS_TERMINAL()};
  const int code = cli::RunCorvane(args, console);
  std::cout.flush();
  return code;
}
