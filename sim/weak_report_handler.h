#pragma once

#include <memory>

#include "sim/virtual_hid_device.h"

namespace sim {

// Hands a virtual device's output reports to a handler the device does not own. A device model
// holds its device only weakly, and the device holds the model only through this, so neither keeps
// the other alive and whichever thread drops the last reference never has to wait for itself.
class TWeakReportHandler : public IReportHandler {
 public:
  explicit TWeakReportHandler(std::weak_ptr<IReportHandler> aTarget) : fTarget(std::move(aTarget)) {}

  void OnOutputReport(TVirtualHidDevice& aDevice, const std::uint8_t* aReport, std::size_t aSize) override {
    if (const auto target = fTarget.lock()) target->OnOutputReport(aDevice, aReport, aSize);
  }

 private:
  std::weak_ptr<IReportHandler> fTarget;
};

}  // namespace sim
