#pragma once

#include <memory>

#include "link/hid_platform.h"
#include "link/windows/win32_hid_api.h"

namespace usb {

// One opened device path. Reports cross it unchanged: the system already gives them in the link's
// shape, byte 0 the report ID.
//
// A transfer is one overlapped ReadFile or WriteFile. When the cancel event or the time limit ends
// the wait first, the transfer is cancelled (CancelIoEx) and its end awaited, so the caller's
// buffer is free again when the call returns.
class TWindowsHidChannel final : public IHidChannel {
 public:
  // aLock, when given, is the opened lock file whose exclusive lock holds the device for this
  // channel; it is let go with the channel.
  TWindowsHidChannel(std::shared_ptr<IWin32HidApi> aApi, HANDLE aDevice, TChannelKind aKind,
                     os::THandle aLock = os::kNoneHandle);
  ~TWindowsHidChannel() override;
  TWindowsHidChannel(const TWindowsHidChannel&) = delete;
  TWindowsHidChannel& operator=(const TWindowsHidChannel&) = delete;

  // One reader at a time. Once a read reports that the device is gone, every later read only waits
  // for aCancel and returns ioCancelled, so a read loop that starts the next read at once does not
  // spin on a dead handle.
  TIoStatus ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                       os::THandle aCancel) override;
  // An overlapped read cannot look at the driver's queue without taking a report: reads go through
  // ReadPacket alone.
  bool TakesWaitingPackets() const override { return false; }
  TIoStatus AwaitPacket(os::THandle aCancel) override;
  TIoStatus TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                              std::size_t& aTransferred) override;
  // One writer at a time.
  TIoStatus WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                        os::THandle aCancel, std::size_t& aTransferred) override;

  bool GetCapabilities(THidCapabilities& aCapabilities) override;
  bool SetNumInputBuffers(std::uint32_t aCount) override;
  bool GetString(THidString aWhich, char16_t* aBuffer, std::size_t aUnits) override;

 private:
  // Waits for a started transfer, cancelling it when aCancel or aTimeout comes first.
  TIoStatus Finish(OVERLAPPED& aOverlapped, os::THandle aCancel, std::uint32_t aTimeout,
                   std::size_t& aTransferred);
  TIoStatus Failed(DWORD aError);

  std::shared_ptr<IWin32HidApi> fApi;
  HANDLE fDevice;
  TChannelKind fKind;
  os::THandle fLock;
  HANDLE fIoEvent;           // manual-reset, as overlapped transfers want it
  bool fDeviceGone = false;  // touched by the reader only
};

}  // namespace usb
