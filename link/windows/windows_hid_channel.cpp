/*
 * Runs report transfers on one opened device handle so that a caller can block in them and still
 * be woken by a cancel event or a time limit. ReadPacket and WritePacket start an overlapped
 * transfer, and Finish waits for it, cancels it if need be and collects the result. Both use the
 * channel's single event, which is reset before each start. Failed turns an error into a status
 * and remembers a lost device on a read channel.
 */
#include "link/windows/windows_hid_channel.h"

#include <algorithm>
#include <limits>

#include "link/os/event.h"
#include "link/os/windows/win32_handle.h"

namespace usb {
namespace {

DWORD ClampToDword(std::size_t aSize) {
  // Where std::size_t has 64 bits, a bare cast would turn 0x100000005 into 5; this gives
  // 0xFFFFFFFF instead.
  return static_cast<DWORD>(std::min<std::size_t>(aSize, std::numeric_limits<DWORD>::max()));
}

}  // namespace

// Takes over aDevice and aLock, which the destructor closes. If the event cannot be made, fIoEvent
// stays null and reads and writes fail.
TWindowsHidChannel::TWindowsHidChannel(std::shared_ptr<IWin32HidApi> aApi, HANDLE aDevice, TChannelKind aKind,
                                       os::THandle aLock)
    : fApi(std::move(aApi)),
      fDevice(aDevice),
      fKind(aKind),
      fLock(aLock),
      fIoEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// No transfer may still be running in another thread, as its handle and event are closed here.
TWindowsHidChannel::~TWindowsHidChannel() {
  fApi->CloseDevice(fDevice);
  if (fIoEvent) ::CloseHandle(fIoEvent);
  // The device is let go first, so that the next holder never finds it still open here.
  os::CloseHandle(fLock);
}

TIoStatus TWindowsHidChannel::AwaitPacket(os::THandle) {
  return TIoStatus::ioFailed;
}

TIoStatus TWindowsHidChannel::TakeWaitingPacket(std::uint8_t*, std::size_t, std::size_t& aTransferred) {
  aTransferred = 0;
  return TIoStatus::ioTimeout;
}

TIoStatus TWindowsHidChannel::ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                         std::size_t& aTransferred, os::THandle aCancel) {
  aTransferred = 0;
  if (fDeviceGone || fKind == TChannelKind::ckWrite || !fIoEvent) {
    // Without a cancel event nothing could end the wait, so the call fails at once.
    if (aCancel == os::kNoneHandle) return TIoStatus::ioFailed;
    return os::WaitForEvent(aCancel, os::kInfinite) == os::TWaitResult::wrFirst ? TIoStatus::ioCancelled
                                                                                : TIoStatus::ioFailed;
  }
  // The record may live on the stack because Finish does not return before the system is done with
  // it.
  OVERLAPPED overlapped{};
  overlapped.hEvent = fIoEvent;
  ::ResetEvent(fIoEvent);
  // A read that completes at once also goes on to Finish, which fetches its byte count.
  if (!fApi->StartRead(fDevice, aBuffer, ClampToDword(aCapacity), &overlapped)) {
    const DWORD error = fApi->LastError();
    // With other errors no transfer was started, so there is nothing to wait for.
    if (error != ERROR_IO_PENDING) return Failed(error);
  }
  return Finish(overlapped, aCancel, os::kInfinite, aTransferred);
}

TIoStatus TWindowsHidChannel::WritePacket(const std::uint8_t* aData, std::size_t aSize,
                                          std::uint32_t aTimeout, os::THandle aCancel,
                                          std::size_t& aTransferred) {
  aTransferred = 0;
  if (fKind == TChannelKind::ckRead || !fIoEvent) return TIoStatus::ioFailed;
  OVERLAPPED overlapped{};
  overlapped.hEvent = fIoEvent;
  ::ResetEvent(fIoEvent);
  if (!fApi->StartWrite(fDevice, aData, ClampToDword(aSize), &overlapped)) {
    const DWORD error = fApi->LastError();
    if (error != ERROR_IO_PENDING) return TIoStatus::ioFailed;
  }
  return Finish(overlapped, aCancel, aTimeout, aTransferred);
}

TIoStatus TWindowsHidChannel::Finish(OVERLAPPED& aOverlapped, os::THandle aCancel, std::uint32_t aTimeout,
                                     std::size_t& aTransferred) {
  // The transfer's event is passed first, so wrFirst means that the transfer ended by itself.
  const os::TWaitResult woke = os::WaitForEither(os::FromWin32(fIoEvent), aCancel, aTimeout);
  TIoStatus abandoned = TIoStatus::ioOk;
  if (woke != os::TWaitResult::wrFirst) {
    abandoned = woke == os::TWaitResult::wrSecond    ? TIoStatus::ioCancelled
                : woke == os::TWaitResult::wrTimeout ? TIoStatus::ioTimeout
                                                     : TIoStatus::ioFailed;
    fApi->CancelTransfer(fDevice, &aOverlapped);
  }
  // Waits for the transfer's end also after a cancel: the system writes to the buffer and the
  // OVERLAPPED record until then.
  DWORD transferred = 0;
  const bool completed = fApi->OverlappedResult(fDevice, &aOverlapped, transferred, true);
  if (completed) {
    // A transfer that completed just before its cancel keeps its data.
    aTransferred = transferred;
    return TIoStatus::ioOk;
  }
  // Fetched before anything else can overwrite the thread's last error.
  const DWORD error = fApi->LastError();
  // A cancelled transfer ends with ERROR_OPERATION_ABORTED; whatever it ended with, the caller
  // learns why it was abandoned.
  if (abandoned != TIoStatus::ioOk) return abandoned;
  return Failed(error);
}

TIoStatus TWindowsHidChannel::Failed(DWORD aError) {
  // The read that meets the loss still returns ioFailed at once; the reads after it wait in
  // ReadPacket.
  if (aError == ERROR_DEVICE_NOT_CONNECTED && fKind == TChannelKind::ckRead) fDeviceGone = true;
  return TIoStatus::ioFailed;
}

bool TWindowsHidChannel::GetCapabilities(THidCapabilities& aCapabilities) {
  return fApi->GetCaps(fDevice, aCapabilities);
}

bool TWindowsHidChannel::SetNumInputBuffers(std::uint32_t aCount) {
  return fApi->SetNumInputBuffers(fDevice, aCount);
}

bool TWindowsHidChannel::GetString(THidString aWhich, char16_t* aBuffer, std::size_t aUnits) {
  if (!aBuffer || aUnits == 0) return false;
  // Converts characters to bytes, 126 units giving 252, and caps the count first so that the
  // result stays within 0x7FFFFFFE.
  const ULONG bytes =
      static_cast<ULONG>(std::min<std::size_t>(aUnits, 0x7FFFFFFF / sizeof(char16_t)) * sizeof(char16_t));
  return fApi->GetString(fDevice, aWhich, aBuffer, bytes);
}

}  // namespace usb
