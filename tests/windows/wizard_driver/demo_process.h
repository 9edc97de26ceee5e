#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

// The window's program, started by the driver. A process still running when this ends is ended
// with it, so that a failed scenario leaves nothing behind to confuse the next one.
class TDemoProcess {
 public:
  TDemoProcess(const std::wstring& aProgram, const std::vector<std::wstring>& aArguments);
  ~TDemoProcess();
  TDemoProcess(const TDemoProcess&) = delete;
  TDemoProcess& operator=(const TDemoProcess&) = delete;

  DWORD Id() const { return fInfo.dwProcessId; }
  bool Running() const;
  // The process's visible top-level window of class aClass, once it is there.
  HWND AwaitWindow(const wchar_t* aClass, std::chrono::seconds aLimit) const;
  // The process's exit code, once it has ended.
  DWORD AwaitExit(std::chrono::seconds aLimit) const;
  // Words for a failure message: still running, or ended with its exit code.
  std::wstring Describe() const;

 private:
  PROCESS_INFORMATION fInfo{};
  // Ends the window's process with the driver's, should the driver itself be cut off.
  HANDLE fJob = nullptr;
};

// A top-level window of process aProcess with class aClass that aOwner owns (any owner when null), or
// null.
HWND FindProcessWindow(DWORD aProcess, const wchar_t* aClass, HWND aOwner);
