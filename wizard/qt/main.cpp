// The update wizard on the machine's own HID devices.
#include "platform/platform_choice.h"
#include "resources/program_version.h"
#include "wizard/qt/program.h"

int main(int argc, char* argv[]) {
  // TavikVersion keeps its default of false, so ParseCommandLine refuses --tavik-version here, and
  // the lambda below can ignore the parsed line when it picks the platform.
  wizard::TCommandLineSpec spec;
  spec.Program = "tavik-update";
  spec.Version = resources::kProgramVersion;
  spec.Purpose = "Updates the software of a Tavik attached to a Corvane.";
  return wizard::RunProgram(argc, argv, spec,
                            [](const wizard::TCommandLine&) { return platform::SystemPlatform(); });
}
