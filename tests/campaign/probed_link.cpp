/*
 * Wraps the HID link's calls in numbers drawn from one atomic counter, so that calls on different
 * threads can be put in order afterwards. Write and Read log an entry and a return number around
 * the base call, and Close does the same for the first closing of an open link. HoldWrite,
 * WaitUntilHeld and Release stop one Write at a chosen moment; the mutex guards the log and the
 * hold.
 */
#include "probed_link.h"

namespace campaign {

TProbedLink::TProbedLink(std::shared_ptr<usb::IHidPlatform> aPlatform)
    : usb::THidUsb(nullptr, std::move(aPlatform)) {
  SetVendorID(0x16D0);
  SetProductID(0x05C2);
  SetSyncDataReceived(false);
}

TProbedLink::~TProbedLink() {
  Release();
  THidUsb::Close();
}

bool TProbedLink::Write(std::uint8_t EndPointAdress, const void* Buffer, std::uint16_t DataSize,
                        bool WaitFor) {
  // The hold comes before Entered is drawn, so a held Write is numbered later than the Release
  // that freed it.
  WaitIfHeld();
  TCall call{TCall::ckWrite};
  call.Entered = Tick();
  call.Result = THidUsb::Write(EndPointAdress, Buffer, DataSize, WaitFor);
  call.Returned = Tick();
  Record(call);
  return call.Result;
}

bool TProbedLink::Read(std::uint8_t EndPointAdress, void* Buffer, std::uint16_t MaxReadBufferSize,
                       std::uint16_t& DataSize, std::uint32_t Timeout) {
  TCall call{TCall::ckRead};
  call.Entered = Tick();
  call.Result = THidUsb::Read(EndPointAdress, Buffer, MaxReadBufferSize, DataSize, Timeout);
  call.Returned = Tick();
  Record(call);
  return call.Result;
}

void TProbedLink::Close() {
  // Has to be read before the base Close, after which the link no longer tells whether it was
  // open.
  const bool wasOpen = Connected();
  TClose close;
  close.Began = Tick();
  THidUsb::Close();
  close.Ended = Tick();
  std::lock_guard lock(fMutex);
  if (wasOpen && !fFirstClose) fFirstClose = close;
}

void TProbedLink::HoldWrite(int aOrdinal) {
  std::lock_guard lock(fMutex);
  fWritesUntilHold = aOrdinal;
  fHeld = false;
  fReleased = false;
}

bool TProbedLink::WaitUntilHeld(std::chrono::milliseconds aLimit) {
  std::unique_lock lock(fMutex);
  return fChanged.wait_for(lock, aLimit, [&] { return fHeld; });
}

void TProbedLink::Release() {
  {
    std::lock_guard lock(fMutex);
    fReleased = true;
    fReleasedAt = Tick();
    // Also disarms a hold that no Write has reached yet.
    fWritesUntilHold = 0;
  }
  fChanged.notify_all();
}

std::uint64_t TProbedLink::Released() const {
  std::lock_guard lock(fMutex);
  return fReleasedAt;
}

void TProbedLink::WaitIfHeld() {
  std::unique_lock lock(fMutex);
  // With HoldWrite(3) two Writes count down to 2 and 1 and pass, and the third reaches 0 and
  // waits. Later ones find 0 and pass.
  if (fWritesUntilHold == 0 || --fWritesUntilHold > 0) return;
  fHeld = true;
  fChanged.notify_all();
  fChanged.wait(lock, [&] { return fReleased; });
}

void TProbedLink::Record(const TCall& aCall) {
  std::lock_guard lock(fMutex);
  // The log is in order of return, not of entry.
  fCalls.push_back(aCall);
}

std::vector<TProbedLink::TCall> TProbedLink::Calls() const {
  std::lock_guard lock(fMutex);
  return fCalls;
}

std::optional<TProbedLink::TClose> TProbedLink::FirstClose() const {
  std::lock_guard lock(fMutex);
  return fFirstClose;
}

}  // namespace campaign
