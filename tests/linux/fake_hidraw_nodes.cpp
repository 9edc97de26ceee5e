/*
 * Answers the calls of a hidraw channel from local sockets and stored descriptions, so that a test
 * can play the device. AddNode must come before Open, which looks the path up and files the
 * device's end under the descriptor it returns. The test fetches that end with DeviceEnd and
 * passes it to the free functions that send, receive or drain reports. One mutex guards the maps
 * but is not held during the actual read or send, so a blocked reader does not hold up Close or
 * Unplug.
 */
#include "fake_hidraw_nodes.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace usb::testing {

TFakeHidrawNodes::~TFakeHidrawNodes() {
  for (const auto& [descriptor, deviceEnd] : fDeviceEnd) {
    // Only the device ends are closed here; the opened ends are left to whoever called Open. A
    // value of -1 marks an end that Unplug has closed already.
    if (deviceEnd >= 0) ::close(deviceEnd);
  }
}

void TFakeHidrawNodes::AddNode(const std::string& aDevNode, const TNode& aNode) {
  std::lock_guard lock(fMutex);
  fNodes[aDevNode] = aNode;
}

int TFakeHidrawNodes::Open(const char* aPath, int aFlags) {
  std::lock_guard lock(fMutex);
  fLastFlags = aFlags;
  if (fNodes.count(aPath) == 0) {
    errno = ENOENT;
    return -1;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0) return -1;
  if (aFlags & O_NONBLOCK) ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  fNodeOf[ends[0]] = aPath;
  fDeviceEnd[ends[0]] = ends[1];
  // The system reuses descriptor numbers. Without this, a number closed earlier would still count
  // as closed after being opened again.
  fClosed.erase(ends[0]);
  ++fOpenCount;
  fLastDescriptor = ends[0];
  fOpened.push_back({ends[0], aFlags});
  return ends[0];
}

// The records change before the real close: once the number is free, a concurrent Open could
// receive it, and its new entry would then be erased here. The device's end stays open, so the
// test can still collect what was written.
int TFakeHidrawNodes::Close(int aDescriptor) {
  {
    std::lock_guard lock(fMutex);
    fNodeOf.erase(aDescriptor);
    fClosed.insert(aDescriptor);
  }
  fClosedChanged.notify_all();
  return ::close(aDescriptor);
}

ssize_t TFakeHidrawNodes::Read(int aDescriptor, void* aBuffer, std::size_t aSize) {
  ++fReadCount;
  {
    std::lock_guard lock(fMutex);
    const auto failure = fReadErrors.find(aDescriptor);
    // A planted error is looked up only on entry, so a read already waiting in the socket is not
    // interrupted by it.
    if (failure != fReadErrors.end()) {
      errno = failure->second;
      return -1;
    }
  }
  return ::read(aDescriptor, aBuffer, aSize);
}

ssize_t TFakeHidrawNodes::Write(int aDescriptor, const void* aData, std::size_t aSize) {
  // No SIGPIPE when the device's end is gone; the error comes back as EPIPE.
  return ::send(aDescriptor, aData, aSize, MSG_NOSIGNAL);
}

int TFakeHidrawNodes::Ioctl(int aDescriptor, unsigned long aRequest, void* aArgument) {
  std::lock_guard lock(fMutex);
  const auto nodeName = fNodeOf.find(aDescriptor);
  if (nodeName == fNodeOf.end()) {
    errno = EBADF;
    return -1;
  }
  const TNode& node = fNodes[nodeName->second];
  if (aRequest == HIDIOCGRAWINFO) {
    if (node.FailInfoIoctl) {
      errno = EIO;
      return -1;
    }
    auto* info = static_cast<hidraw_devinfo*>(aArgument);
    info->bustype = 3;
    // The kernel's structure holds signed 16-bit identifiers, so 0xABCD comes back as -21555 and
    // the caller has to cast it to unsigned.
    info->vendor = static_cast<__s16>(node.VendorId);
    info->product = static_cast<__s16>(node.ProductId);
    return 0;
  }
  if (aRequest == HIDIOCGRDESCSIZE) {
    *static_cast<int*>(aArgument) = static_cast<int>(node.ReportDescriptor.size());
    return 0;
  }
  if (aRequest == HIDIOCGRDESC) {
    auto* descriptor = static_cast<hidraw_report_descriptor*>(aArgument);
    if (node.FailDescriptorIoctl || descriptor->size > HID_MAX_DESCRIPTOR_SIZE) {
      errno = EINVAL;
      return -1;
    }
    // Copies no more than the caller asked for or the node has: a size of 10 on a 25-byte
    // descriptor gives the first 10 bytes.
    const std::size_t count = std::min<std::size_t>(descriptor->size, node.ReportDescriptor.size());
    std::memcpy(descriptor->value, node.ReportDescriptor.data(), count);
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

int TFakeHidrawNodes::DeviceEnd(int aDescriptor) {
  std::lock_guard lock(fMutex);
  const auto found = fDeviceEnd.find(aDescriptor);
  return found == fDeviceEnd.end() ? -1 : found->second;
}

void TFakeHidrawNodes::Unplug(int aDescriptor) {
  std::lock_guard lock(fMutex);
  int& deviceEnd = fDeviceEnd[aDescriptor];
  if (deviceEnd >= 0) ::close(deviceEnd);
  // The entry stays with -1, so a second Unplug or the destructor does not close a number that may
  // by then belong to something else.
  deviceEnd = -1;
}

void TFakeHidrawNodes::FailReadsWith(int aDescriptor, int aErrno) {
  std::lock_guard lock(fMutex);
  fReadErrors[aDescriptor] = aErrno;
}

std::vector<TFakeHidrawNodes::TOpened> TFakeHidrawNodes::Opened() {
  std::lock_guard lock(fMutex);
  return fOpened;
}

bool TFakeHidrawNodes::IsClosed(int aDescriptor) {
  std::lock_guard lock(fMutex);
  return fClosed.count(aDescriptor) != 0;
}

bool TFakeHidrawNodes::WaitClosed(int aDescriptor, std::chrono::milliseconds aTimeout) {
  std::unique_lock lock(fMutex);
  return fClosedChanged.wait_for(lock, aTimeout, [&] { return fClosed.count(aDescriptor) != 0; });
}

std::size_t TFakeHidrawNodes::OpenDescriptors() {
  std::lock_guard lock(fMutex);
  // Close removes a descriptor's entry from this map, so its size is the number still open.
  return fNodeOf.size();
}

void SendReport(int aDeviceEnd, const std::vector<std::uint8_t>& aReport) {
  ::send(aDeviceEnd, aReport.data(), aReport.size(), MSG_NOSIGNAL);
}

std::vector<std::uint8_t> ReceiveReport(int aDeviceEnd, std::chrono::milliseconds aTimeout) {
  pollfd waiting{aDeviceEnd, POLLIN, 0};
  // A timeout and a failed poll both give an empty report.
  if (::poll(&waiting, 1, static_cast<int>(aTimeout.count())) <= 0) return {};
  std::vector<std::uint8_t> report(70000);
  const ssize_t received = ::recv(aDeviceEnd, report.data(), report.size(), MSG_DONTWAIT);
  report.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
  return report;
}

void FillUntilFull(int aDescriptor, std::size_t aReportSize) {
  const std::vector<std::uint8_t> filler(aReportSize, 0xEE);
  // Ends when a send fails, normally because the socket has no more room.
  while (::send(aDescriptor, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
}

void Drain(int aDeviceEnd) {
  std::vector<std::uint8_t> sink(70000);
  while (::recv(aDeviceEnd, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
  }
}

}  // namespace usb::testing

namespace usb::testing {

std::optional<std::string> TFakeHidrawNodes::HidDeviceOfNode(const std::string& aHidrawName) {
  std::lock_guard lock(fMutex);
  // Nodes are stored by full path while the caller passes the bare name, so hidraw0 is looked up
  // as /dev/hidraw0.
  const auto node = fNodes.find("/dev/" + aHidrawName);
  if (node == fNodes.end() || node->second.HidDevice.empty()) return std::nullopt;
  return node->second.HidDevice;
}

}  // namespace usb::testing
