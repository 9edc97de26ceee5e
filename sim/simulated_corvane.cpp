/*
 * Builds the simulated device from its configuration: Plug makes the Corvane, attaches the
 * optional Tavik and each handheld, and only then plugs it into the platform, so the device is
 * complete when it first appears there. The defaults supply its USB identity and two handhelds.
 */
#include "sim/simulated_corvane.h"

namespace sim {

TVirtualDeviceInfo CorvaneDeviceInfo() {
  TVirtualDeviceInfo info;
  info.VendorID = 0x16D0;
  info.ProductID = 0x05C2;
  info.Manufacturer = u"Varlow";
  info.Product = u"Corvane";
  info.SerialNumber = u"0001";
  // 64 bytes of data and the report ID in front.
  info.InputReportByteLength = 65;
  info.OutputReportByteLength = 65;
  return info;
}

std::vector<TWirelessHandheldConfig> TSimulatedCorvaneConfig::DefaultHandhelds() {
  TWirelessHandheldConfig firmware;
  firmware.NetworkAddress = 0x0001;
  firmware.MACAddr = 0x4A01;
  TWirelessHandheldConfig bootLoader;
  bootLoader.NetworkAddress = 0x0002;
  bootLoader.MACAddr = 0x4A02;
  bootLoader.InBootLoader = true;
  return {firmware, bootLoader};
}

TSimulatedCorvane TSimulatedCorvane::Plug(const std::shared_ptr<TVirtualHidPlatform>& aPlatform,
                                          TSimulatedCorvaneConfig aConfig) {
  TSimulatedCorvane simulated;
  // The parts of aConfig are moved out as they are used; Device is left whole for PlugInto at the
  // end.
  simulated.Corvane = std::make_shared<TCorvane>(std::move(aConfig.Corvane));
  if (aConfig.Tavik) {
    simulated.Tavik = std::make_shared<TTavik>(std::move(*aConfig.Tavik));
    simulated.Corvane->AttachTavik(simulated.Tavik);
  }
  for (TWirelessHandheldConfig& handheld : aConfig.Handhelds) {
    simulated.Handhelds.push_back(std::make_shared<TWirelessHandheld>(std::move(handheld)));
    simulated.Corvane->AttachHandheld(simulated.Handhelds.back());
  }
  simulated.Device = simulated.Corvane->PlugInto(aPlatform, aConfig.Device);
  return simulated;
}

}  // namespace sim
