#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "link/hid_platform.h"
#include "link/os/handle.h"
#include "link/os/windows/windows_api.h"

namespace usb {

// A message-only window on a thread of its own that receives device-change messages. Each arrival
// or removal of a device interface is queued and NoticeEvent() is signalled; the owner's loop waits
// for that event and takes the queue on its own thread, as it does with the notice descriptor on
// Linux.
class TDeviceNoticeWindow {
 public:
  TDeviceNoticeWindow();
  ~TDeviceNoticeWindow();
  TDeviceNoticeWindow(const TDeviceNoticeWindow&) = delete;
  TDeviceNoticeWindow& operator=(const TDeviceNoticeWindow&) = delete;

  // Null when the window could not be made.
  HWND Window() const { return fWindow; }

  // Registers the window for arrival and removal notices of interfaces of aClass
  // (RegisterDeviceNotificationW). Null when refused.
  HDEVNOTIFY Register(const TGuid& aClass);
  static void Unregister(HDEVNOTIFY aRegistration);

  os::THandle NoticeEvent() const { return fNoticeEvent; }
  std::vector<std::pair<std::uint32_t, TDeviceNotice>> TakeNotices();

 private:
  static LRESULT CALLBACK WindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam);
  void Run(HANDLE aReady);
  void Queue(std::uint32_t aEvent, const void* aRecord);

  os::THandle fNoticeEvent;
  HWND fWindow = nullptr;
  std::thread fThread;
  std::mutex fMutex;
  std::vector<std::pair<std::uint32_t, TDeviceNotice>> fNotices;
};

}  // namespace usb
