#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/os/handle.h"

namespace usb {

// How one transfer on a pipe ended.
enum class TIoStatus {
  ioOk,         // the transfer completed
  ioCancelled,  // the cancel event was signalled; the transfer was abandoned
  ioTimeout,    // the time limit passed; the transfer was abandoned
  ioFailed      // the platform refused or failed it (device gone, bad handle, ...)
};

// One platform channel to a device for one direction (or the device-level channel). Every call
// returns only when the platform has finished with the caller's buffer, also when the transfer was
// abandoned, so the buffer may be reused or freed at once.
class IPipe {
 public:
  virtual ~IPipe() = default;

  // Reads one packet into aBuffer (at most aCapacity bytes), waiting without limit until one
  // arrives or aCancel is signalled (its signal is consumed then). aCancel may be none.
  virtual TIoStatus ReadPacket(std::uint8_t* aBuffer, std::size_t aCapacity, std::size_t& aTransferred,
                               os::THandle aCancel) = 0;

  // The same read in two halves, for a caller that must take packets in their order from two threads
  // (the read thread and a waiter that looks once more at its deadline). A pipe that cannot look
  // without blocking says so here and is read with ReadPacket alone; its two halves are never called.
  virtual bool TakesWaitingPackets() const = 0;
  // Waits without limit until a packet can be taken (ioOk) or aCancel is signalled (ioCancelled).
  // ioOk promises nothing: another caller may take the packet first.
  virtual TIoStatus AwaitPacket(os::THandle aCancel) = 0;
  // Takes one packet that is already waiting, without blocking: ioOk with the packet, ioTimeout when
  // none is waiting, ioFailed when the pipe broke.
  virtual TIoStatus TakeWaitingPacket(std::uint8_t* aBuffer, std::size_t aCapacity,
                                      std::size_t& aTransferred) = 0;

  // Writes one packet, waiting at most aTimeout ms (os::kInfinite: no limit) or until aCancel is
  // signalled. A write that has not completed by then is abandoned.
  virtual TIoStatus WritePacket(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout,
                                os::THandle aCancel, std::size_t& aTransferred) = 0;
};

// A pipe as an endpoint or component holds it; null is the "none" pipe.
using TPipe = std::unique_ptr<IPipe>;

}  // namespace usb
