// The update wizard against the demo's simulated devices (wizard/demo/demo_platform.h).
//
//   tavik-update-demo                 opens the window for you to click through
//   tavik-update-demo --drive DIR     drives it by keyboard, prints what it shows, saves page pictures
//   --tavik-version 0105              a Tavik with newer software than the carried one
#include "resources/program_version.h"
#include "wizard/demo/demo_platform.h"
#include "wizard/qt/program.h"

int main(int argc, char* argv[]) {
  wizard::TCommandLineSpec spec;
  spec.Program = "tavik-update-demo";
  spec.Version = resources::kProgramVersion;
  spec.Purpose = "The Tavik update wizard against a simulated Corvane with a Tavik.";
  spec.Simulation = true;
  return wizard::RunProgram(argc, argv, spec, wizard::DemoPlatform);
}
