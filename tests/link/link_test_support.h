/*
 * Shared helpers for the link tests: a ready-made component on a private virtual platform, devices
 * to plug into it, and ways to wait for and inspect what was sent. Reports written by the
 * component reach TEchoHandler, which records them and, unless switched off, sends them back as
 * input.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/hid_usb.h"
#include "link/os/event.h"
#include "sim/virtual_hid_platform.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

// Waits for a condition that another thread brings about; false when it never came.
inline bool Eventually(const std::function<bool()>& aCondition,
                       std::chrono::milliseconds aLimit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + aLimit;
  // The condition is tested before the clock, so one that already holds gives true even with a
  // limit of zero. It runs on the calling thread and must read shared state safely.
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Answers every output report with an input report carrying the same bytes, and records them.
class TEchoHandler : public sim::IReportHandler {
 public:
  void OnOutputReport(sim::TVirtualHidDevice& aDevice, const std::uint8_t* aReport,
                      std::size_t aSize) override {
    {
      // The lock covers the recording only and is released before the answer is sent, so fMutex is
      // not held during a call into the device.
      std::lock_guard lock(fMutex);
      fReceived.emplace_back(aReport, aReport + aSize);
    }
    if (fEcho) aDevice.SendInputReport(aReport, aSize);
  }
  std::vector<Bytes> Received() {
    // Returns a copy made under the lock, so a test can examine it while further reports arrive.
    std::lock_guard lock(fMutex);
    return fReceived;
  }
  void SetEcho(bool aEcho) { fEcho = aEcho; }

 private:
  std::mutex fMutex;
  std::vector<Bytes> fReceived;
  // Atomic because it is read outside fMutex and may be switched at any time.
  std::atomic<bool> fEcho{true};
};

inline sim::TVirtualDeviceInfo CorvaneInfo(const std::u16string& aSerial = u"0001") {
  sim::TVirtualDeviceInfo info;
  info.VendorID = 0x16D0;
  info.ProductID = 0x05C2;
  info.Manufacturer = u"Varlow";
  info.Product = u"Corvane";
  info.SerialNumber = aSerial;
  return info;
}

// Vendor and product differ from those TLinkFixture sets, so this is a device that a search has to
// pass over.
inline sim::TVirtualDeviceInfo ForeignInfo() {
  sim::TVirtualDeviceInfo info;
  info.VendorID = 0x046D;
  info.ProductID = 0xC31C;
  info.Product = u"Keyboard";
  info.InputReportByteLength = 9;
  info.OutputReportByteLength = 2;
  return info;
}

// A THidUsb on its own virtual platform, configured like the wizard's component.
struct TLinkFixture {
  std::shared_ptr<sim::TVirtualHidPlatform> platform = std::make_shared<sim::TVirtualHidPlatform>();
  std::shared_ptr<TEchoHandler> echo = std::make_shared<TEchoHandler>();
  // Declared last and therefore destroyed first, while the platform and the handler still exist.
  std::unique_ptr<usb::THidUsb> usb;

  TLinkFixture() {
    usb = std::make_unique<usb::THidUsb>(nullptr, platform);
    usb->SetVendorID(0x16D0);
    usb->SetProductID(0x05C2);
    usb->SetSyncDataReceived(false);
  }

  std::shared_ptr<sim::TVirtualHidDevice> PlugCorvane(const std::u16string& aSerial = u"0001") {
    return platform->Plug(CorvaneInfo(aSerial), echo);
  }
};

// The head must not be longer than aLength, as the copy does not check. Report({0, 5}) gives 0, 5
// and 63 zeros.
inline Bytes Report(std::initializer_list<std::uint8_t> aHead, std::size_t aLength = 65) {
  Bytes report(aLength, 0);
  std::copy(aHead.begin(), aHead.end(), report.begin());
  return report;
}

}  // namespace linktest
