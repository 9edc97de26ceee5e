#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/hid_usb.h"

namespace campaign {

// The HID link with a record of every Write and Read (WriteAndRead goes through both) and of every
// Close, on one clock of sequence numbers, so that a test can tell which calls were still inside the
// link when a Close ended. It can also hold one chosen Write at its entry, to line up an unplug
// with a caller that is about to go in.
class TProbedLink final : public usb::THidUsb {
 public:
  struct TCall {
    enum TKind { ckWrite, ckRead } Kind;
    std::uint64_t Entered = 0;
    std::uint64_t Returned = 0;
    bool Result = false;
  };
  struct TClose {
    std::uint64_t Began = 0;
    std::uint64_t Ended = 0;
  };

  explicit TProbedLink(std::shared_ptr<usb::IHidPlatform> aPlatform);
  ~TProbedLink() override;

  bool Write(std::uint8_t EndPointAdress, const void* Buffer, std::uint16_t DataSize, bool WaitFor) override;
  bool Read(std::uint8_t EndPointAdress, void* Buffer, std::uint16_t MaxReadBufferSize,
            std::uint16_t& DataSize, std::uint32_t Timeout) override;
  void Close() override;

  // The aOrdinal-th Write from now on (1 = the next one) waits at its entry until Release.
  void HoldWrite(int aOrdinal);
  // Waits until the held Write has arrived; false when aLimit passed first.
  bool WaitUntilHeld(std::chrono::milliseconds aLimit);
  void Release();
  // The sequence number of the last Release; 0 before any.
  std::uint64_t Released() const;

  std::vector<TCall> Calls() const;
  // The first Close that found the link open.
  std::optional<TClose> FirstClose() const;

 private:
  std::uint64_t Tick() { return ++fClock; }
  void WaitIfHeld();
  void Record(const TCall& aCall);

  std::atomic<std::uint64_t> fClock{0};
  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  int fWritesUntilHold = 0;  // 0: no hold armed
  bool fHeld = false;
  bool fReleased = false;
  std::uint64_t fReleasedAt = 0;
  std::vector<TCall> fCalls;
  std::optional<TClose> fFirstClose;
};

}  // namespace campaign
