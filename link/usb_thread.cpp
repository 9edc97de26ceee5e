#include "link/os/event.h"
#include "link/usb.h"

namespace usb {

TUSBThread::TUSBThread(TUSB* aUSB) : fUSB(aUSB) {
  SetPriority(os::TThreadPriority::tpNormal);
}

void TUSBThread::Execute() {
  fUSB->RunDispatcher(*this);
  // Close may be serving synchronised calls while it waits for this thread: let it look again.
  // Finished() is only set after Execute returns, too late for that look, hence a flag of its own.
  fDispatchDone.store(true);
  if (fUSB->fSyncQueue) fUSB->fSyncQueue->Wake();
}

void TUSB::RunDispatcher(const os::TThread& aThread) {
  while (!aThread.Terminated()) {
    if (!HasDataReceivedHandler()) {
      // Nothing to dispatch to: sleep until a handler is assigned or the device closes.
      os::WaitForEither(fHandlerChangedEvent, fTerminateEvent, os::kInfinite);
      continue;
    }
    const os::TWaitResult woke = os::WaitForEither(fDataReceiveEvent, fTerminateEvent, os::kInfinite);
    if (woke != os::TWaitResult::wrFirst) continue;
    int index = fEndPointList.HasPackages(TDirection::dRead);
    while (index >= 0 && !aThread.Terminated()) {
      fThread->fEndPointIndex.store(index);
      if (SyncDataReceived() && fSyncQueue) {
        fSyncQueue->Synchronize([this, index] { DispatchDataReceived(index); });
      } else {
        DispatchDataReceived(index);
      }
      index = fEndPointList.HasPackages(TDirection::dRead);
    }
  }
}

void TUSB::DispatchDataReceived(int aEndPointIndex) {
  TDataReceivedEvent handler;
  {
    std::lock_guard lock(fStateMutex);
    handler = fOnDataReceived;
  }
  std::shared_ptr<TEndPoint> endpoint = fEndPointList.Get(aEndPointIndex);
  if (handler) {
    handler(this, endpoint.get());
    return;
  }
  while (endpoint && DropReceivedPackages() && endpoint->Packages().Available())
    endpoint->Packages().Processed();
}

}  // namespace usb
