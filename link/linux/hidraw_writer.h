#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "link/linux/sys_calls.h"
#include "link/os/handle.h"
#include "link/pipe.h"

namespace usb {

// Writes reports on a thread of its own, so that a caller is never held longer than its time limit:
// the kernel's write() on a hidraw node returns only when the device has taken the report, or after
// its own time-out of several seconds.
//
// The writer copies the caller's data, so the caller's buffer is free once Write returns. A write the
// caller abandons (time limit or cancel event) stays with the writer thread until the kernel
// returns; the next Write waits, within its own limit, until the writer is free again.
//
// Destroying the writer ends its thread. When the thread is inside a write() at that moment, it is let
// go and ends by itself as soon as the kernel returns; everything it still touches (the descriptor,
// the data, its events) is shared with it and released by whichever side finishes last.
class THidrawWriter {
 public:
  // Null when the system refuses the events or the thread.
  static std::unique_ptr<THidrawWriter> Create(std::shared_ptr<TDescriptor> aDescriptor);
  ~THidrawWriter();
  THidrawWriter(const THidrawWriter&) = delete;
  THidrawWriter& operator=(const THidrawWriter&) = delete;

  // Writes aSize bytes from aData as they are. aTimeout in ms (os::kInfinite: no limit). One caller
  // at a time.
  TIoStatus Write(const std::uint8_t* aData, std::size_t aSize, std::uint32_t aTimeout, os::THandle aCancel,
                  std::size_t& aTransferred);

 private:
  struct TState;
  explicit THidrawWriter(std::shared_ptr<TState> aState);
  static void Run(const std::shared_ptr<TState>& aState);

  std::shared_ptr<TState> fState;
  std::thread fThread;
};

}  // namespace usb
