// The update wizard against a simulated Corvane (firmware 140) with a Tavik running V1.03 on its
// feedback socket, timed like the real devices: about 1 ms per USB report and 4 ms per XBus frame.
//
//   tavik-update-demo                 opens the window for you to click through
//   tavik-update-demo --drive DIR     drives it by keyboard, prints what it shows, saves page pictures
//   --tavik-version 0105              a Tavik with newer software than the carried one
#include <chrono>
#include <filesystem>

#include "resources/program_version.h"
#include "sim/simulated_corvane.h"
#include "wizard/program.h"

int main(int argc, char* argv[]) {
  wizard::TCommandLineSpec spec;
  spec.Program = "tavik-update-demo";
  spec.Version = resources::kProgramVersion;
  spec.Purpose = "The Tavik update wizard against a simulated Corvane with a Tavik.";
  spec.TavikVersion = true;
  return wizard::RunProgram(argc, argv, spec, [](const wizard::TCommandLine& aLine) {
    auto platform = std::make_shared<sim::TVirtualHidPlatform>();
    sim::TSimulatedCorvaneConfig config;
    config.Corvane.Latencies.UsbReport = std::chrono::milliseconds(1);
    config.Corvane.Latencies.XBusFrame = std::chrono::milliseconds(4);
    // Two demos at once share one simulated Corvane as two programs share one real one: the second
    // finds it in use.
    config.Device.LockFile =
        (std::filesystem::temp_directory_path() / "tavik-update-demo-corvane.lock").string();
    const std::uint16_t version = aLine.TavikVersion.value_or(0x0103);
    config.Tavik->Version.SoftwareVersion = version;
    config.Tavik->Image = sim::SampleTavikImage(version);
    auto corvane = std::make_shared<sim::TSimulatedCorvane>(sim::TSimulatedCorvane::Plug(platform, config));
    return wizard::TProgramPlatform{platform, corvane};
  });
}
