// The simulated Corvane as a real device of the kernel this runs on, for trying the Linux link by
// hand inside a test guest. Reads commands from standard input: "unplug", "plug", "quit".
//
//   sim-kernel-corvane [--uhid] [--bootloader] [--no-tavik] [--no-handhelds] [--name NAME]
#include <cstdio>
#include <iostream>
#include <string>

#include "sim/kernel/kernel_corvane.h"

int main(int argc, char** argv) {
  sim::TKernelFaceKind kind = sim::TKernelFaceKind::kfUsbGadget;
  sim::TSimulatedCorvaneConfig config;
  std::string name = "corvane";
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--uhid")
      kind = sim::TKernelFaceKind::kfUhid;
    else if (option == "--bootloader")
      config.Corvane.Mode = sim::TCorvaneMode::cmBootLoader;
    else if (option == "--no-tavik")
      config.Tavik.reset();
    else if (option == "--no-handhelds")
      config.Handhelds.clear();
    else if (option == "--name" && i + 1 < argc)
      name = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--uhid] [--bootloader] [--no-tavik] [--no-handhelds] [--name NAME]\n",
                   argv[0]);
      return 2;
    }
  }
  sim::TKernelCorvane corvane(kind, name, config);
  if (!corvane.Plugged()) {
    std::fprintf(stderr, "sim-kernel-corvane: %s\n", corvane.Error().c_str());
    return 1;
  }
  std::printf("plugged\n");
  std::fflush(stdout);
  std::string command;
  while (std::getline(std::cin, command) && command != "quit") {
    if (command == "unplug") {
      corvane.Unplug();
      std::printf("unplugged\n");
    } else if (command == "plug") {
      if (corvane.Plug())
        std::printf("plugged\n");
      else
        std::printf("plug failed: %s\n", corvane.Error().c_str());
    } else {
      std::printf("unknown command: %s\n", command.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
