#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/linux/sys_calls.h"

namespace usb::testing {

// Device nodes that are socket pairs: opening a node gives one end of a fresh SOCK_SEQPACKET pair
// (each send is one report, as on a hidraw node), and the test holds the other end as the device.
// The hidraw ioctls are answered from the node's description.
class TFakeHidrawNodes final : public ISysCalls {
 public:
  struct TNode {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::vector<std::uint8_t> ReportDescriptor;
    bool FailInfoIoctl = false;
    bool FailDescriptorIoctl = false;
    // The kernel's name of the node's HID device; empty: unreadable.
    std::string HidDevice;
  };

  ~TFakeHidrawNodes() override;

  void AddNode(const std::string& aDevNode, const TNode& aNode);

  int Open(const char* aPath, int aFlags) override;
  int Close(int aDescriptor) override;
  ssize_t Read(int aDescriptor, void* aBuffer, std::size_t aSize) override;
  ssize_t Write(int aDescriptor, const void* aData, std::size_t aSize) override;
  int Ioctl(int aDescriptor, unsigned long aRequest, void* aArgument) override;
  std::optional<std::string> HidDeviceOfNode(const std::string& aHidrawName) override;

  // The device's end of the pair opened as aDescriptor.
  int DeviceEnd(int aDescriptor);
  // Closes the device's end: the node reports a hang-up, as when the device is unplugged.
  void Unplug(int aDescriptor);
  // Makes every later read of aDescriptor fail with aErrno.
  void FailReadsWith(int aDescriptor, int aErrno);

  struct TOpened {
    int Descriptor;
    int Flags;
  };
  // Every successful open so far, oldest first.
  std::vector<TOpened> Opened();

  int OpenCount() const { return fOpenCount.load(); }
  int ReadCount() const { return fReadCount.load(); }
  int LastFlags() const { return fLastFlags.load(); }
  int LastDescriptor() const { return fLastDescriptor.load(); }
  bool IsClosed(int aDescriptor);
  // Waits until aDescriptor has been closed through this call set.
  bool WaitClosed(int aDescriptor, std::chrono::milliseconds aTimeout);
  // Descriptors opened and not yet closed.
  std::size_t OpenDescriptors();

 private:
  std::mutex fMutex;
  std::condition_variable fClosedChanged;
  std::map<std::string, TNode> fNodes;
  std::map<int, std::string> fNodeOf;  // open descriptor -> node
  std::map<int, int> fDeviceEnd;       // open descriptor -> device end
  std::map<int, int> fReadErrors;
  std::set<int> fClosed;
  std::vector<TOpened> fOpened;
  std::atomic<int> fOpenCount{0};
  std::atomic<int> fReadCount{0};
  std::atomic<int> fLastFlags{0};
  std::atomic<int> fLastDescriptor{-1};
};

// Sends one report from the device's end.
void SendReport(int aDeviceEnd, const std::vector<std::uint8_t>& aReport);
// Receives one report at the device's end, waiting at most aTimeout; empty when none came.
std::vector<std::uint8_t> ReceiveReport(int aDeviceEnd, std::chrono::milliseconds aTimeout);
// Sends reports from aDescriptor's side without blocking until the pair has no more room.
void FillUntilFull(int aDescriptor, std::size_t aReportSize);
// Receives and drops everything waiting at the device's end.
void Drain(int aDeviceEnd);

}  // namespace usb::testing
