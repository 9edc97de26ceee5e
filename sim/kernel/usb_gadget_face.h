#pragma once

#include <string>

#include "sim/kernel/kernel_hid_face.h"

namespace sim {

// The device as a real USB device: a configfs gadget with one HID function, bound to a USB device
// controller (dummy_hcd's, in a test guest), so that the host side meets it through usbcore and
// usbhid with its strings, as it meets a device on a cable. Unplug unbinds the gadget from its
// controller; Plug binds it again, to the first controller no other gadget holds.
class TUsbGadgetFace final : public IKernelHidFace {
 public:
  // aName names the gadget's folder in configfs; one gadget per name at a time.
  TUsbGadgetFace(std::string aName, TKernelHidIdentity aIdentity);
  // Unbinds and removes the gadget.
  ~TUsbGadgetFace() override;
  TUsbGadgetFace(const TUsbGadgetFace&) = delete;
  TUsbGadgetFace& operator=(const TUsbGadgetFace&) = delete;

  bool Plug() override;
  void Unplug() override;
  bool Plugged() const override { return !fController.empty(); }
  int Descriptor() const override { return Plugged() ? fDescriptor : -1; }
  bool ReadOutputReport(std::vector<std::uint8_t>& aReport) override;
  bool SendInputReport(const std::vector<std::uint8_t>& aReport) override;
  bool InputMayBlock() const override { return true; }
  const std::string& Error() const override { return fError; }

  // The controller the gadget is bound to; empty while unplugged.
  const std::string& Controller() const { return fController; }

 private:
  bool Create();
  bool OpenNode();
  void Remove();
  bool Fail(const std::string& aWhat);

  std::string fName;
  std::string fRoot;  // the gadget's configfs folder
  TKernelHidIdentity fIdentity;
  bool fCreated = false;
  int fDescriptor = -1;  // the function's /dev/hidgN, open while bound
  std::string fController;
  std::string fError;
};

}  // namespace sim
