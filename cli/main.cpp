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
#include "cli/interrupts.h"
#include "resources/program_version.h"
#include "update/run_log/run_log.h"

namespace {

// The command and option names for the run's log; values that look like file names stay out of it.
std::string LoggedOptions(const std::vector<std::string>& aArgs) {
  std::string options;
  for (const std::string& arg : aArgs) {
    std::string word = arg.substr(0, arg.find('='));
    if (word.find_first_of("/\\.~") != std::string::npos) continue;
    options += (options.empty() ? "" : " ") + word;
  }
  return options;
}

// Asking for help or the version is no run worth a log, and must not push a real one out of the last ten.
bool OnlyAsksForHelpOrVersion(const std::vector<std::string>& aArgs) {
  for (const std::string& arg : aArgs) {
    if (arg == "--help" || arg == "-h" || arg == "--version") return true;
  }
  return aArgs.empty();
}

}  // namespace

int main(int argc, char* argv[]) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::TConsole console{std::cout, std::cerr, CORVANE_STDERR_IS_TERMINAL()};
  if (!OnlyAsksForHelpOrVersion(args))
    runlog::OpenProcessLog("corvane", resources::kProgramVersion, LoggedOptions(args));
  // Before the link starts its threads, so that they leave the signals to the one that handles them.
  cli::InstallInterruptHandling(cli::EndRunForSignal, cli::TellWriteGoesOn);
  const int code = cli::RunCorvane(args, console);
  if (const int signal = cli::HeldBackSignal())
    runlog::Log("interrupted by signal " + std::to_string(signal) + " during a write, which was finished");
  runlog::Log("ended with exit code " + std::to_string(code));
  runlog::ProcessLog().Close();
  std::cout.flush();
  return code;
}
