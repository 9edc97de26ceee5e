#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim/corvane/corvane.h"
#include "sim/handheld/wireless_handheld.h"
#include "sim/tavik/tavik.h"
#include "sim/virtual_hid_platform.h"

namespace sim {

// How the Corvane shows itself on USB: vendor 0x16D0, product 0x05C2, 65-byte reports.
TVirtualDeviceInfo CorvaneDeviceInfo();

struct TSimulatedCorvaneConfig {
  TVirtualDeviceInfo Device = CorvaneDeviceInfo();
  TCorvaneConfig Corvane;
  // Empty for a Corvane with nothing on its feedback socket.
  std::optional<TTavikConfig> Tavik = TTavikConfig{};
  // The wireless handhelds in radio range.
  std::vector<TWirelessHandheldConfig> Handhelds = DefaultHandhelds();

  // The Corvane's two network children: 0x0001 runs its firmware, 0x0002 its boot loader.
  static std::vector<TWirelessHandheldConfig> DefaultHandhelds();
};

// A Corvane with a Tavik behind it and wireless handhelds around it, plugged into a virtual platform. The
// handle keeps both models alive: once it is gone, the device stays silent.
struct TSimulatedCorvane {
  std::shared_ptr<TCorvane> Corvane;
  std::shared_ptr<TTavik> Tavik;                              // null when none was configured
  std::vector<std::shared_ptr<TWirelessHandheld>> Handhelds;  // in the order configured
  std::shared_ptr<TVirtualHidDevice> Device;

  static TSimulatedCorvane Plug(const std::shared_ptr<TVirtualHidPlatform>& aPlatform,
                                TSimulatedCorvaneConfig aConfig = {});
};

}  // namespace sim
