#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/windows/win32_hid_api.h"
#include "sim/virtual_hid_platform.h"

namespace wintest {

// The system's HID calls played by the virtual HID platform, so that the Windows adapter's logic
// meets what no test machine has: a Corvane, and a Corvane that goes away in the middle of a
// transfer. Device paths are the virtual platform's, in the system's wide form. Transfers are
// overlapped as on Windows: StartRead/StartWrite hand the transfer to the file's own worker and
// report ERROR_IO_PENDING; the worker completes the OVERLAPPED record and signals its event.
class TSimulatedWin32HidApi final : public usb::IWin32HidApi {
 public:
  explicit TSimulatedWin32HidApi(std::shared_ptr<sim::TVirtualHidPlatform> aPlatform);
  ~TSimulatedWin32HidApi() override;

  // aPath's device goes away after aReadsBefore more reads on its files have completed: the read
  // after them, pending at that moment, ends with ERROR_DEVICE_NOT_CONNECTED, and so does every
  // transfer and open of the path after it, as on a handle of an unplugged device.
  void DisconnectAfterReads(const std::string& aPath, int aReadsBefore);
  // Completed reads of all files so far.
  int CompletedReads() const { return fCompletedReads.load(); }
  // Reads that ended with ERROR_DEVICE_NOT_CONNECTED so far.
  int DisconnectedReads() const { return fDisconnectedReads.load(); }
  // Files not closed yet.
  std::size_t OpenFiles() const;

  usb::TGuid HidGuid() override { return usb::kHidInterfaceClass; }
  bool InterfacePath(const usb::TGuid& aClass, int aIndex, std::wstring& aPath) override;
  HANDLE OpenDevice(const std::wstring& aPath, DWORD aAccess, DWORD aFlags) override;
  void CloseDevice(HANDLE aDevice) override;
  bool GetAttributes(HANDLE aDevice, std::uint16_t& aVendorID, std::uint16_t& aProductID) override;
  bool GetCaps(HANDLE aDevice, usb::THidCapabilities& aCapabilities) override;
  bool SetNumInputBuffers(HANDLE aDevice, ULONG aCount) override;
  bool GetString(HANDLE aDevice, usb::THidString aWhich, void* aBuffer, ULONG aBytes) override;
  bool StartRead(HANDLE aDevice, void* aBuffer, DWORD aSize, OVERLAPPED* aOverlapped) override;
  bool StartWrite(HANDLE aDevice, const void* aData, DWORD aSize, OVERLAPPED* aOverlapped) override;
  bool OverlappedResult(HANDLE aDevice, OVERLAPPED* aOverlapped, DWORD& aTransferred, bool aWait) override;
  bool CancelTransfer(HANDLE aDevice, OVERLAPPED* aOverlapped) override;
  DWORD LastError() override;

 private:
  struct TFile;

  std::shared_ptr<TFile> Find(HANDLE aHandle) const;
  bool Start(HANDLE aDevice, bool aWrite, std::uint8_t* aBuffer, DWORD aSize, OVERLAPPED* aOverlapped);
  void RunTransfers(const std::shared_ptr<TFile>& aFile);
  bool Disconnected(const std::string& aPath);

  std::shared_ptr<sim::TVirtualHidPlatform> fPlatform;
  mutable std::mutex fMutex;
  std::map<std::intptr_t, std::shared_ptr<TFile>> fFiles;
  std::intptr_t fNextHandle = 0x1000;
  struct TDisconnect {
    int ReadsBefore = 0;
    bool Gone = false;
  };
  std::map<std::string, TDisconnect> fDisconnects;
  std::atomic<int> fCompletedReads{0};
  std::atomic<int> fDisconnectedReads{0};
};

}  // namespace wintest
