#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "link/os/handle.h"
#include "link/os/thread.h"
#include "link/package.h"
#include "link/pipe.h"
#include "link/types.h"

namespace usb {

class TUSB;
class TEndPoint;

// The I/O thread of one endpoint: a read endpoint's keeps one read outstanding, a write endpoint's
// drains the queue to the device.
class TEndPointThread : public os::TThread {
 public:
  explicit TEndPointThread(TEndPoint* aEndPoint);
  ~TEndPointThread() override { WaitFor(); }

 protected:
  void Execute() override;

 private:
  TEndPoint* fEndPoint;
};

// One direction of traffic to the open device: its own pipe, a packet queue, signalling events and
// an I/O thread. Endpoints are shared (std::shared_ptr) so that a call on another thread that still
// uses one when the device closes can finish with False instead of touching freed memory; Shutdown
// stops the endpoint at once, the memory goes when the last user lets go.
class TEndPoint {
 public:
  // A raw USB endpoint address (bit 7 set for an IN endpoint). Starts the I/O thread.
  static std::shared_ptr<TEndPoint> CreateDirect(TUSB* aUSB, std::uint8_t aEndPointAdress,
                                                 TTransferMode aTransferMode, std::uint16_t aMaxPacketSize);
  static std::shared_ptr<TEndPoint> CreateByDescriptor(TUSB* aUSB, const TEndPointDescriptor& aDescriptor);

  TEndPoint(const TEndPoint&) = delete;
  TEndPoint& operator=(const TEndPoint&) = delete;
  ~TEndPoint();

  // Writes the oldest queued package (run by the endpoint's own thread).
  bool Write();
  // Performs one read and queues the packet (run by the endpoint's own thread).
  bool Read();
  // Queues every packet that has reached the pipe but not yet the queue, without waiting, in the
  // order the read thread would have queued them: a waiter at its deadline sees a packet that came in
  // time even while the read thread was held off the processor. True when one was queued.
  bool TakeWaitingPackets();
  // Raises (True) or lowers (False) the count of direct readers; never below 0.
  void DirectRead(bool aEnable);

  // Stops the I/O thread (queued writes still go out, each within its limit), closes the pipe, and
  // wakes every caller waiting on this endpoint. Later queueing fails. Idempotent.
  void Shutdown();
  bool IsShutDown() const { return fShutDown.load(std::memory_order_acquire); }

  // Appends a package for the write thread, keeping the write handshake: never while a write of this
  // endpoint is in progress, and no write starts while a package is being appended. False once the
  // endpoint is shut down.
  bool QueueForWrite(std::unique_ptr<TPackage> aPackage);
  // The same, but when nothing is queued or being written the package is written at once on the
  // calling thread, under the same handshake and limits as on the write thread: a caller about to
  // wait for the answer is not handed over to another thread and back for every report. Returns
  // once the package is written or queued; false once the endpoint is shut down.
  bool WriteOrQueue(std::unique_ptr<TPackage> aPackage);

  TPackageList& Packages() { return fPackages; }
  TUSB* USB() const { return fUSB; }
  std::uint8_t Adress() const { return fAdress; }
  TTransferMode TransferMode() const { return fTransferMode; }
  TDirection Direction() const { return fDirection; }
  std::uint16_t PacketSize() const { return fPacketSize; }
  int DirectReaders() const { return fDirectRead.load(); }
  std::uint32_t BytesTransfered() const { return fBytesTransfered.load(); }
  std::uint32_t CompletePackageCount() const { return fCompletePackageCount.load(); }
  std::uint32_t LostPackageCount() const { return fLostPackageCount.load(); }
  std::uint32_t CompleteByteCount() const { return fCompleteByteCount.load(); }
  bool InWrite() const { return fInWrite.load(); }
  bool LockWrite() const { return fLockWrite.load(); }

  os::THandle TerminateEvent() const { return fTerminateEvent; }
  os::THandle WriteStartEvent() const { return fWriteStartEvent; }
  os::THandle WriteFinishEvent() const { return fWriteFinishEvent; }
  os::THandle ReadEvent() const { return fReadEvent; }

  // Bodies of the I/O thread.
  void RunReadLoop(const os::TThread& aThread);
  void RunWriteLoop(const os::TThread& aThread);

 private:
  TEndPoint(TUSB* aUSB, std::uint8_t aEndPointAdress, TTransferMode aTransferMode,
            std::uint16_t aMaxPacketSize);
  void CountTransfer(bool aSuccess, std::size_t aBytes);
  // Counts a read and queues its packet from fReceiveBuffer; after a failure the thread rests.
  bool QueueReceived(TIoStatus aStatus, std::size_t aTransferred);

  TPackageList fPackages;
  std::unique_ptr<TEndPointThread> fThread;
  std::uint16_t fBytesToWrite;
  os::THandle fTerminateEvent = os::kNoneHandle;
  os::THandle fWriteStartEvent = os::kNoneHandle;
  os::THandle fWriteFinishEvent = os::kNoneHandle;
  os::THandle fReadEvent = os::kNoneHandle;
  std::atomic<int> fDirectRead{0};
  TUSB* fUSB;
  TPipe fPipe;
  std::uint8_t fAdress;
  TTransferMode fTransferMode;
  TDirection fDirection;
  std::uint16_t fPacketSize;
  std::atomic<std::uint32_t> fBytesTransfered{0};
  std::atomic<std::uint32_t> fCompletePackageCount{0};
  std::atomic<std::uint32_t> fLostPackageCount{0};
  std::atomic<std::uint32_t> fCompleteByteCount{0};
  std::atomic<bool> fInWrite{false};
  std::atomic<bool> fLockWrite{false};

  // The write handshake: producers and the write thread meet under this lock.
  std::mutex fWriteGate;
  std::condition_variable fWriteGateChanged;
  int fProducers = 0;
  std::atomic<bool> fShutDown{false};
  std::mutex fShutdownMutex;
  // Taking a packet off the pipe and queueing it is one step under this lock, so that the read thread
  // and TakeWaitingPackets keep the packets' order; it also guards fReceiveBuffer and fPipe against
  // Shutdown while TakeWaitingPackets runs.
  std::mutex fReceiveMutex;
  std::unique_ptr<std::array<std::uint8_t, kMaxPacketBytes>> fReceiveBuffer;
};

}  // namespace usb
