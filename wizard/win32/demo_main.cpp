// The update wizard against the demo's simulated devices (wizard/demo/demo_platform.h).
#include "resources/program_version.h"
#include "wizard/demo/demo_platform.h"
#include "wizard/win32/program.h"

// Marks the run as a simulation and hands over DemoPlatform itself as the function that makes the
// platform, so it receives the parsed command line.
int main() {
  wizard::TCommandLineSpec spec;
  spec.Program = "tavik-update-demo";
  spec.Version = resources::kProgramVersion;
  spec.Purpose = "The Tavik update wizard against a simulated Corvane with a Tavik.";
  spec.Simulation = true;
  spec.Drive = false;
  return wizard::win32::RunProgram(spec, wizard::DemoPlatform);
}
