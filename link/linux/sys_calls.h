#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace usb {

// The system calls the hidraw channels make on a device node, behind an interface so that tests can
// put a socket in place of the node. Each call returns what the system call returns and leaves the
// reason of a failure in errno. Waiting is done by the os layer's poll on the descriptor itself, so
// a stand-in must be a real descriptor.
class ISysCalls {
 public:
  virtual ~ISysCalls() = default;

  virtual int Open(const char* aPath, int aFlags) = 0;
  virtual int Close(int aDescriptor) = 0;
  virtual ssize_t Read(int aDescriptor, void* aBuffer, std::size_t aSize) = 0;
  virtual ssize_t Write(int aDescriptor, const void* aData, std::size_t aSize) = 0;
  virtual int Ioctl(int aDescriptor, unsigned long aRequest, void* aArgument) = 0;
  // The kernel's name of the HID device node aHidrawName ("hidraw3") belongs to now, e.g.
  // "0003:16D0:05C2.0001"; nothing when it cannot be read.
  virtual std::optional<std::string> HidDeviceOfNode(const std::string& aHidrawName) = 0;
};

// The real system calls.
std::shared_ptr<ISysCalls> SystemCalls();

// An open descriptor, closed through its system-call set when the last owner lets go of it.
class TDescriptor {
 public:
  TDescriptor(std::shared_ptr<ISysCalls> aSysCalls, int aDescriptor)
      : fSysCalls(std::move(aSysCalls)), fDescriptor(aDescriptor) {}
  ~TDescriptor();
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

  int Get() const { return fDescriptor; }
  ISysCalls& Calls() const { return *fSysCalls; }

 private:
  std::shared_ptr<ISysCalls> fSysCalls;
  int fDescriptor;
};

}  // namespace usb
