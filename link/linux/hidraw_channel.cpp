#include "link/linux/hidraw_channel.h"

#include <poll.h>

#include <cerrno>

#include "link/linux/hidraw_strings.h"
#include "link/linux/utf16_text.h"
#include "link/os/event.h"
#include "link/os/linux/descriptor_wait.h"
#include "link/utf16.h"

namespace usb {

THidrawChannel::THidrawChannel(std::shared_ptr<TDescriptor> aDescriptor, TChannelKind aKind,
                               THidrawDeviceInfo aInfo)
    : fDescriptor(std::move(aDescriptor)), fKind(aKind), fInfo(std::move(aInfo)) {}

// The writer goes first: it may still hold the descriptor, which then closes when its write ends.
THidrawChannel::~THidrawChannel() {
  fWriter.reset();
}

TIoStatus THidrawChannel::WaitForCancelOnly(os::THandle aCancel) {
  // Without a cancel event there is nothing to wait for; the failure is reported again.
  if (aCancel == os::kNoneHandle) return TIoStatus::ioFailed;
  return os::WaitForEvent(aCancel, os::kInfinite) == os::TWaitResult::wrFirst ? TIoStatus::ioCancelled
                                                                              : TIoStatus::ioFailed;
}

bool THidrawChannel::ReadableBuffer(const std::uint8_t* aBuffer, std::size_t aCapacity) const {
  // Room for the report ID byte, and for at least one byte from the kernel.
  const std::size_t idBytes = fInfo.UsesReportIds ? 0 : 1;
  return fKind != TChannelKind::ckWrite && aBuffer != nullptr && aCapacity >= idBytes + 1;
}

TIoStatus THidrawChannel::ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                                     os::THandle aCancel) {
  aTransferred = 0;
  if (!ReadableBuffer(aBuffer, aCapacity)) return TIoStatus::ioFailed;
  for (;;) {
    const TIoStatus awaited = AwaitPacket(aCancel);
    if (awaited != TIoStatus::ioOk) return awaited;
    const TIoStatus taken = TakeWaitingPacket(aBuffer, aCapacity, aTransferred);
    if (taken != TIoStatus::ioTimeout) return taken;
  }
}

TIoStatus THidrawChannel::AwaitPacket(os::THandle aCancel) {
  if (fKind == TChannelKind::ckWrite) return TIoStatus::ioFailed;
  if (fDeviceGone.load()) return WaitForCancelOnly(aCancel);
  short revents = 0;
  switch (os::WaitForDescriptorOrEvent(fDescriptor->Get(), POLLIN, aCancel, os::kInfinite, &revents)) {
    case os::TDescriptorWait::dwEvent:
      return TIoStatus::ioCancelled;
    case os::TDescriptorWait::dwReady:
      break;
    case os::TDescriptorWait::dwTimeout:
    case os::TDescriptorWait::dwFailed:
      fDeviceGone.store(true);
      return TIoStatus::ioFailed;
  }
  // Reports still queued are delivered before a hang-up counts.
  if ((revents & POLLIN) == 0) {
    fDeviceGone.store(true);
    return TIoStatus::ioFailed;
  }
  return TIoStatus::ioOk;
}

TIoStatus THidrawChannel::TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                            std::size_t& aTransferred) {
  aTransferred = 0;
  if (!ReadableBuffer(aBuffer, aCapacity) || fDeviceGone.load()) return TIoStatus::ioFailed;
  const std::size_t idBytes = fInfo.UsesReportIds ? 0 : 1;
  // The node is opened non-blocking: a read finds a report or EAGAIN at once.
  for (;;) {
    const ssize_t received =
        fDescriptor->Calls().Read(fDescriptor->Get(), aBuffer + idBytes, aCapacity - idBytes);
    if (received > 0) {
      if (idBytes != 0) aBuffer[0] = 0x00;
      aTransferred = static_cast<std::size_t>(received) + idBytes;
      return TIoStatus::ioOk;
    }
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TIoStatus::ioTimeout;
    // End of file, EIO or ENODEV: the device is gone, and so is every other descriptor error.
    fDeviceGone.store(true);
    return TIoStatus::ioFailed;
  }
}

TIoStatus THidrawChannel::WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                                      os::THandle aCancel, std::size_t& aTransferred) {
  aTransferred = 0;
  if (fKind == TChannelKind::ckRead || aData == nullptr || aSize == 0) return TIoStatus::ioFailed;
  // A device without report IDs has only report 0; another number would go out as a data byte.
  if (!fInfo.UsesReportIds && aData[0] != 0x00) return TIoStatus::ioFailed;
  if (!fWriter) {
    fWriter = THidrawWriter::Create(fDescriptor);
    if (!fWriter) return TIoStatus::ioFailed;
  }
  return fWriter->Write(aData, aSize, aTimeout, aCancel, aTransferred);
}

bool THidrawChannel::GetCapabilities(THidCapabilities& aCapabilities) {
  aCapabilities = fInfo.Capabilities;
  return true;
}

bool THidrawChannel::SetNumInputBuffers(std::uint32_t aCount) {
  if (aCount < kMinInputBuffers || aCount > kMaxInputBuffers) return false;
  fNumInputBuffers.store(aCount);
  return true;
}

bool THidrawChannel::GetString(THidString aWhich, char16_t* aBuffer, std::size_t aUnits) {
  if (aBuffer == nullptr || aUnits == 0) return false;
  const auto value = ReadHidrawUsbString(fInfo.HidrawName, fInfo.HidDevice, aWhich);
  if (!value) return false;
  return text::CopyToUtf16Buffer(Utf8ToUtf16(*value), aBuffer, aUnits);
}

}  // namespace usb
