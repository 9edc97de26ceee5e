/*
 * Hands HID and device-file requests to SetupAPI, HID.dll and the Win32 file API, and turns their
 * results into bools, integers and the link's own types. Nothing is kept between calls: the handle
 * from OpenDevice is passed back in by the caller and ends in CloseDevice. A transfer has two
 * halves, a start that may return false while it is still running, and OverlappedResult, which
 * gives the byte count. LastError must be read right after the failing call, before another system
 * call on the same thread replaces the value.
 */
#include "link/windows/win32_hid_api.h"

#include <setupapi.h>

#include <vector>

#include "link/windows/hid_dll.h"
#include "link/windows/wide_text.h"

namespace usb {

TGuid TSystemWin32HidApi::HidGuid() {
  GUID guid{};
  ::HidD_GetHidGuid(&guid);
  return FromSystemGuid(guid);
}

bool TSystemWin32HidApi::InterfacePath(const TGuid& aClass, int aIndex, std::wstring& aPath) {
  if (aIndex < 0) return false;
  const GUID guid = ToSystemGuid(aClass);
  // DIGCF_PRESENT leaves out unplugged devices, so aIndex counts what is there at this moment; the
  // same index may name another device after a plug or unplug.
  const HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, static_cast<DWORD>(aIndex), &data)) {
    // The first detail call has no buffer and is expected to fail; it is made for the size it
    // leaves in required.
    DWORD required = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
    // Also ensures that the cbSize written below fits into the buffer.
    if (required >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
      // Held in DWORDs so that the record is aligned as the system expects.
      std::vector<DWORD> buffer((required + sizeof(DWORD) - 1) / sizeof(DWORD));
      // The size was rounded up to whole DWORDs: 101 bytes give (101 + 3) / 4 = 26 of them, 104
      // bytes.
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
      // The size of the fixed record, not of the buffer; SetupAPI rejects other values.
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
      if (::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr)) {
        // DevicePath starts at byte 4, so 104 bytes leave (104 - 4) / 2 = 50 characters. The scan
        // stops there even without a terminator.
        const std::size_t capacity =
            (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
        std::size_t length = 0;
        while (length < capacity && detail->DevicePath[length] != 0)
          ++length;
        aPath.assign(detail->DevicePath, length);
        found = true;
      }
    }
  }
  ::SetupDiDestroyDeviceInfoList(set);
  return found;
}

HANDLE TSystemWin32HidApi::OpenDevice(const std::wstring& aPath, DWORD aAccess, DWORD aFlags) {
  return ::CreateFileW(aPath.c_str(), aAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       aFlags, nullptr);
}

void TSystemWin32HidApi::CloseDevice(HANDLE aDevice) {
  // A failed OpenDevice gives INVALID_HANDLE_VALUE, so its result may be passed here unchecked.
  if (aDevice != INVALID_HANDLE_VALUE) ::CloseHandle(aDevice);
}

bool TSystemWin32HidApi::GetAttributes(HANDLE aDevice, std::uint16_t& aVendorID, std::uint16_t& aProductID) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!::HidD_GetAttributes(aDevice, &attributes)) return false;
  aVendorID = attributes.VendorID;
  aProductID = attributes.ProductID;
  return true;
}

bool TSystemWin32HidApi::GetCaps(HANDLE aDevice, THidCapabilities& aCapabilities) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!::HidD_GetPreparsedData(aDevice, &preparsed)) return false;
  HIDP_CAPS caps{};
  // The status is kept and judged after the free, so the preparsed data is released on failure
  // too.
  const NTSTATUS status = ::HidP_GetCaps(preparsed, &caps);
  ::HidD_FreePreparsedData(preparsed);
  if (status != HIDP_STATUS_SUCCESS) return false;
  aCapabilities.InputReportByteLength = caps.InputReportByteLength;
  aCapabilities.OutputReportByteLength = caps.OutputReportByteLength;
  aCapabilities.FeatureReportByteLength = caps.FeatureReportByteLength;
  return true;
}

bool TSystemWin32HidApi::SetNumInputBuffers(HANDLE aDevice, ULONG aCount) {
  return ::HidD_SetNumInputBuffers(aDevice, aCount) != FALSE;
}

bool TSystemWin32HidApi::GetString(HANDLE aDevice, THidString aWhich, void* aBuffer, ULONG aBytes) {
  switch (aWhich) {
    case THidString::hsManufacturer:
      return ::HidD_GetManufacturerString(aDevice, aBuffer, aBytes) != FALSE;
    case THidString::hsProduct:
      return ::HidD_GetProductString(aDevice, aBuffer, aBytes) != FALSE;
    case THidString::hsSerialNumber:
      return ::HidD_GetSerialNumberString(aDevice, aBuffer, aBytes) != FALSE;
  }
  return false;
}

bool TSystemWin32HidApi::StartRead(HANDLE aDevice, void* aBuffer, DWORD aSize, OVERLAPPED* aOverlapped) {
  // No byte count is asked for here; OverlappedResult gives it. The buffer and the OVERLAPPED
  // record must stay in place until the transfer has ended.
  return ::ReadFile(aDevice, aBuffer, aSize, nullptr, aOverlapped) != FALSE;
}

bool TSystemWin32HidApi::StartWrite(HANDLE aDevice, const void* aData, DWORD aSize, OVERLAPPED* aOverlapped) {
  return ::WriteFile(aDevice, aData, aSize, nullptr, aOverlapped) != FALSE;
}

bool TSystemWin32HidApi::OverlappedResult(HANDLE aDevice, OVERLAPPED* aOverlapped, DWORD& aTransferred,
                                          bool aWait) {
  return ::GetOverlappedResult(aDevice, aOverlapped, &aTransferred, aWait ? TRUE : FALSE) != FALSE;
}

bool TSystemWin32HidApi::CancelTransfer(HANDLE aDevice, OVERLAPPED* aOverlapped) {
  // True means that the cancel was requested, not that the transfer is over; its end still has to
  // be awaited.
  return ::CancelIoEx(aDevice, aOverlapped) != FALSE;
}

DWORD TSystemWin32HidApi::LastError() {
  return ::GetLastError();
}

}  // namespace usb
