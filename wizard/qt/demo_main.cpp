// The update wizard against a simulated Corvane (firmware 140) with a Tavik running V1.03 on its
// feedback socket, timed like the real devices: about 1 ms per USB report and 4 ms per XBus frame.
//
//   tavik-update-demo                 opens the window for you to click through
//   tavik-update-demo --drive DIR     drives it by keyboard, prints what it shows, saves page pictures
//   --tavik-version 0105              a Tavik with newer software than the carried one
#include <filesystem>

#include "platform/platform_choice.h"
#include "resources/program_version.h"
#include "wizard/qt/program.h"

int main(int argc, char* argv[]) {
  wizard::TCommandLineSpec spec;
  spec.Program = "tavik-update-demo";
  spec.Version = resources::kProgramVersion;
  spec.Purpose = "The Tavik update wizard against a simulated Corvane with a Tavik.";
  spec.TavikVersion = true;
  return wizard::RunProgram(argc, argv, spec, [](const wizard::TCommandLine& aLine) {
    platform::TSimulation simulation;
    simulation.TavikVersion = aLine.TavikVersion.value_or(simulation.TavikVersion);
    simulation.HardwareTiming = true;
    // Two demos at once share one simulated Corvane as two programs share one real one: the second
    // finds it in use.
    simulation.LockFile =
        (std::filesystem::temp_directory_path() / "tavik-update-demo-corvane.lock").string();
    return platform::SimulatedPlatform(simulation);
  });
}
