#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/hid_platform.h"
#include "link/linux/hidraw_writer.h"
#include "link/linux/sys_calls.h"

namespace usb {

// What a channel knows of the device behind its node, learnt when it was opened.
struct THidrawDeviceInfo {
  THidCapabilities Capabilities;
  bool UsesReportIds = false;
  std::string HidrawName;  // "hidraw3": the node's name, for the device strings
  std::string HidDevice;   // "0003:16d0:05c2.0001": the HID device the node must still belong to
};

// One opened hidraw node. Reports cross it in the link's shape, byte 0 being the report ID:
// - reads: the kernel delivers reports of a device without report IDs without that byte, so 0x00 is
//   put in front; reports of a device with IDs start with their ID already;
// - writes: the kernel takes the report number in byte 0 in both cases (0 for a device without IDs,
//   which is then not sent on the wire), so reports pass through unchanged.
class THidrawChannel final : public IHidChannel {
 public:
  THidrawChannel(std::shared_ptr<TDescriptor> aDescriptor, TChannelKind aKind, THidrawDeviceInfo aInfo);
  ~THidrawChannel() override;

  // One reader at a time. Once the node reports that the device is gone, the read returns ioFailed
  // and every later read only waits for aCancel and returns ioCancelled, so a read loop that starts
  // the next read at once does not spin.
  TIoStatus ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                       os::THandle aCancel) override;
  // ReadPacket in two halves; the second may run on another thread than the first (one at a time).
  bool TakesWaitingPackets() const override { return fKind != TChannelKind::ckWrite; }
  TIoStatus AwaitPacket(os::THandle aCancel) override;
  TIoStatus TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                              std::size_t& aTransferred) override;
  // One writer at a time; see THidrawWriter for how the time limit is kept.
  TIoStatus WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                        os::THandle aCancel, std::size_t& aTransferred) override;

  bool GetCapabilities(THidCapabilities& aCapabilities) override;
  bool SetNumInputBuffers(std::uint32_t aCount) override;
  bool GetString(THidString aWhich, char16_t* aBuffer, std::size_t aUnits) override;

  // The count last accepted by SetNumInputBuffers.
  std::uint32_t NumInputBuffers() const { return fNumInputBuffers.load(); }

  // The range of input-buffer counts a HID driver accepts.
  static constexpr std::uint32_t kMinInputBuffers = 2;
  static constexpr std::uint32_t kMaxInputBuffers = 512;

 private:
  TIoStatus WaitForCancelOnly(os::THandle aCancel);
  bool ReadableBuffer(const std::uint8_t* aBuffer, std::size_t aCapacity) const;

  std::shared_ptr<TDescriptor> fDescriptor;
  TChannelKind fKind;
  THidrawDeviceInfo fInfo;
  std::atomic<bool> fDeviceGone{false};
  std::unique_ptr<THidrawWriter> fWriter;  // made on the first write
  // What the kernel keeps per reader; the link's read thread drains it continuously.
  std::atomic<std::uint32_t> fNumInputBuffers{64};
};

}  // namespace usb
