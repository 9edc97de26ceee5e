#include "link/endpoint.h"

#include <algorithm>

#include "link/os/event.h"
#include "link/usb.h"

namespace usb {
namespace {

// A write that the device has not completed by then counts as lost.
constexpr std::uint32_t kWriteLimitMs = 50;
// A pipe that fails every read at once (a bad handle, a buffer the driver refuses) would otherwise
// keep the read thread spinning at its raised priority; between such failures it rests this long
// unless it is terminated.
constexpr std::uint32_t kFailedReadPauseMs = 10;
// As many packets as a HID driver keeps for a reader by default: one look at the deadline takes no
// more, so a device that keeps sending cannot hold a waiter there.
constexpr std::size_t kMostWaitingPackets = 64;

}  // namespace

TEndPointThread::TEndPointThread(TEndPoint* aEndPoint) : fEndPoint(aEndPoint) {
  SetPriority(aEndPoint->Direction() == TDirection::dRead ? os::TThreadPriority::tpHighest
                                                          : os::TThreadPriority::tpNormal);
}

void TEndPointThread::Execute() {
  if (fEndPoint->Direction() == TDirection::dRead) {
    fEndPoint->RunReadLoop(*this);
  } else {
    fEndPoint->RunWriteLoop(*this);
  }
}

std::shared_ptr<TEndPoint> TEndPoint::CreateDirect(TUSB* aUSB, std::uint8_t aEndPointAdress,
                                                   TTransferMode aTransferMode,
                                                   std::uint16_t aMaxPacketSize) {
  std::shared_ptr<TEndPoint> endpoint(new TEndPoint(aUSB, aEndPointAdress, aTransferMode, aMaxPacketSize));
  endpoint->fThread = std::make_unique<TEndPointThread>(endpoint.get());
  endpoint->fThread->Start();
  return endpoint;
}

std::shared_ptr<TEndPoint> TEndPoint::CreateByDescriptor(TUSB* aUSB, const TEndPointDescriptor& aDescriptor) {
  return CreateDirect(aUSB, aDescriptor.bEndPointAdress,
                      static_cast<TTransferMode>(aDescriptor.bmAttributes & 3), aDescriptor.wMaxPacketSize);
}

TEndPoint::TEndPoint(TUSB* aUSB, std::uint8_t aEndPointAdress, TTransferMode aTransferMode,
                     std::uint16_t aMaxPacketSize)
    : fBytesToWrite(aMaxPacketSize),
      fUSB(aUSB),
      fAdress(aEndPointAdress & 0x1F),
      fTransferMode(aTransferMode),
      fDirection((aEndPointAdress & 0x80) ? TDirection::dRead : TDirection::dWrite),
      fPacketSize(aMaxPacketSize) {
  if (fUSB) fPipe = fUSB->OpenPipe(fAdress, fDirection, fTransferMode);
  fTerminateEvent = os::CreateEvent();
  if (fDirection == TDirection::dWrite) {
    fWriteStartEvent = os::CreateEvent();
    fWriteFinishEvent = os::CreateEvent();
  } else {
    fReadEvent = os::CreateEvent();
    fReceiveBuffer = std::make_unique<std::array<std::uint8_t, kMaxPacketBytes>>();
  }
}

TEndPoint::~TEndPoint() {
  Shutdown();
  os::CloseHandle(fTerminateEvent);
  os::CloseHandle(fWriteStartEvent);
  os::CloseHandle(fWriteFinishEvent);
  os::CloseHandle(fReadEvent);
  fPackages.DestroyAll();
}

void TEndPoint::Shutdown() {
  std::lock_guard shutdownLock(fShutdownMutex);
  if (fShutDown.load()) return;
  {
    std::lock_guard gate(fWriteGate);
    fShutDown.store(true, std::memory_order_release);
  }
  fWriteGateChanged.notify_all();  // callers waiting in QueueForWrite give up
  if (fThread) {
    fThread->Terminate();
    os::SetEvent(fTerminateEvent);
    // A caller waiting in TUSB::Write may consume the terminate signal; this one reaches the thread.
    os::SetEvent(fWriteStartEvent);
    fThread->WaitFor();
    fThread.reset();
  } else {
    os::SetEvent(fTerminateEvent);
  }
  {
    // A caller writing on its own thread still uses the pipe; its write ends within its limit.
    std::unique_lock gate(fWriteGate);
    fWriteGateChanged.wait(gate, [&] { return !fInWrite.load(); });
  }
  {
    std::lock_guard receive(fReceiveMutex);
    if (fUSB) {
      fUSB->ClosePipe(fPipe);
    } else {
      fPipe.reset();
    }
  }
  // Wake callers still waiting for a packet or for the write queue to empty; they see the shutdown.
  os::SetEvent(fReadEvent);
  os::SetEvent(fWriteFinishEvent);
}

bool TEndPoint::QueueForWrite(std::unique_ptr<TPackage> aPackage) {
  bool queued = false;
  {
    std::unique_lock gate(fWriteGate);
    if (fShutDown.load()) return false;
    ++fProducers;
    fLockWrite.store(true);
    // A Close may shut the endpoint down while this caller waits for a write in progress: then the
    // package would sit in a queue nobody sends any more, so it is refused instead.
    fWriteGateChanged.wait(gate, [&] { return !fInWrite.load() || fShutDown.load(); });
    queued = !fShutDown.load();
    if (queued) fPackages.Add(std::move(aPackage));
    if (--fProducers == 0) fLockWrite.store(false);
  }
  fWriteGateChanged.notify_all();
  if (queued) os::SetEvent(fWriteStartEvent);
  return queued;
}

bool TEndPoint::WriteOrQueue(std::unique_ptr<TPackage> aPackage) {
  bool writeHere = false;
  {
    std::lock_guard gate(fWriteGate);
    if (fShutDown.load()) return false;
    writeHere = !fPackages.Available() && !fInWrite.load() && fProducers == 0;
    if (writeHere) {
      fInWrite.store(true);
      fPackages.Add(std::move(aPackage));
    }
  }
  if (!writeHere) return QueueForWrite(std::move(aPackage));
  Write();
  {
    std::lock_guard gate(fWriteGate);
    fInWrite.store(false);
  }
  fWriteGateChanged.notify_all();
  // Whatever other producers queued meanwhile goes out on the write thread.
  if (fPackages.Available()) os::SetEvent(fWriteStartEvent);
  return true;
}

void TEndPoint::CountTransfer(bool aSuccess, std::size_t aBytes) {
  fBytesTransfered.store(static_cast<std::uint32_t>(aBytes));
  if (aSuccess) {
    fCompletePackageCount.fetch_add(1);
    fCompleteByteCount.fetch_add(static_cast<std::uint32_t>(aBytes));
  } else {
    fLostPackageCount.fetch_add(1);
  }
}

bool TEndPoint::Write() {
  TPackage* package = fPackages.Last();
  if (!package) return false;
  fBytesToWrite = package->DataSize();
  std::size_t transferred = 0;
  bool success = false;
  if (fPipe) {
    success = fPipe->WritePacket(package->Data(), fBytesToWrite, kWriteLimitMs, fTerminateEvent,
                                 transferred) == TIoStatus::ioOk;
  } else {
    // A write that cannot start never completes: it is lost once its time is up.
    os::WaitForEvent(fTerminateEvent, kWriteLimitMs);
  }
  CountTransfer(success, transferred);
  fPackages.Processed();
  os::SetEvent(fWriteFinishEvent);
  return success;
}

bool TEndPoint::Read() {
  std::size_t transferred = 0;
  TIoStatus status = TIoStatus::ioFailed;
  const std::size_t capacity = std::min<std::size_t>(fPacketSize, kMaxPacketBytes);
  if (fPipe && fPipe->TakesWaitingPackets()) {
    status = fPipe->AwaitPacket(fTerminateEvent);
    if (status == TIoStatus::ioOk) {
      {
        std::lock_guard receive(fReceiveMutex);
        status = fPipe->TakeWaitingPacket(fReceiveBuffer->data(), capacity, transferred);
        // ioTimeout: a waiter at its deadline has queued the packet already.
        if (status == TIoStatus::ioTimeout) return false;
        if (status == TIoStatus::ioOk) return QueueReceived(status, transferred);
      }
      return QueueReceived(status, transferred);
    }
  } else if (fPipe) {
    status = fPipe->ReadPacket(fReceiveBuffer->data(), capacity, transferred, fTerminateEvent);
  } else {
    // A read that cannot start never completes: it ends only with the endpoint.
    os::WaitForEvent(fTerminateEvent, os::kInfinite);
    status = TIoStatus::ioCancelled;
  }
  return QueueReceived(status, transferred);
}

bool TEndPoint::QueueReceived(TIoStatus aStatus, std::size_t aTransferred) {
  const bool success = aStatus == TIoStatus::ioOk;
  aTransferred = std::min(aTransferred, kMaxPacketBytes);
  CountTransfer(success, aTransferred);
  if (success) {
    fPackages.Add(TPackage::CreateNew(fReceiveBuffer->data(), static_cast<std::uint16_t>(aTransferred)));
  } else if (aStatus == TIoStatus::ioFailed) {
    os::WaitForEvent(fTerminateEvent, kFailedReadPauseMs);
  }
  return success;
}

bool TEndPoint::TakeWaitingPackets() {
  if (fDirection != TDirection::dRead) return false;
  std::lock_guard receive(fReceiveMutex);
  if (IsShutDown() || !fPipe || !fPipe->TakesWaitingPackets()) return false;
  const std::size_t capacity = std::min<std::size_t>(fPacketSize, kMaxPacketBytes);
  bool queued = false;
  // A failure is left for the read thread to report.
  for (std::size_t taken = 0; taken < kMostWaitingPackets; ++taken) {
    std::size_t transferred = 0;
    if (fPipe->TakeWaitingPacket(fReceiveBuffer->data(), capacity, transferred) != TIoStatus::ioOk) break;
    transferred = std::min(transferred, kMaxPacketBytes);
    CountTransfer(true, transferred);
    fPackages.Add(TPackage::CreateNew(fReceiveBuffer->data(), static_cast<std::uint16_t>(transferred)));
    queued = true;
  }
  return queued;
}

void TEndPoint::DirectRead(bool aEnable) {
  if (aEnable) {
    fDirectRead.fetch_add(1);
    return;
  }
  int current = fDirectRead.load();
  while (current > 0 && !fDirectRead.compare_exchange_weak(current, current - 1)) {
  }
}

void TEndPoint::RunReadLoop(const os::TThread& aThread) {
  while (!aThread.Terminated()) {
    if (!Read()) continue;
    if (fDirectRead.load() > 0) {
      os::SetEvent(fReadEvent);
    } else if (fUSB) {
      fUSB->SignalDataReceived();
    }
  }
}

void TEndPoint::RunWriteLoop(const os::TThread& aThread) {
  while (!aThread.Terminated()) {
    // Every append signals write-start and Shutdown signals it along with terminate, so the thread
    // can sleep until one of them arrives instead of polling the queue.
    os::WaitForEither(fWriteStartEvent, fTerminateEvent, os::kInfinite);
    for (;;) {
      {
        std::lock_guard gate(fWriteGate);
        // A caller writing on its own thread holds fInWrite; what it leaves queued is signalled.
        if (!fPackages.Available() || fProducers > 0 || fInWrite.load()) break;
        fInWrite.store(true);
      }
      Write();
      {
        std::lock_guard gate(fWriteGate);
        fInWrite.store(false);
      }
      fWriteGateChanged.notify_all();
    }
  }
}

}  // namespace usb
