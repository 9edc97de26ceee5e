#pragma once

#include <memory>
#include <optional>

#include "sim/corvane/corvane.h"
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
};

// A Corvane with a Tavik behind it, plugged into a virtual platform. The handle keeps both models
// alive: once it is gone, the device stays silent.
struct TSimulatedCorvane {
  std::shared_ptr<TCorvane> Corvane;
  std::shared_ptr<TTavik> Tavik;  // null when none was configured
  std::shared_ptr<TVirtualHidDevice> Device;

  static TSimulatedCorvane Plug(const std::shared_ptr<TVirtualHidPlatform>& aPlatform,
                                TSimulatedCorvaneConfig aConfig = {});
};

}  // namespace sim
