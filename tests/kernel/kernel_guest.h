#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/guid.h"
#include "link/hid_platform.h"
#include "link/hid_usb.h"
#include "link/linux/linux_hid_platform.h"
#include "sim/kernel/kernel_corvane.h"
#include "sim/simulated_corvane.h"

namespace kerneltest {

using namespace std::chrono_literals;

// Empty inside a test guest made by scripts/kernel-test (root, with uhid and a USB device controller);
// otherwise why these tests cannot run here.
std::string WhyNotInGuest();

#define TAVIK_REQUIRE_KERNEL_GUEST()                                                               \
  do {                                                                                             \
    const std::string why = ::kerneltest::WhyNotInGuest();                                         \
    if (!why.empty()) GTEST_SKIP() << "kernel tests run inside scripts/kernel-test only: " << why; \
  } while (false)

inline constexpr const char* kCorvaneTag = "#vid_16d0&pid_05c2#";

struct TNotice {
  std::uint32_t Event = 0;
  std::string Path;
};

// Records the notices a platform delivers.
class TNoticeRecorder final : public usb::IDeviceNoticeSink {
 public:
  void DeviceNotice(std::uint32_t aEvent, const usb::TDeviceNotice& aNotice) override {
    std::lock_guard lock(fMutex);
    fNotices.push_back({aEvent, aNotice.Name});
  }
  std::vector<TNotice> Notices() const {
    std::lock_guard lock(fMutex);
    return fNotices;
  }

 private:
  mutable std::mutex fMutex;
  std::vector<TNotice> fNotices;
};

// A Linux HID platform with a recorder for its notices, which the waits below pump.
struct TWatchedPlatform {
  TWatchedPlatform();
  ~TWatchedPlatform();

  // Pumps notices until aDone holds or aLimit passes; aDone's last answer.
  bool WaitUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aLimit = 20s);
  // Waits for the next notice of aEvent after the first aSkip such notices; its path, or empty.
  std::string WaitForNotice(std::uint32_t aEvent, std::size_t aSkip, std::chrono::milliseconds aLimit = 20s);
  // Waits for a notice of aEvent naming aPath; false when none came within aLimit.
  bool WaitForNoticeOf(std::uint32_t aEvent, const std::string& aPath,
                       std::chrono::milliseconds aLimit = 20s);
  std::size_t CountOf(std::uint32_t aEvent) const;
  // Every path the platform lists now, and those of Corvanes.
  std::vector<std::string> Paths();
  std::vector<std::string> CorvanePaths();

  std::shared_ptr<usb::TLinuxHidPlatform> Platform = std::make_shared<usb::TLinuxHidPlatform>();
  TNoticeRecorder Recorder;
};

// The hidraw node of a device path: "/dev/hidrawN".
std::string NodeOf(const std::string& aPath);

// A simulated Corvane as a kernel device, plugged, with the path its arrival notice named.
struct TPluggedCorvane {
  std::unique_ptr<sim::TKernelCorvane> Corvane;
  std::string Path;
};

// Plugs a Corvane and waits until aWatch saw it arrive. Fails the test when it does not.
TPluggedCorvane PlugCorvane(TWatchedPlatform& aWatch, sim::TKernelFaceKind aKind, const std::string& aName,
                            sim::TSimulatedCorvaneConfig aConfig = {});
// Unplugs and waits for the removal notice of aCorvane.Path (a removal of a device of an earlier
// test may still come in between).
void UnplugCorvane(TWatchedPlatform& aWatch, TPluggedCorvane& aCorvane);
// Plugs it in again and waits for the arrival; the new path.
std::string ReplugCorvane(TWatchedPlatform& aWatch, TPluggedCorvane& aCorvane);

// A link set up as the wizard's, opened on aPath.
std::unique_ptr<usb::THidUsb> OpenLink(const std::shared_ptr<usb::IHidPlatform>& aPlatform,
                                       const std::string& aPath);

inline const char* FaceName(sim::TKernelFaceKind aKind) {
  return aKind == sim::TKernelFaceKind::kfUsbGadget ? "Gadget" : "Uhid";
}

}  // namespace kerneltest
