#pragma once

// Which HID platform a front end talks through: the machine's own HID devices, or a simulated
// Corvane with a Tavik and two wireless handhelds behind it. Both the window's demo and the
// command-line tool take their platform from here, so the simulated set-up is the same in both.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/hid_platform.h"
#include "sim/kept_state.h"
#include "sim/simulated_corvane.h"
#include "sim/state_folder.h"

namespace platform {

struct TSimulation {
  // The software version the simulated Tavik runs (and its flash holds).
  std::uint16_t TavikVersion = 0x0103;
  // False for a Corvane with nothing on its feedback socket.
  bool WithTavik = true;
  // The station runs its bootloader instead of its firmware.
  bool BootLoader = false;
  // Timed like the real devices; otherwise the simulator answers at once.
  bool HardwareTiming = false;
  // Opening the simulated Corvane locks this file, so that programs simulating the same Corvane see
  // each other; empty: no lock.
  std::string LockFile;
  // The simulated Corvane is unplugged once the Tavik has committed this many segments.
  std::optional<unsigned> UnplugAtSegment;
  // Every exchange is kept for a look back (sim::TCorvane::Exchanges); a window that may run many
  // updates in one session keeps none, so that its memory does not grow with each.
  bool KeepExchanges = true;
};

// Device time of the real Corvane and Tavik: about 1 ms per USB report and 4 ms per XBus frame.
sim::TLatencies HardwareLatencies();

// The simulated Corvane's configuration for aSimulation.
sim::TSimulatedCorvaneConfig SimulatedCorvaneConfig(const TSimulation& aSimulation);

// The platform a front end uses, and the simulated devices behind it when there are any. Keep it
// alive as long as any link uses the platform.
struct TPlatformChoice {
  std::shared_ptr<usb::IHidPlatform> Platform;
  std::shared_ptr<sim::TVirtualHidPlatform> VirtualPlatform;  // null for the machine's own
  std::optional<sim::TSimulatedCorvane> Simulated;
  // Where the simulated devices are kept from run to run; null when they are not.
  std::shared_ptr<sim::TStateFolder> StateFolder;
  // Pulls the simulated Corvane's cable in the middle of an update (TSimulation::UnplugAtSegment).
  std::shared_ptr<sim::IKeptStateObserver> ScheduledUnplug;
};

// The machine's own HID devices; Platform is null where this build has no adapter for the system.
TPlatformChoice SystemPlatform();

// A virtual platform with one simulated Corvane plugged in as aConfig describes.
TPlatformChoice SimulatedPlatform(sim::TSimulatedCorvaneConfig aConfig);
TPlatformChoice SimulatedPlatform(const TSimulation& aSimulation);

// The same, with the devices kept in aStateFolder from run to run (see sim/state_folder.h): they start
// from the state saved there, else as aSimulation says, and every change they make is saved. What
// aSimulation says of the Tavik's version and the station's mode counts only where nothing is saved;
// whether there is a Tavik, and the timing, it always decides. While another program keeps the folder,
// this one neither reads nor writes it, and its Corvane is in use. Empty when the folder cannot be
// used, aError saying why.
std::optional<TPlatformChoice> SimulatedPlatform(const TSimulation& aSimulation,
                                                 const std::string& aStateFolder, std::string& aError);

}  // namespace platform
