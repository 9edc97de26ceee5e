#include "link/linux/sys_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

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
};

}  // namespace

std::shared_ptr<ISysCalls> SystemCalls() {
  static const std::shared_ptr<ISysCalls> calls = std::make_shared<TSystemCalls>();
  return calls;
}

TDescriptor::~TDescriptor() {
  if (fDescriptor >= 0) fSysCalls->Close(fDescriptor);
}

}  // namespace usb
