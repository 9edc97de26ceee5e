// The update wizard on the machine's own HID devices.
#include "platform/platform_choice.h"
#include "resources/program_version.h"
#include "wizard/win32/program.h"

// Leaves Simulation at its default. The lambda only adapts SystemPlatform, called without
// arguments, to the signature RunProgram expects, and ignores the command line.
int main() {
  wizard::TCommandLineSpec spec;
  spec.Program = "tavik-update";
  spec.Version = resources::kProgramVersion;
  spec.Purpose = "Updates the software of a Tavik attached to a Corvane.";
  spec.Drive = false;
  return wizard::win32::RunProgram(spec,
                                   [](const wizard::TCommandLine&) { return platform::SystemPlatform(); });
}
