/*
 * Carries reports between the host's link code and one virtual device, turning the device's
 * unplugged state and fault switches into I/O results. A blocking read alternates AwaitPacket,
 * which sleeps until the channel's own input queue holds something, with TakeWaitingPacket, which
 * copies one report out without waiting. Writes go straight to the device, which may answer them
 * before the call returns. The input queue exists only on read channels and stays attached to the
 * device for the channel's lifetime.
 */
#include "sim/virtual_hid_channel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/os/event.h"

namespace sim {

using usb::TIoStatus;

TVirtualHidChannel::TVirtualHidChannel(std::shared_ptr<TVirtualHidDevice> aDevice, usb::TChannelKind aKind,
                                       os::THandle aLock)
    : fDevice(std::move(aDevice)), fKind(aKind), fLock(aLock) {
  // The device fills this queue from now on; reports sent before the channel was opened are not
  // seen.
  if (fKind == usb::TChannelKind::ckRead) fInput = fDevice->AttachReader();
}

TVirtualHidChannel::~TVirtualHidChannel() {
  if (fInput) fDevice->DetachReader(fInput);
  os::CloseHandle(fLock);
}

TIoStatus TVirtualHidChannel::WaitForCancelOnly(os::THandle aCancel, std::uint32_t aTimeout) {
  // Without a cancel event nothing could end an endless wait, so the call fails at once, even when
  // a finite timeout was given.
  if (aCancel == os::kNoneHandle) return TIoStatus::ioFailed;
  return os::WaitForEvent(aCancel, aTimeout) == os::TWaitResult::wrFirst ? TIoStatus::ioCancelled
                                                                         : TIoStatus::ioTimeout;
}

TIoStatus TVirtualHidChannel::ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                         std::size_t& aTransferred, os::THandle aCancel) {
  aTransferred = 0;
  for (;;) {
    const TIoStatus awaited = AwaitPacket(aCancel);
    if (awaited != TIoStatus::ioOk) return awaited;
    const TIoStatus taken = TakeWaitingPacket(aBuffer, aCapacity, aTransferred);
    // ioTimeout here means the queue was emptied between the wait and the take, so the read goes
    // back to waiting instead of reporting it.
    if (taken != TIoStatus::ioTimeout) return taken;
  }
}

TIoStatus TVirtualHidChannel::AwaitPacket(os::THandle aCancel) {
  if (!fInput) return TIoStatus::ioFailed;
  for (;;) {
    // Removal is tested before the queue, so reports still queued when the device goes are no
    // longer delivered.
    if (!fDevice->Plugged()) {
      // The first read after removal fails; later ones have nothing to wait for but the cancel.
      if (!fRemovalReported) {
        fRemovalReported = true;
        return TIoStatus::ioFailed;
      }
      return WaitForCancelOnly(aCancel, os::kInfinite);
    }
    if (fDevice->Faults().ReadsError.load()) return TIoStatus::ioFailed;
    if (!fInput->Empty()) return TIoStatus::ioOk;
    // A wake is only a hint: MarkUnplugged sets the same event without queuing a report. Looping
    // back tests removal, faults and the queue again.
    if (os::WaitForEither(fInput->DataEvent(), aCancel, os::kInfinite) == os::TWaitResult::wrSecond) {
      return TIoStatus::ioCancelled;
    }
  }
}

TIoStatus TVirtualHidChannel::TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                                std::size_t& aTransferred) {
  aTransferred = 0;
  // Tested before Pop, so a failure here leaves the queued reports where they are.
  if (!fInput || !fDevice->Plugged() || fDevice->Faults().ReadsError.load()) return TIoStatus::ioFailed;
  std::vector<std::uint8_t> report;
  if (!fInput->Pop(report)) return TIoStatus::ioTimeout;
  // Like a HID driver: a buffer shorter than the report takes nothing and the read fails.
  if (report.size() > aCapacity) return TIoStatus::ioFailed;
  std::copy(report.begin(), report.end(), aBuffer);
  aTransferred = report.size();
  return TIoStatus::ioOk;
}

TIoStatus TVirtualHidChannel::WritePacket(const std::uint8_t* aData, std::size_t aSize,
                                          std::uint32_t aTimeout, os::THandle aCancel,
                                          std::size_t& aTransferred) {
  aTransferred = 0;
  if (fKind != usb::TChannelKind::ckWrite || !fDevice->Plugged()) return TIoStatus::ioFailed;
  // The size must match exactly, report ID included: with a length of 65, a write of 64 bytes
  // fails and never reaches the device.
  if (aSize != fDevice->Info().OutputReportByteLength) return TIoStatus::ioFailed;
  if (fDevice->Faults().WritesNeverComplete.load()) return WaitForCancelOnly(aCancel, aTimeout);
  // Success means the device took the report, not that it has handled it; it may still be queued
  // behind others.
  fDevice->AcceptOutputReport(aData, aSize);
  aTransferred = aSize;
  return TIoStatus::ioOk;
}

bool TVirtualHidChannel::GetCapabilities(usb::THidCapabilities& aCapabilities) {
  if (!fDevice->Plugged() || fDevice->Faults().FailCapabilities.load()) return false;
  aCapabilities.InputReportByteLength = fDevice->Info().InputReportByteLength;
  aCapabilities.OutputReportByteLength = fDevice->Info().OutputReportByteLength;
  aCapabilities.FeatureReportByteLength = 0;
  return true;
}

bool TVirtualHidChannel::SetNumInputBuffers(std::uint32_t aCount) {
  if (!fDevice->Plugged() || fDevice->Faults().FailSetNumInputBuffers.load()) return false;
  // The limit belongs to the device, so it applies to every open reader, and a queue is trimmed to
  // it at its next push.
  fDevice->SetInputBufferCount(aCount);
  return true;
}

bool TVirtualHidChannel::GetString(usb::THidString aWhich, char16_t* aBuffer, std::size_t aUnits) {
  if (!fDevice->Plugged() || fDevice->Faults().FailStrings.load() || aUnits == 0) return false;
  const TVirtualDeviceInfo& info = fDevice->Info();
  const std::u16string& text = aWhich == usb::THidString::hsManufacturer ? info.Manufacturer
                               : aWhich == usb::THidString::hsProduct    ? info.Product
                                                                         : info.SerialNumber;
  // Both counts are in char16_t units. Text that fills the buffer gets no terminator: four units
  // of text need aUnits of at least 5 to be terminated.
  const std::size_t count = std::min(text.size(), aUnits);
  std::copy_n(text.begin(), count, aBuffer);
  if (count < aUnits) aBuffer[count] = u'\0';
  return true;
}

}  // namespace sim
