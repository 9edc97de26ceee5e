#pragma once

#include "sim/kernel/kernel_hid_face.h"

namespace sim {

// The device through /dev/uhid: a HID device of bus type USB without a USB device beneath it, so
// without USB strings in sysfs.
class TUhidFace final : public IKernelHidFace {
 public:
  explicit TUhidFace(TKernelHidIdentity aIdentity);
  ~TUhidFace() override;
  TUhidFace(const TUhidFace&) = delete;
  TUhidFace& operator=(const TUhidFace&) = delete;

  bool Plug() override;
  void Unplug() override;
  bool Plugged() const override { return fDescriptor >= 0; }
  int Descriptor() const override { return fDescriptor; }
  bool ReadOutputReport(std::vector<std::uint8_t>& aReport) override;
  bool SendInputReport(const std::vector<std::uint8_t>& aReport) override;
  bool InputMayBlock() const override { return false; }
  const std::string& Error() const override { return fError; }

 private:
  TKernelHidIdentity fIdentity;
  int fDescriptor = -1;
  std::string fError;
};

}  // namespace sim
