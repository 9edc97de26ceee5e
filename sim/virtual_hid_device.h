#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/os/handle.h"

namespace sim {

class TVirtualHidDevice;

// What a virtual HID device is, as the host sees it.
struct TVirtualDeviceInfo {
  std::uint16_t VendorID = 0x16D0;
  std::uint16_t ProductID = 0x05C2;
  std::u16string Manufacturer;
  std::u16string Product;
  std::u16string SerialNumber;
  // Both count the report ID byte.
  std::uint16_t InputReportByteLength = 65;
  std::uint16_t OutputReportByteLength = 65;
  // Stands for the device node a program locks to have the device to itself (see IHidPlatform::Open):
  // a device-level open takes an exclusive advisory lock on this file, created when missing, so that
  // two programs, or two windows of one, on the same simulated device see each other. Empty: no lock.
  std::string LockFile;
};

// The device's behaviour: answers the output reports the host sends.
class IReportHandler {
 public:
  virtual ~IReportHandler() = default;
  // aReport holds one whole output report, byte 0 the report ID. Runs on the device's own thread,
  // one report at a time, in the order the host sent them.
  virtual void OnOutputReport(TVirtualHidDevice& aDevice, const std::uint8_t* aReport, std::size_t aSize) = 0;
};

// Failure knobs; each can be switched at any time.
struct TVirtualDeviceFaults {
  std::atomic<bool> FailOpen{false};                // every open of the path fails
  std::atomic<bool> FailCapabilities{false};        // the report lengths cannot be read
  std::atomic<bool> FailStrings{false};             // the device strings cannot be read
  std::atomic<bool> FailSetNumInputBuffers{false};  // the driver refuses the input-buffer count
  std::atomic<bool> WritesNeverComplete{false};     // output reports are never accepted
  std::atomic<bool> ReadsError{false};              // every read fails at once
  std::atomic<bool> PathUnreadable{false};          // enumeration cannot read this interface's path
};

// One input-report queue per open read channel, as a HID driver keeps one per open handle.
class TInputQueue {
 public:
  TInputQueue();
  ~TInputQueue();
  TInputQueue(const TInputQueue&) = delete;
  TInputQueue& operator=(const TInputQueue&) = delete;

  void Push(const std::uint8_t* aReport, std::size_t aSize, std::size_t aLimit);
  bool Pop(std::vector<std::uint8_t>& aReport);
  bool Empty();
  void WakeAll();
  os::THandle DataEvent() const { return fDataEvent; }
  // False when reports are still queued after aLimit.
  bool WaitUntilEmpty(std::chrono::milliseconds aLimit);

 private:
  std::mutex fMutex;
  std::condition_variable fDrained;
  std::deque<std::vector<std::uint8_t>> fReports;
  os::THandle fDataEvent;
};

// An in-memory HID device: a path, strings, report lengths and a handler that answers reports.
class TVirtualHidDevice {
 public:
  TVirtualHidDevice(std::string aPath, TVirtualDeviceInfo aInfo, std::shared_ptr<IReportHandler> aHandler);
  ~TVirtualHidDevice();
  TVirtualHidDevice(const TVirtualHidDevice&) = delete;
  TVirtualHidDevice& operator=(const TVirtualHidDevice&) = delete;

  const std::string& Path() const { return fPath; }
  const TVirtualDeviceInfo& Info() const { return fInfo; }
  TVirtualDeviceFaults& Faults() { return fFaults; }
  bool Plugged() const { return fPlugged.load(); }

  // Sends one input report (byte 0 the report ID) to every open read channel.
  void SendInputReport(const std::uint8_t* aReport, std::size_t aSize);
  void SendInputReport(const std::vector<std::uint8_t>& aReport) {
    SendInputReport(aReport.data(), aReport.size());
  }

  // Models the time the device takes before it looks at each output report.
  void SetHandlingDelay(std::chrono::microseconds aDelay) { fHandlingDelay.store(aDelay.count()); }

  std::uint32_t OutputReportCount() const { return fOutputReportCount.load(); }
  std::uint32_t InputBufferCount() const { return fInputBufferCount.load(); }
  // Waits until the device has handled every output report it accepted so far.
  void WaitUntilIdle();
  // Waits until every open reader has taken the input reports sent so far, at most aLimit; false
  // when some are still queued then.
  bool WaitUntilInputTaken(std::chrono::milliseconds aLimit);

  // Used by the platform's channels.
  void AcceptOutputReport(const std::uint8_t* aReport, std::size_t aSize);
  std::shared_ptr<TInputQueue> AttachReader();
  void DetachReader(const std::shared_ptr<TInputQueue>& aQueue);
  void SetInputBufferCount(std::uint32_t aCount) { fInputBufferCount.store(aCount); }
  void MarkUnplugged();

 private:
  void RunDeviceThread();

  const std::string fPath;
  const TVirtualDeviceInfo fInfo;
  std::shared_ptr<IReportHandler> fHandler;
  TVirtualDeviceFaults fFaults;
  std::atomic<bool> fPlugged{true};
  std::atomic<std::uint32_t> fInputBufferCount{32};
  std::atomic<std::uint32_t> fOutputReportCount{0};
  std::atomic<long long> fHandlingDelay{0};

  std::mutex fReadersMutex;
  std::vector<std::shared_ptr<TInputQueue>> fReaders;

  std::mutex fOutputMutex;
  std::condition_variable fOutputChanged;
  std::deque<std::vector<std::uint8_t>> fOutputQueue;
  bool fHandling = false;
  bool fStopping = false;
  std::thread fDeviceThread;
};

}  // namespace sim
