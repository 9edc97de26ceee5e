/*
 * Carries device-change messages from a window's thread to whichever thread takes the queue. The
 * constructor starts the thread and waits until the window exists or has failed; Run then pumps
 * messages, and WindowProc passes device changes to Queue, which decodes, stores and signals.
 * TakeNotices empties the queue under the same mutex. The destructor closes the window, which ends
 * the loop and lets the thread be joined.
 */
#include "link/windows/device_notice_window.h"

#include "link/os/event.h"
#include "link/windows/device_broadcast.h"
#include "link/windows/device_notice_record.h"
#include "link/windows/wide_text.h"

namespace usb {
namespace {

constexpr wchar_t kWindowClass[] = L"TavikDeviceNoticeWindow";

// Notices come in bursts (one per interface of a device); more than this unread means nobody
// serves the queue, and the oldest are dropped rather than growing without end.
constexpr std::size_t kMaxQueuedNotices = 256;

bool RegisterWindowClass() {
  // Registration is tried once per process and its result kept, so several windows share the
  // class.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

TDeviceNoticeWindow::TDeviceNoticeWindow() : fNoticeEvent(os::CreateEvent()) {
  // Run signals this once fWindow has its final value, which is why other members read fWindow
  // without a lock.
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return;
  fThread = std::thread([this, ready] { Run(ready); });
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
}

TDeviceNoticeWindow::~TDeviceNoticeWindow() {
  // WM_CLOSE is posted because a window can only be destroyed by its own thread. Default handling
  // destroys it, WM_DESTROY posts the quit message, and GetMessageW returns 0.
  if (fWindow) ::PostMessageW(fWindow, WM_CLOSE, 0, 0);
  if (fThread.joinable()) fThread.join();
  // Closed only after the join, since Queue signals this event from the window's thread.
  os::CloseHandle(fNoticeEvent);
}

void TDeviceNoticeWindow::Run(HANDLE aReady) {
  if (RegisterWindowClass()) {
    fWindow = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  }
  // The object pointer is stored before the procedure is swapped, so WindowProc finds it from its
  // first message on.
  if (fWindow) {
    ::SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(fWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TDeviceNoticeWindow::WindowProc));
  }
  const bool running = fWindow != nullptr;
  ::SetEvent(aReady);
  if (!running) return;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK TDeviceNoticeWindow::WindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam,
                                                 LPARAM aLParam) {
  auto* self = reinterpret_cast<TDeviceNoticeWindow*>(::GetWindowLongPtrW(aWindow, GWLP_USERDATA));
  switch (aMessage) {
    case WM_DEVICECHANGE:
      if (self) self->Queue(static_cast<std::uint32_t>(aWParam), reinterpret_cast<const void*>(aLParam));
      return TRUE;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
  }
}

void TDeviceNoticeWindow::Queue(std::uint32_t aEvent, const void* aRecord) {
  // Decoded at once, while the message is being handled, so that the queue holds copies and no
  // pointer into the system's record.
  auto notice = DecodeDeviceNotice(aEvent, aRecord);
  if (!notice) return;
  {
    std::lock_guard lock(fMutex);
    if (fNotices.size() >= kMaxQueuedNotices) fNotices.erase(fNotices.begin());
    fNotices.emplace_back(aEvent, std::move(*notice));
  }
  os::SetEvent(fNoticeEvent);
}

std::vector<std::pair<std::uint32_t, TDeviceNotice>> TDeviceNoticeWindow::TakeNotices() {
  std::lock_guard lock(fMutex);
  // Leaves an empty queue behind; the caller gets the notices oldest first, or an empty vector.
  return std::exchange(fNotices, {});
}

HDEVNOTIFY TDeviceNoticeWindow::Register(const TGuid& aClass) {
  if (!fWindow) return nullptr;
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = ToSystemGuid(aClass);
  return ::RegisterDeviceNotificationW(fWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void TDeviceNoticeWindow::Unregister(HDEVNOTIFY aRegistration) {
  if (aRegistration) ::UnregisterDeviceNotification(aRegistration);
}

}  // namespace usb
