#include "platform/platform_choice.h"

#include <utility>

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

sim::TSimulatedCorvaneConfig SimulatedCorvaneConfig(const TSimulation& aSimulation) {
  sim::TSimulatedCorvaneConfig config;
  if (aSimulation.HardwareTiming) config.Corvane.Latencies = HardwareLatencies();
  config.Device.LockFile = aSimulation.LockFile;
  if (aSimulation.BootLoader) config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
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
  return SimulatedPlatform(SimulatedCorvaneConfig(aSimulation));
}

}  // namespace platform
