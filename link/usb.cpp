/*
 * Runs the connection to a USB device: writes, timed reads, device notices and closing. Write and
 * Read look up an endpoint by address and direction, then work through its package list and wait
 * on its events. A non-empty device name is what counts as connected. fStateMutex guards that
 * name, the control pipe, the data handler and the dispatcher's two events, while fOpenCloseMutex
 * keeps Close calls apart. Close stops the dispatcher before it closes those events and destroys
 * the endpoints; a removal notice for the own device leads there too.
 */
#include "link/usb.h"

#include <cstdio>
#include <cstring>

#include "link/os/event.h"
#include "link/os/tick.h"

namespace usb {
namespace {

std::mutex gExceptionHandlerMutex;
TExceptionHandler gExceptionHandler;

// Lowers the direct-read count again however the bracketed steps end.
class TDirectReadBracket {
 public:
  explicit TDirectReadBracket(TEndPoint& aEndPoint) : fEndPoint(aEndPoint) { fEndPoint.DirectRead(true); }
  ~TDirectReadBracket() { fEndPoint.DirectRead(false); }
  TDirectReadBracket(const TDirectReadBracket&) = delete;
  TDirectReadBracket& operator=(const TDirectReadBracket&) = delete;

 private:
  TEndPoint& fEndPoint;
};

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler aHandler) {
  std::lock_guard lock(gExceptionHandlerMutex);
  gExceptionHandler = std::move(aHandler);
}

void HandleApplicationException(component::TComponent* aSender, std::exception_ptr aError) {
  TExceptionHandler handler;
  {
    std::lock_guard lock(gExceptionHandlerMutex);
    // Copied so that the handler runs without the mutex and may itself install another handler
    // without a deadlock.
    handler = gExceptionHandler;
  }
  if (handler) {
    handler(aSender, aError);
    return;
  }
  try {
    // Rethrown to get at the message; aError must hold an exception, as a null one may not be
    // rethrown.
    std::rethrow_exception(aError);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown exception in a device notice\n");
  }
}

TUSB::TUSB(component::TComponent* aOwner) : component::TComponent(aOwner) {
  fHandlerChangedEvent = os::CreateEvent();
}

TUSB::~TUSB() {
  TUSB::Close();
  fEndPointList.DestroyAll();
  UnregisterNotification();
  // Closed after Close(), which still signals this event when it stops the dispatcher.
  os::CloseHandle(fHandlerChangedEvent);
}

bool TUSB::Connected() const {
  std::lock_guard lock(fStateMutex);
  return !fDeviceName.empty();
}

std::string TUSB::DeviceName() const {
  std::lock_guard lock(fStateMutex);
  return fDeviceName;
}

void TUSB::SetDeviceName(const std::string& aName) {
  std::lock_guard lock(fStateMutex);
  fDeviceName = aName;
}

void TUSB::SetControlPipe(std::shared_ptr<IPipe> aPipe) {
  std::lock_guard lock(fStateMutex);
  fControlPipe = std::move(aPipe);
}

std::shared_ptr<IPipe> TUSB::ControlPipe() const {
  std::lock_guard lock(fStateMutex);
  // The shared copy keeps the pipe alive for its user even when Close() drops fControlPipe
  // meanwhile.
  return fControlPipe;
}

void TUSB::SetVendorID(std::uint16_t aValue) {
  // While a device is connected a new value is ignored without notice; the same holds for the
  // product ID.
  if (aValue != fVendorID && !Connected()) fVendorID = aValue;
}

void TUSB::SetProductID(std::uint16_t aValue) {
  if (aValue != fProductID && !Connected()) fProductID = aValue;
}

void TUSB::SetOnDataReceived(TDataReceivedEvent aHandler) {
  {
    std::lock_guard lock(fStateMutex);
    fOnDataReceived = std::move(aHandler);
  }
  // Signalled when a handler is removed as well as when one is set.
  os::SetEvent(fHandlerChangedEvent);
}

bool TUSB::HasDataReceivedHandler() const {
  std::lock_guard lock(fStateMutex);
  return static_cast<bool>(fOnDataReceived);
}

std::string TUSB::VIDPID() const {
  char text[32];
  // Lower-case hex padded to four digits: 0x12AB and 0x1F give "vid_12ab&pid_001f". MatchesVIDPID
  // compares case-sensitively, so device paths must be in lower case too.
  std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", fVendorID, fProductID);
  return text;
}

bool TUSB::MatchesVIDPID(const std::string& aDevicePath) const {
  // The '#' on both sides demands a whole path part: "#vid_12ab&pid_001f#" matches, but a path
  // with "&mi_00" after the product ID does not.
  std::string needle(1, '#');
  needle.append(VIDPID()).push_back('#');
  return aDevicePath.find(needle) != std::string::npos;
}

bool TUSB::GetInterfacePath(int aIndex, std::string& aPath) {
  TGuid guid;
  GetClassGuid(guid);
  IDeviceInterfaceSource* source = InterfaceSource();
  return source && source->GetInterfacePath(guid, aIndex, aPath);
}

// Index goes in and out and stays on the match, so the caller must raise it before the next call.
// With matches at 2 and 5, a start at 0 stops at 2 and a start at 3 stops at 5.
bool TUSB::GetDeviceList(int& Index, std::string& DeviceName) {
  for (;;) {
    if (!GetInterfacePath(Index, DeviceName)) return false;
    if (MatchesVIDPID(DeviceName)) return true;
    ++Index;
  }
}

bool TUSB::Write(std::uint8_t EndPointAdress, const void* Buffer, std::uint16_t DataSize, bool WaitFor) {
  if (!Connected()) return false;
  // Holding a shared pointer keeps the endpoint alive for this call even if Close() empties the
  // list on another thread.
  std::shared_ptr<TEndPoint> endpoint = fEndPointList.FindByParams(EndPointAdress, TDirection::dWrite);
  if (!endpoint) return false;
  // A caller that waits for the write, or for an answer on the input endpoint of the same number (an
  // exchange holds it in direct reading), loses nothing by writing on its own thread; any other
  // caller only queues and goes on.
  const std::shared_ptr<TEndPoint> input = fEndPointList.FindByParams(EndPointAdress, TDirection::dRead);
  const bool callerWaits = WaitFor || (input && input->DirectReaders() > 0);
  // The packet has its own copy of the data, so Buffer may be reused once Write returns, even
  // while the packet is still queued.
  auto package = TPackage::CreateNew(static_cast<const std::uint8_t*>(Buffer), DataSize);
  if (!(callerWaits ? endpoint->WriteOrQueue(std::move(package))
                    : endpoint->QueueForWrite(std::move(package))))
    return false;
  if (!WaitFor) return true;

  // The endpoint's thread may have written the report already; an empty queue is a finished write
  // whether or not this caller saw it finish.
  while (endpoint->Packages().Available() && !endpoint->IsShutDown())
    os::WaitForEither(endpoint->WriteFinishEvent(), endpoint->TerminateEvent(), os::kInfinite);
  // A shutdown ends the wait too, and the write then counts as failed even if the queue has
  // emptied.
  return !endpoint->IsShutDown();
}

bool TUSB::Read(std::uint8_t EndPointAdress, void* Buffer, std::uint16_t MaxReadBufferSize,
                std::uint16_t& DataSize, std::uint32_t Timeout) {
  if (!Connected()) return false;
  std::shared_ptr<TEndPoint> endpoint = fEndPointList.FindByParams(EndPointAdress, TDirection::dRead);
  if (!endpoint) return false;
  TDirectReadBracket bracket(*endpoint);

  // A read event left over from a packet that an earlier Read took without waiting would end the
  // wait early; keep waiting for the rest of the time until a packet is really there.
  const std::uint32_t start = os::GetTickCount();
  while (!endpoint->Packages().Available() && !endpoint->IsShutDown()) {
    std::uint32_t remaining = os::kInfinite;
    if (Timeout != os::kInfinite) {
      // Unsigned subtraction stays right across the wrap of the tick count: from 4294967290 to 4
      // it gives 10.
      const std::uint32_t elapsed = os::GetTickCount() - start;
      // A Timeout of 0 leaves the loop here without waiting, yet the last look below is still
      // made.
      if (elapsed >= Timeout) break;
      remaining = Timeout - elapsed;
    }
    if (os::WaitForEvent(endpoint->ReadEvent(), remaining) != os::TWaitResult::wrFirst) break;
  }
  // At the deadline a packet may have reached the device's channel while the read thread was held
  // off the processor; it came in time and is taken.
  if (!endpoint->Packages().Available()) endpoint->TakeWaitingPackets();

  // Another reader may have emptied the list since the check, so the result can still be null;
  // DataSize is left unchanged then.
  std::unique_ptr<TPackage> package = endpoint->Packages().TakeOldest();
  if (!package) return false;
  // A longer packet is cut: of 64 bytes read into a buffer of 16, the other 48 are lost, since the
  // packet has already left the list.
  DataSize = package->DataSize() < MaxReadBufferSize ? package->DataSize() : MaxReadBufferSize;
  if (DataSize > 0) std::memcpy(Buffer, package->Data(), DataSize);
  return true;
}

bool TUSB::WriteAndRead(std::uint8_t WriteEndPointAdress, const void* WriteBuffer,
                        std::uint16_t WriteDataSize, std::uint8_t ReadEndPointAdress, void* ReadBuffer,
                        std::uint16_t MaxReadBufferSize, std::uint16_t& ReadDataSize,
                        std::uint32_t ReadTimeout) {
  std::shared_ptr<TEndPoint> endpoint = fEndPointList.FindByParams(ReadEndPointAdress, TDirection::dRead);
  if (!endpoint) return false;
  // Taken before the write, so that Write finds a direct reader when both addresses name the same
  // endpoint number and may write on this thread. Read adds a bracket of its own inside this one.
  TDirectReadBracket bracket(*endpoint);
  if (!Write(WriteEndPointAdress, WriteBuffer, WriteDataSize, false)) return false;
  // Read takes the oldest packet in the list, which can be one from before the write; Purge
  // removes such packets beforehand.
  return Read(ReadEndPointAdress, ReadBuffer, MaxReadBufferSize, ReadDataSize, ReadTimeout);
}

void TUSB::Purge(std::uint8_t EndPointAdress) {
  std::shared_ptr<TEndPoint> endpoint = fEndPointList.FindByParams(EndPointAdress, TDirection::dRead);
  if (endpoint) endpoint->Packages().DestroyAll();
}

void TUSB::Close() {
  std::lock_guard openClose(fOpenCloseMutex);
  if (fThread) {
    // The flag is set before the events are signalled, so a dispatcher woken by them finds it.
    fThread->Terminate();
    {
      std::lock_guard lock(fStateMutex);
      os::SetEvent(fTerminateEvent);
    }
    os::SetEvent(fHandlerChangedEvent);
    // The dispatcher may be waiting for this thread to run a synchronised handler: keep serving.
    if (fSyncQueue && fSyncQueue->IsOwnerThread()) {
      fSyncQueue->ServeUntil([this] { return fThread->DispatchDone(); });
    }
    fThread->WaitFor();
    fThread.reset();
  }
  {
    // Under the lock, so that SignalDataReceived never signals a handle that is just being closed;
    // afterwards it finds none and does nothing.
    std::lock_guard lock(fStateMutex);
    os::CloseHandle(fDataReceiveEvent);
    os::CloseHandle(fTerminateEvent);
  }
  std::shared_ptr<IPipe> controlPipe;
  {
    std::lock_guard lock(fStateMutex);
    // Taken out under the lock but released after it, so the pipe's destructor does not run with
    // fStateMutex held.
    controlPipe.swap(fControlPipe);
  }
  controlPipe.reset();
  fEndPointList.DestroyAll();

  bool wasConnected = false;
  {
    std::lock_guard lock(fStateMutex);
    wasConnected = !fDeviceName.empty();
    fDeviceName.clear();
  }
  // Reported only by a Close that ended a connection: a second one finds the name empty.
  // fOpenCloseMutex is still held during the call.
  if (wasConnected && fOnDisconnected) fOnDisconnected(this);
}

void TUSB::ClosePipe(TPipe& aPipe) {
  aPipe.reset();
}

void TUSB::CallOnConnected() {
  if (fOnConnected) fOnConnected(this);
}

void TUSB::StartDispatcher() {
  {
    std::lock_guard lock(fStateMutex);
    // Both events must exist before the thread starts.
    fTerminateEvent = os::CreateEvent();
    fDataReceiveEvent = os::CreateEvent();
  }
  fThread = std::make_unique<TUSBThread>(this);
  fThread->Start();
}

void TUSB::SignalDataReceived() {
  std::lock_guard lock(fStateMutex);
  os::SetEvent(fDataReceiveEvent);
}

std::uint32_t TUSB::CompletePackageCount() const {
  std::uint32_t sum = 0;
  // Stops at the first index that has no endpoint; the 32-bit sum wraps around on overflow.
  for (int i = 0; auto endpoint = fEndPointList.Get(i); ++i)
    sum += endpoint->CompletePackageCount();
  return sum;
}

std::uint32_t TUSB::CompleteByteCount() const {
  std::uint32_t sum = 0;
  for (int i = 0; auto endpoint = fEndPointList.Get(i); ++i)
    sum += endpoint->CompleteByteCount();
  return sum;
}

bool TUSB::RegisterNotification() {
  IDeviceInterfaceSource* source = InterfaceSource();
  // A repeated call returns true and keeps the first registration.
  if (!source || fRegisterDeviceNotification) return fRegisterDeviceNotification;
  TGuid guid;
  GetClassGuid(guid);
  fRegisterDeviceNotification = source->RegisterNotices(guid, this);
  return fRegisterDeviceNotification;
}

bool TUSB::UnregisterNotification() {
  if (fRegisterDeviceNotification) {
    if (IDeviceInterfaceSource* source = InterfaceSource()) source->UnregisterNotices(this);
    fRegisterDeviceNotification = false;
  }
  return !fRegisterDeviceNotification;
}

void TUSB::DeviceNotice(std::uint32_t aEvent, const TDeviceNotice& aNotice) {
  try {
    // An exception from an event handler goes to HandleApplicationException instead of unwinding
    // into the source of the notice.
    DeviceChange(aEvent, &aNotice);
  } catch (...) {
    HandleApplicationException(this, std::current_exception());
  }
}

void TUSB::DeviceChange(std::uint32_t aEvent, const TDeviceNotice* aNotice) {
  if (!aNotice || aNotice->DeviceType != kDeviceTypeInterface) return;
  if (aEvent == kDeviceArrival) {
    if (fOnArrival) fOnArrival(this);
  } else if (aEvent == kDeviceRemoveComplete) {
    // For the own device fOnDisconnected runs before fOnRemoval; the removal of another interface
    // skips Close and is only reported.
    if (IsOwnDeviceInterface(*aNotice) && Connected()) Close();
    if (fOnRemoval) fOnRemoval(this);
  }
}

}  // namespace usb
