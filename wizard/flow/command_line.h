#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messages/language.h"

namespace wizard {

// What a wizard program's command line may hold. Read by hand before any window system starts, so
// that --help, --version and a wrong option are answered without a display.
struct TCommandLineSpec {
  std::string Program;  // the name in messages, e.g. "tavik-update"
  std::string Version;  // printed by --version
  std::string Purpose;  // the first line of --help
  // Accepts --tavik-version, --no-tavik and --unplug-at-segment (the demo's simulated devices).
  bool Simulation = false;
  // Accepts --drive DIR (a window that can drive itself).
  bool Drive = true;
};

struct TCommandLine {
  enum class TAction { caRun, caHelp, caVersion, caError };
  TAction Action = TAction::caRun;
  // For caError: what was wrong, naming the option or value.
  std::string Error;
  // --drive DIR: drive the window by keyboard and save page pictures in DIR.
  std::optional<std::string> Drive;
  // --language de|en: the window's language whatever the desktop's is.
  std::optional<messages::TLanguage> Language;
  // --tavik-version HEX, 1 to 4 hexadecimal digits.
  std::optional<std::uint16_t> TavikVersion;
  // --no-tavik: nothing on the simulated Corvane's feedback socket.
  bool NoTavik = false;
  // --unplug-at-segment N: the simulated Corvane goes away once the Tavik has taken N segments.
  std::optional<unsigned> UnplugAtSegment;
  // --sim-timeline FILE (with --drive; not in the usage, for the benches): how long the window's check
  // and update took, and how the simulated devices spent that time, as JSON; no pictures.
  std::optional<std::string> SimTimeline;
  // --drive-rounds N (with --sim-timeline; not in the usage): N updates in one window session, each
  // started again from the success page with "same version" checked, for the memory bench.
  unsigned DriveRounds = 1;
  // --quit-at-first-paint (not in the usage, for the start-up bench): prints "first paint" once the
  // window has been painted for the first time, then ends.
  bool QuitAtFirstPaint = false;
};

TCommandLine ParseCommandLine(const TCommandLineSpec& aSpec, const std::vector<std::string>& aArguments);

std::string Usage(const TCommandLineSpec& aSpec);

// The options that change what a run does, for the run log; the --drive folder is left out.
std::string LoggedOptions(const TCommandLine& aLine);

}  // namespace wizard
