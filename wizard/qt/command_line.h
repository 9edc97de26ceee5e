#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wizard {

// What a program's command line may hold. Read by hand before Qt starts, so that --help, --version
// and a wrong option are answered without a display.
struct TCommandLineSpec {
  std::string Program;        // the name in messages, e.g. "tavik-update"
  std::string Version;        // printed by --version
  std::string Purpose;        // the first line of --help
  bool TavikVersion = false;  // accepts --tavik-version HEX (the demo's simulated Tavik)
};

struct TCommandLine {
  enum class TAction { caRun, caHelp, caVersion, caError };
  TAction Action = TAction::caRun;
  // For caError: what was wrong, naming the option or value.
  std::string Error;
  // --drive DIR: drive the window by keyboard and save page pictures in DIR.
  std::optional<std::string> Drive;
  // --tavik-version HEX, 1 to 4 hexadecimal digits.
  std::optional<std::uint16_t> TavikVersion;
};

TCommandLine ParseCommandLine(const TCommandLineSpec& aSpec, const std::vector<std::string>& aArguments);

std::string Usage(const TCommandLineSpec& aSpec);

}  // namespace wizard
