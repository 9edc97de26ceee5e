#include "sim/simulated_corvane.h"

namespace sim {

TVirtualDeviceInfo CorvaneDeviceInfo() {
  TVirtualDeviceInfo info;
  info.VendorID = 0x16D0;
  info.ProductID = 0x05C2;
  info.Manufacturer = u"Varlow";
  info.Product = u"Corvane";
  info.SerialNumber = u"0001";
  info.InputReportByteLength = 65;
  info.OutputReportByteLength = 65;
  return info;
}

TSimulatedCorvane TSimulatedCorvane::Plug(const std::shared_ptr<TVirtualHidPlatform>& aPlatform,
                                          TSimulatedCorvaneConfig aConfig) {
  TSimulatedCorvane simulated;
  simulated.Corvane = std::make_shared<TCorvane>(std::move(aConfig.Corvane));
  if (aConfig.Tavik) {
    simulated.Tavik = std::make_shared<TTavik>(std::move(*aConfig.Tavik));
    simulated.Corvane->AttachTavik(simulated.Tavik);
  }
  simulated.Device = simulated.Corvane->PlugInto(aPlatform, aConfig.Device);
  return simulated;
}

}  // namespace sim
