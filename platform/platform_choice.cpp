/*
 * Builds the platform a front end talks through, either from the HID adapter compiled in for this
 * system or from a simulated Corvane plugged into a virtual platform. The simulated paths meet in
 * the overload taking a finished configuration: a TSimulation is first translated into one, and a
 * state folder may then overwrite parts of it before anything is plugged in. What has to outlive
 * the call, such as the folder and the scheduled unplug, is handed to the returned
 * TPlatformChoice.
 */
#include "platform/platform_choice.h"

#include <utility>

#include "platform/scheduled_unplug.h"

#ifdef TAVIK_HAVE_LINUX_HID
#include "link/linux/linux_hid_platform.h"
#endif
#ifdef TAVIK_HAVE_WINDOWS_HID
#include "link/windows/windows_hid_platform.h"
#endif

namespace platform {

sim::TLatencies HardwareLatencies() {
  sim::TLatencies latencies;
  latencies.UsbReport = std::chrono::milliseconds(1);
  latencies.XBusFrame = std::chrono::milliseconds(4);
  return latencies;
}

// Starts from the default configuration, which is relied on to hold a Tavik, and changes only what
// aSimulation sets. Without HardwareTiming the default latencies stay.
sim::TSimulatedCorvaneConfig SimulatedCorvaneConfig(const TSimulation& aSimulation) {
  sim::TSimulatedCorvaneConfig config;
  config.Corvane.KeepExchanges = aSimulation.KeepExchanges;
  if (aSimulation.HardwareTiming) config.Corvane.Latencies = HardwareLatencies();
  config.Device.LockFile = aSimulation.LockFile;
  if (aSimulation.BootLoader) config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
  // The reported version and the flash image must come from the same number, or the Tavik would
  // announce a version that its flash does not hold.
  if (aSimulation.WithTavik) {
    config.Tavik->Version.SoftwareVersion = aSimulation.TavikVersion;
    config.Tavik->Image = sim::SampleTavikImage(aSimulation.TavikVersion);
  } else {
    config.Tavik.reset();
  }
  return config;
}

TPlatformChoice SystemPlatform() {
  TPlatformChoice choice;
#ifdef TAVIK_HAVE_LINUX_HID
  choice.Platform = std::make_shared<usb::TLinuxHidPlatform>();
#endif
#ifdef TAVIK_HAVE_WINDOWS_HID
  choice.Platform = std::make_shared<usb::TWindowsHidPlatform>();
#endif
  return choice;
}

TPlatformChoice SimulatedPlatform(sim::TSimulatedCorvaneConfig aConfig) {
  TPlatformChoice choice;
  choice.VirtualPlatform = std::make_shared<sim::TVirtualHidPlatform>();
  choice.Platform = choice.VirtualPlatform;
  choice.Simulated = sim::TSimulatedCorvane::Plug(choice.VirtualPlatform, std::move(aConfig));
  return choice;
}

TPlatformChoice SimulatedPlatform(const TSimulation& aSimulation) {
  TPlatformChoice choice = SimulatedPlatform(SimulatedCorvaneConfig(aSimulation));
  // Needs a Tavik, since its flash commits are what is counted. A count of 0 is still a set value
  // and pulls the cable at once.
  if (aSimulation.UnplugAtSegment && choice.Simulated->Tavik) {
    auto unplug = std::make_shared<TScheduledUnplug>(choice.VirtualPlatform, choice.Simulated->Device,
                                                     *aSimulation.UnplugAtSegment);
    choice.Simulated->Tavik->SetKeptStateObserver(unplug);
    choice.ScheduledUnplug = std::move(unplug);
  }
  return choice;
}

std::optional<TPlatformChoice> SimulatedPlatform(const TSimulation& aSimulation,
                                                 const std::string& aStateFolder, std::string& aError) {
  sim::TSimulatedCorvaneConfig config = SimulatedCorvaneConfig(aSimulation);
  std::shared_ptr<sim::TStateFolder> folder = sim::TStateFolder::Open(aStateFolder, aError);
  if (!folder) return std::nullopt;
  if (!folder->Held()) {
    // The program that keeps the folder holds its lock for its whole run: opening this Corvane tries
    // the same lock, so it is in use as that program's Corvane is.
    config.Device.LockFile = folder->LockFile();
    return SimulatedPlatform(std::move(config));
  }
  // Loading comes before plugging in, so that the devices start from the saved state; Keep comes
  // after, because it needs the running devices.
  if (!folder->Load(config, aError)) return std::nullopt;
  TPlatformChoice choice = SimulatedPlatform(std::move(config));
  if (!folder->Keep(*choice.Simulated, aError)) return std::nullopt;
  choice.StateFolder = std::move(folder);
  return choice;
}

}  // namespace platform
