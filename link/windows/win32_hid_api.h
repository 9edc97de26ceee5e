#pragma once

#include <cstdint>
#include <string>

#include "link/guid.h"
#include "link/hid_platform.h"
#include "link/os/windows/windows_api.h"

namespace usb {

// The calls of SetupAPI, HID.dll and the file API that the Windows adapter makes, in their own
// shape. The adapter's logic goes through this so that tests can stand in for what no test machine
// produces: a Corvane, its removal, a device that fails in the middle of a transfer.
class IWin32HidApi {
 public:
  virtual ~IWin32HidApi() = default;

  // HidD_GetHidGuid.
  virtual TGuid HidGuid() = 0;

  // The device path of the present interface of aClass at member index aIndex (SetupDi...).
  virtual bool InterfacePath(const TGuid& aClass, int aIndex, std::wstring& aPath) = 0;

  // CreateFileW of an existing device, shared for reading and writing; INVALID_HANDLE_VALUE on failure.
  virtual HANDLE OpenDevice(const std::wstring& aPath, DWORD aAccess, DWORD aFlags) = 0;
  virtual void CloseDevice(HANDLE aDevice) = 0;

  // HidD_GetAttributes.
  virtual bool GetAttributes(HANDLE aDevice, std::uint16_t& aVendorID, std::uint16_t& aProductID) = 0;
  // HidD_GetPreparsedData, HidP_GetCaps and HidD_FreePreparsedData.
  virtual bool GetCaps(HANDLE aDevice, THidCapabilities& aCapabilities) = 0;
  virtual bool SetNumInputBuffers(HANDLE aDevice, ULONG aCount) = 0;
  // HidD_GetManufacturerString and its two siblings; aBytes is the buffer's size in bytes.
  virtual bool GetString(HANDLE aDevice, THidString aWhich, void* aBuffer, ULONG aBytes) = 0;

  // Overlapped ReadFile, WriteFile, GetOverlappedResult and CancelIoEx. False means what it means
  // for those calls: LastError() tells why (ERROR_IO_PENDING for a transfer still running).
  virtual bool StartRead(HANDLE aDevice, void* aBuffer, DWORD aSize, OVERLAPPED* aOverlapped) = 0;
  virtual bool StartWrite(HANDLE aDevice, const void* aData, DWORD aSize, OVERLAPPED* aOverlapped) = 0;
  virtual bool OverlappedResult(HANDLE aDevice, OVERLAPPED* aOverlapped, DWORD& aTransferred, bool aWait) = 0;
  virtual bool CancelTransfer(HANDLE aDevice, OVERLAPPED* aOverlapped) = 0;
  // The calling thread's last error of the calls above.
  virtual DWORD LastError() = 0;
};

// The system itself.
class TSystemWin32HidApi final : public IWin32HidApi {
 public:
  TGuid HidGuid() override;
  bool InterfacePath(const TGuid& aClass, int aIndex, std::wstring& aPath) override;
  HANDLE OpenDevice(const std::wstring& aPath, DWORD aAccess, DWORD aFlags) override;
  void CloseDevice(HANDLE aDevice) override;
  bool GetAttributes(HANDLE aDevice, std::uint16_t& aVendorID, std::uint16_t& aProductID) override;
  bool GetCaps(HANDLE aDevice, THidCapabilities& aCapabilities) override;
  bool SetNumInputBuffers(HANDLE aDevice, ULONG aCount) override;
  bool GetString(HANDLE aDevice, THidString aWhich, void* aBuffer, ULONG aBytes) override;
  bool StartRead(HANDLE aDevice, void* aBuffer, DWORD aSize, OVERLAPPED* aOverlapped) override;
  bool StartWrite(HANDLE aDevice, const void* aData, DWORD aSize, OVERLAPPED* aOverlapped) override;
  bool OverlappedResult(HANDLE aDevice, OVERLAPPED* aOverlapped, DWORD& aTransferred, bool aWait) override;
  bool CancelTransfer(HANDLE aDevice, OVERLAPPED* aOverlapped) override;
  DWORD LastError() override;
};

}  // namespace usb
