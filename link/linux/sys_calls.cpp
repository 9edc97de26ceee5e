/*
 * Forwards the channels' calls to the kernel and closes descriptors when their last owner is gone.
 * Channels reach these calls through the TDescriptor they share, so opening, use and closing go
 * through one ISysCalls object.
 */
#include "link/linux/sys_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace usb {
namespace {

class TSystemCalls final : public ISysCalls {
 public:
  int Open(const char* aPath, int aFlags) override { return ::open(aPath, aFlags); }
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  int Close(int aDescriptor) override { return ::close(aDescriptor); }
  ssize_t Read(int aDescriptor, void* aBuffer, std::size_t aSize) override {
    return ::read(aDescriptor, aBuffer, aSize);
  }
  ssize_t Write(int aDescriptor, const void* aData, std::size_t aSize) override {
    return ::write(aDescriptor, aData, aSize);
  }
  int Ioctl(int aDescriptor, unsigned long aRequest, void* aArgument) override {
    return ::ioctl(aDescriptor, aRequest, aArgument);
  }
  std::optional<std::string> HidDeviceOfNode(const std::string& aHidrawName) override {
    char target[PATH_MAX];
    const std::string link = "/sys/class/hidraw/" + aHidrawName + "/device";
    // readlink writes no NUL, so the string is built from the returned length.
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) return std::nullopt;
    const std::string path(target, static_cast<std::size_t>(size));
    // Keeps the last component of the link's target. Without a slash, rfind gives npos, and adding
    // 1 wraps to 0, which keeps the whole text.
    return path.substr(path.rfind('/') + 1);
  }
};

}  // namespace

std::shared_ptr<ISysCalls> SystemCalls() {
  // Created on the first call and shared by all later ones; C++ makes this initialisation
  // thread-safe.
  static const std::shared_ptr<ISysCalls> calls = std::make_shared<TSystemCalls>();
  return calls;
}

TDescriptor::~TDescriptor() {
  if (fDescriptor >= 0) fSysCalls->Close(fDescriptor);
}

}  // namespace usb
