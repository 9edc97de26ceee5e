/*
 * Builds the demo's simulated platform from the command line, with a lock file in the system's
 * temporary folder unless the caller names another.
 */
#include "wizard/demo/demo_platform.h"

#include <filesystem>

namespace wizard {

platform::TPlatformChoice DemoPlatform(const TCommandLine& aLine) {
  return DemoPlatformLockedBy(
      aLine, (std::filesystem::temp_directory_path() / "tavik-update-demo-corvane.lock").string());
}

platform::TPlatformChoice DemoPlatformLockedBy(const TCommandLine& aLine, const std::string& aLockFile) {
  platform::TSimulation simulation;
  // Without a version on the command line, the simulation keeps its own default.
  simulation.TavikVersion = aLine.TavikVersion.value_or(simulation.TavikVersion);
  simulation.WithTavik = !aLine.NoTavik;
  simulation.UnplugAtSegment = aLine.UnplugAtSegment;
  simulation.HardwareTiming = true;
  simulation.LockFile = aLockFile;
  simulation.KeepExchanges = false;
  return platform::SimulatedPlatform(simulation);
}

}  // namespace wizard
