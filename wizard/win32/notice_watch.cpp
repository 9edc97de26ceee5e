/*
 * Turns signals of an event into posted window messages on a worker thread, which a second event
 * stops before the destructor joins it.
 */
#include "wizard/win32/notice_watch.h"

namespace wizard::win32 {

TNoticeWatch::TNoticeWatch(os::THandle aNoticeEvent, HWND aWindow, UINT aMessage) {
  fStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!fStop || aNoticeEvent == os::kNoneHandle) return;
  const auto notice = reinterpret_cast<HANDLE>(aNoticeEvent);
  fThread = std::thread([this, notice, aWindow, aMessage] {
    // Stop comes first because the lowest signalled index is reported when both are set.
    const HANDLE events[2] = {fStop, notice};
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
      PostMessageW(aWindow, aMessage, 0, 0);
  });
}

TNoticeWatch::~TNoticeWatch() {
  if (fStop) SetEvent(fStop);
  if (fThread.joinable()) fThread.join();
  if (fStop) CloseHandle(fStop);
}

}  // namespace wizard::win32
