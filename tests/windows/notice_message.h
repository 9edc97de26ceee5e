#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "link/hid_platform.h"
#include "link/os/event.h"
#include "link/windows/device_broadcast.h"
#include "link/windows/wide_text.h"

namespace wintest {

// A device-interface notice record as the system hands it to a window: the 28-byte fixed part and
// the UTF-16 name with its closing NUL. Held in DWORDs so that it is aligned like the system's.
inline std::vector<DWORD> InterfaceRecord(const usb::TGuid& aClass, const std::string& aName) {
  const std::wstring name = usb::ToWide(aName);
  const std::size_t bytes =
      offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<DWORD> storage((bytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
  record->dbcc_size = static_cast<DWORD>(bytes);
  record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  record->dbcc_classguid = usb::ToSystemGuid(aClass);
  std::memcpy(record->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  return storage;
}

// Sends a device-change message to the notice window as the system would.
inline void SendDeviceChange(HWND aWindow, std::uint32_t aEvent, const usb::TGuid& aClass,
                             const std::string& aName) {
  std::vector<DWORD> record = InterfaceRecord(aClass, aName);
  ::SendMessageW(aWindow, WM_DEVICECHANGE, aEvent, reinterpret_cast<LPARAM>(record.data()));
}

// Waits for the platform's notice handle and delivers what waits, as the owner's loop does.
inline bool PumpNotices(usb::IDeviceInterfaceSource& aSource, std::uint32_t aLimitMs = 5000) {
  if (os::WaitForEvent(aSource.NoticeHandle(), aLimitMs) != os::TWaitResult::wrFirst) return false;
  aSource.ProcessNotices();
  return true;
}

}  // namespace wintest
