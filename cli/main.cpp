// corvane: the command-line service tool for the Corvane, the Tavik and the wireless handhelds.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/corvane.h"
#include "cli/interrupts.h"
#include "cli/terminal.h"
#include "resources/program_version.h"
#include "update/run_log/run_log.h"

namespace {

// Bounds for the command line in the log: a script gone wrong must not fill it with one line.
constexpr std::size_t kMaxLoggedArgs = 64;
constexpr std::size_t kMaxLoggedArgLength = 512;

// aArg as a shell would take it back: quoted when it holds anything but plain characters.
std::string ShellWord(const std::string& aArg) {
  std::string word = aArg.size() > kMaxLoggedArgLength ? aArg.substr(0, kMaxLoggedArgLength) + "..." : aArg;
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789-_=.,:/+@%~") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command line for the run's log, values and file names as given: support sees which device,
// which file and which texts a run was asked for. The log writes the home folder as "~".
std::string LoggedOptions(const std::vector<std::string>& aArgs) {
  std::string options;
  for (std::size_t i = 0; i < aArgs.size() && i < kMaxLoggedArgs; ++i)
    options += (options.empty() ? "" : " ") + ShellWord(aArgs[i]);
  if (aArgs.size() > kMaxLoggedArgs)
    options += " ... (" + std::to_string(aArgs.size() - kMaxLoggedArgs) + " more arguments)";
  return options;
}

// Asking for help or the version is no run worth a log, and must not push a real one out.
bool OnlyAsksForHelpOrVersion(const std::vector<std::string>& aArgs) {
  for (const std::string& arg : aArgs) {
    if (arg == "--help" || arg == "-h" || arg == "--version") return true;
  }
  return aArgs.empty();
}

}  // namespace

int main(int argc, char* argv[]) {
  cli::FillClosedStandardDescriptors();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::TConsole console{std::cout, std::cerr, cli::ErrIsTerminal(), cli::ErrTerminalColumns};
  if (!OnlyAsksForHelpOrVersion(args))
    runlog::OpenProcessLog("corvane", resources::kProgramVersion, LoggedOptions(args));
  // Before the link starts its threads, so that they leave the signals to the one that handles them.
  cli::InstallInterruptHandling(cli::EndRunForSignal, cli::TellWriteGoesOn);
  const int code = cli::RunCorvane(args, console);
  if (const int signal = cli::HeldBackSignal())
    runlog::Log("interrupted by signal " + std::to_string(signal) + " during a write, which was finished");
  // The final error tells where the log is; a failure without one (a wrong command line, a write
  // finished after a signal) tells it here. --json keeps stderr to what went wrong.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  if (code != 0 && !json) {
    if (const auto path = runlog::ProcessLog().PathToTell(); !path.empty())
      std::cerr << "corvane: log " << path.string() << '\n';
  }
  runlog::ProcessLog().End(code);
  std::cout.flush();
  return code;
}
