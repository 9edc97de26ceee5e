/*
 * Plugs simulated Corvanes into the running kernel and follows them through the platform's
 * notices. TWatchedPlatform records what the platform delivers, and its waits search that record
 * while pumping for more. PlugCorvane and ReplugCorvane count the arrivals before they act and
 * then wait for the next one, whose path the tests use to open a link. Failures here are reported
 * with EXPECT, so callers still get a result and must check for an empty path or an unopened link.
 */
#include "kernel_guest.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "link/os/event.h"

namespace kerneltest {

// The first condition that fails supplies the reason; an empty string means that all hold.
std::string WhyNotInGuest() {
  if (std::getenv("TAVIK_IN_KERNEL_GUEST") == nullptr) return "not inside the test guest";
  if (::geteuid() != 0) return "not root";
  if (::access("/dev/uhid", R_OK | W_OK) != 0) return "no /dev/uhid";
  std::error_code error;
  // is_empty gives false on an error, so a missing directory has to be caught through the error
  // code.
  if (std::filesystem::is_empty("/sys/class/udc", error) || error) return "no USB device controller";
  return {};
}

TWatchedPlatform::TWatchedPlatform() {
  EXPECT_TRUE(Platform->RegisterNotices(usb::kHidInterfaceClass, &Recorder));
}

TWatchedPlatform::~TWatchedPlatform() {
  // A link may share the platform and outlive this object, so the platform must let go of the
  // recorder before it is destroyed.
  Platform->UnregisterNotices(&Recorder);
}

bool TWatchedPlatform::WaitUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aLimit) {
  const auto deadline = std::chrono::steady_clock::now() + aLimit;
  for (;;) {
    // Pumping comes before the question, as aDone looks at recorded notices and these arrive here.
    Platform->ProcessNotices();
    if (aDone()) return true;
    // Worked out anew in each round, so unrelated notices do not extend the limit: one after 3 s
    // of 20 s leaves 17 s.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return aDone();
    // Sleeps until a notice is ready or the time is up. The result of poll is not needed, because
    // the next round pumps and checks in either case.
    pollfd waiting{static_cast<int>(Platform->NoticeHandle()), POLLIN, 0};
    ::poll(&waiting, 1, static_cast<int>(left.count()));
  }
}

std::size_t TWatchedPlatform::CountOf(std::uint32_t aEvent) const {
  const auto notices = Recorder.Notices();
  return static_cast<std::size_t>(
      std::count_if(notices.begin(), notices.end(), [&](const TNotice& n) { return n.Event == aEvent; }));
}

std::string TWatchedPlatform::WaitForNotice(std::uint32_t aEvent, std::size_t aSkip,
                                            std::chrono::milliseconds aLimit) {
  std::string path;
  WaitUntil(
      [&] {
        // Starts at zero on every call, since the whole record is searched again. With aSkip 2 the
        // first two matches are passed over and the third is taken, even if it was recorded before
        // the wait began.
        std::size_t seen = 0;
        for (const TNotice& notice : Recorder.Notices()) {
          if (notice.Event != aEvent) continue;
          if (seen++ == aSkip) {
            path = notice.Path;
            return true;
          }
        }
        return false;
      },
      aLimit);
  return path;
}

bool TWatchedPlatform::WaitForNoticeOf(std::uint32_t aEvent, const std::string& aPath,
                                       std::chrono::milliseconds aLimit) {
  return WaitUntil(
      [&] {
        // Searches from the beginning, so a notice already recorded ends the wait at once.
        for (const TNotice& notice : Recorder.Notices())
          if (notice.Event == aEvent && notice.Path == aPath) return true;
        return false;
      },
      aLimit);
}

std::vector<std::string> TWatchedPlatform::Paths() {
  std::vector<std::string> paths;
  std::string path;
  for (int index = 0; Platform->GetInterfacePath(usb::kHidInterfaceClass, index, path); ++index)
    paths.push_back(path);
  return paths;
}

std::vector<std::string> TWatchedPlatform::CorvanePaths() {
  std::vector<std::string> paths = Paths();
  std::erase_if(paths, [](const std::string& p) { return p.find(kCorvaneTag) == std::string::npos; });
  return paths;
}

std::string NodeOf(const std::string& aPath) {
  // Without a '#' find gives npos, and the whole path is returned.
  return aPath.substr(0, aPath.find('#'));
}

TPluggedCorvane PlugCorvane(TWatchedPlatform& aWatch, sim::TKernelFaceKind aKind, const std::string& aName,
                            sim::TSimulatedCorvaneConfig aConfig) {
  TPluggedCorvane plugged;
  // Must precede the next line, which already plugs the device in; a later count could include the
  // arrival waited for.
  const std::size_t arrivals = aWatch.CountOf(usb::kDeviceArrival);
  plugged.Corvane = std::make_unique<sim::TKernelCorvane>(aKind, aName, std::move(aConfig));
  EXPECT_TRUE(plugged.Corvane->Plugged()) << plugged.Corvane->Error();
  if (!plugged.Corvane->Plugged()) return plugged;
  plugged.Path = aWatch.WaitForNotice(usb::kDeviceArrival, arrivals);
  // The wait takes any next arrival, so the tag confirms that it was a Corvane's.
  EXPECT_NE(plugged.Path.find(kCorvaneTag), std::string::npos) << "arrival: '" << plugged.Path << "'";
  return plugged;
}

void UnplugCorvane(TWatchedPlatform& aWatch, TPluggedCorvane& aCorvane) {
  aCorvane.Corvane->Unplug();
  EXPECT_TRUE(aWatch.WaitForNoticeOf(usb::kDeviceRemoveComplete, aCorvane.Path))
      << "no removal notice for " << aCorvane.Path;
}

std::string ReplugCorvane(TWatchedPlatform& aWatch, TPluggedCorvane& aCorvane) {
  const std::size_t arrivals = aWatch.CountOf(usb::kDeviceArrival);
  EXPECT_TRUE(aCorvane.Corvane->Plug()) << aCorvane.Corvane->Error();
  // The old path is replaced even when no arrival came, leaving it empty.
  aCorvane.Path = aWatch.WaitForNotice(usb::kDeviceArrival, arrivals);
  return aCorvane.Path;
}

std::unique_ptr<usb::THidUsb> OpenLink(const std::shared_ptr<usb::IHidPlatform>& aPlatform,
                                       const std::string& aPath) {
  auto link = std::make_unique<usb::THidUsb>(nullptr, aPlatform);
  // The identity and both switches are set before Open, so the link has them from its first
  // moment.
  link->SetVendorID(0x16D0);
  link->SetProductID(0x05C2);
  link->SetSyncDataReceived(false);
  link->SetDropReceivedPackages(false);
  EXPECT_TRUE(link->Open(aPath)) << aPath;
  return link;
}

}  // namespace kerneltest
