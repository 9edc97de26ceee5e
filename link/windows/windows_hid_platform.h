#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_platform.h"
#include "link/windows/device_notice_window.h"
#include "link/windows/win32_hid_api.h"

namespace usb {

// The HID platform on Windows: interfaces of the HID class found through SetupAPI, opened with
// CreateFileW, read and written overlapped, described through HID.dll, and watched through a
// message-only window. Device paths are the system's, e.g. "\\?\hid#vid_16d0&pid_05c2#7&1a2b&0&0000#{...}".
class TWindowsHidPlatform final : public IHidPlatform {
 public:
  TWindowsHidPlatform();
  // aApi stands for the system's calls (tests put a simulated device stack in their place).
  explicit TWindowsHidPlatform(std::shared_ptr<IWin32HidApi> aApi);
  ~TWindowsHidPlatform() override;
  TWindowsHidPlatform(const TWindowsHidPlatform&) = delete;
  TWindowsHidPlatform& operator=(const TWindowsHidPlatform&) = delete;

  TGuid HidClassGuid() const override { return fHidClass; }

  // Asks SetupAPI afresh on every call.
  bool GetInterfacePath(const TGuid& aClass, int aIndex, std::string& aPath) override;

  // The device-level channel is opened for reading and writing, synchronous; the read and write
  // channels for their one direction, overlapped. Opening the device-level channel also checks,
  // through HidD_GetAttributes, that the device behind a path naming "#vid_xxxx&pid_xxxx#" has those
  // IDs. Null when any of this fails.
  // The device-level channel also takes the exclusive lock on the device's lock file
  // (DeviceLockFile) for as long as it is open, and fails while another opening holds it.
  std::unique_ptr<IHidChannel> Open(const std::string& aPath, TChannelKind aKind) override;
  bool InUseElsewhere(const std::string& aPath) override;

  bool RegisterNotices(const TGuid& aClass, IDeviceNoticeSink* aSink) override;
  void UnregisterNotices(IDeviceNoticeSink* aSink) override;
  // An auto-reset event; none when the notice window could not be made.
  os::THandle NoticeHandle() const override;
  void ProcessNotices() override;

  // The window that receives the device-change messages; null when it could not be made.
  HWND NoticeWindow() const { return fNoticeWindow ? fNoticeWindow->Window() : nullptr; }

 private:
  struct TRegistration {
    IDeviceNoticeSink* Sink;
    TGuid Class;
    HDEVNOTIFY Handle;
  };

  std::shared_ptr<IWin32HidApi> fApi;
  TGuid fHidClass;
  std::unique_ptr<TDeviceNoticeWindow> fNoticeWindow;
  std::mutex fRegistrationsMutex;
  std::vector<TRegistration> fRegistrations;
};

// The vendor and product ID a device path names in the form "#vid_xxxx&pid_xxxx#" (either case);
// false when it names none.
bool ParsePathIds(const std::string& aPath, std::uint16_t& aVendorID, std::uint16_t& aProductID);

}  // namespace usb
