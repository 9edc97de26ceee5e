#pragma once

#include <memory>

#include "link/hid_platform.h"
#include "sim/virtual_hid_device.h"

namespace sim {

// One opened path of a virtual device, behaving like a handle on a HID driver: reports of exactly
// the device's lengths, a per-handle input queue, failures once the device is gone.
class TVirtualHidChannel : public usb::IHidChannel {
 public:
  // aLock, when given, is the descriptor holding the device's lock; the channel closes it.
  TVirtualHidChannel(std::shared_ptr<TVirtualHidDevice> aDevice, usb::TChannelKind aKind,
                     os::THandle aLock = os::kNoneHandle);
  ~TVirtualHidChannel() override;

  usb::TIoStatus ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                            os::THandle aCancel) override;
  // A HID driver's queue can be looked at without blocking, so the link's waits can look once more.
  bool TakesWaitingPackets() const override { return fInput != nullptr; }
  usb::TIoStatus AwaitPacket(os::THandle aCancel) override;
  usb::TIoStatus TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                   std::size_t& aTransferred) override;
  usb::TIoStatus WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                             os::THandle aCancel, std::size_t& aTransferred) override;
  bool GetCapabilities(usb::THidCapabilities& aCapabilities) override;
  bool SetNumInputBuffers(std::uint32_t aCount) override;
  bool GetString(usb::THidString aWhich, char16_t* aBuffer, std::size_t aUnits) override;

 private:
  usb::TIoStatus WaitForCancelOnly(os::THandle aCancel, std::uint32_t aTimeout);

  std::shared_ptr<TVirtualHidDevice> fDevice;
  usb::TChannelKind fKind;
  std::shared_ptr<TInputQueue> fInput;
  bool fRemovalReported = false;
  os::THandle fLock;
};

}  // namespace sim
