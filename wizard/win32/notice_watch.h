#pragma once

#include <thread>

#include "link/hid_platform.h"
#include "wizard/win32/win32_api.h"

namespace wizard::win32 {

// Waits on the platform's notice event on a thread of its own and wakes the window with a message
// each time it is set: device notices then reach the link on the window's thread, also while a
// message box runs its own loop.
class TNoticeWatch {
 public:
  TNoticeWatch(os::THandle aNoticeEvent, HWND aWindow, UINT aMessage);
  ~TNoticeWatch();
  TNoticeWatch(const TNoticeWatch&) = delete;
  TNoticeWatch& operator=(const TNoticeWatch&) = delete;

 private:
  HANDLE fStop = nullptr;
  std::thread fThread;
};

}  // namespace wizard::win32
