#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "component/component.h"
#include "link/endpoint_list.h"
#include "link/guid.h"
#include "link/hid_platform.h"
#include "link/os/handle.h"
#include "link/os/sync_queue.h"
#include "link/pipe.h"
#include "link/types.h"

namespace usb {

class TUSB;
class TUSBThread;

using TNotifyEvent = std::function<void(TUSB* Sender)>;
using TDataReceivedEvent = std::function<void(TUSB* Sender, TEndPoint* EndPoint)>;

// Shows an exception that escaped a device-notice handler, the way the application shows any
// unhandled exception. The program installs its own; the default writes to standard error.
using TExceptionHandler = std::function<void(component::TComponent* Sender, std::exception_ptr Error)>;
void SetApplicationExceptionHandler(TExceptionHandler aHandler);
void HandleApplicationException(component::TComponent* aSender, std::exception_ptr aError);

// One USB device of a chosen vendor and product ID: finds attached devices, holds the endpoints of the
// open one, moves packets through them, dispatches unrequested packets and reacts to arrival and
// removal notices. The device-specific steps are left to a descendant (THidUsb).
//
// Endpoint numbers in Write, Read, Purge and WriteAndRead are TEndPoint::Adress values, not raw USB
// addresses. Write/Read/WriteAndRead/Purge may be called from any thread, one caller at a time; open,
// close and notices belong to the thread that owns the component.
class TUSB : public component::TComponent, private IDeviceNoticeSink {
 public:
  explicit TUSB(component::TComponent* aOwner);
  // A descendant's destructor must call its own Close first: a base destructor cannot reach an
  // override.
  ~TUSB() override;

  // Device strings, asked of the device on each read; empty while closed.
  virtual std::string ReadManufacturerStr() = 0;
  virtual std::string ReadProductStr() = 0;
  virtual std::string ReadSerialNumberStr() = 0;
  // Whether the notice names the open device.
  virtual bool IsOwnDeviceInterface(const TDeviceNotice& aNotice) = 0;
  virtual TPipe OpenPipe(std::uint8_t aAdress, TDirection aDirection, TTransferMode aTransferMode) = 0;
  virtual void GetClassGuid(TGuid& aGuid) = 0;
  virtual bool Open(const std::string& aDeviceName) = 0;
  virtual void Close();
  virtual bool Write(std::uint8_t EndPointAdress, const void* Buffer, std::uint16_t DataSize, bool WaitFor);
  virtual bool Read(std::uint8_t EndPointAdress, void* Buffer, std::uint16_t MaxReadBufferSize,
                    std::uint16_t& DataSize, std::uint32_t Timeout);

  // The next attached device with this component's IDs at or after Index. DeviceName receives every
  // path read on the way, also non-matching ones.
  bool GetDeviceList(int& Index, std::string& DeviceName);
  bool WriteAndRead(std::uint8_t WriteEndPointAdress, const void* WriteBuffer, std::uint16_t WriteDataSize,
                    std::uint8_t ReadEndPointAdress, void* ReadBuffer, std::uint16_t MaxReadBufferSize,
                    std::uint16_t& ReadDataSize, std::uint32_t ReadTimeout);
  // Discards every packet queued on that read endpoint; needs no connection.
  void Purge(std::uint8_t EndPointAdress);

  // "vid_xxxx&pid_xxxx" in lower case.
  std::string VIDPID() const;
  bool MatchesVIDPID(const std::string& aDevicePath) const;

  // The platform's notice of a device change; the owner's thread delivers it.
  virtual void DeviceChange(std::uint32_t aEvent, const TDeviceNotice* aNotice);

  bool Connected() const;
  std::string DeviceName() const;
  TEndPointList& EndPointList() { return fEndPointList; }
  std::string ManufacturerStr() { return ReadManufacturerStr(); }
  std::string ProductStr() { return ReadProductStr(); }
  std::string SerialNumberStr() { return ReadSerialNumberStr(); }
  std::uint32_t CompletePackageCount() const;
  std::uint32_t CompleteByteCount() const;

  bool SyncDataReceived() const { return fSyncDataReceived.load(); }
  void SetSyncDataReceived(bool aValue) { fSyncDataReceived.store(aValue); }
  bool DropReceivedPackages() const { return fDropReceivedPackages.load(); }
  void SetDropReceivedPackages(bool aValue) { fDropReceivedPackages.store(aValue); }
  std::uint16_t VendorID() const { return fVendorID; }
  // Ignored while connected.
  void SetVendorID(std::uint16_t aValue);
  std::uint16_t ProductID() const { return fProductID; }
  void SetProductID(std::uint16_t aValue);

  void SetOnArrival(TNotifyEvent aHandler) { fOnArrival = std::move(aHandler); }
  void SetOnRemoval(TNotifyEvent aHandler) { fOnRemoval = std::move(aHandler); }
  void SetOnConnected(TNotifyEvent aHandler) { fOnConnected = std::move(aHandler); }
  void SetOnDisconnected(TNotifyEvent aHandler) { fOnDisconnected = std::move(aHandler); }
  void SetOnDataReceived(TDataReceivedEvent aHandler);
  bool HasDataReceivedHandler() const;

  // Where a data-received handler runs when SyncDataReceived is True: the owning thread's queue.
  // Without one the handler runs on the dispatcher thread.
  void SetSyncQueue(os::TSyncQueue* aQueue) { fSyncQueue = aQueue; }

 protected:
  friend class TEndPoint;
  friend class TUSBThread;

  // The set of device interfaces this component enumerates and hears notices from; null when the
  // platform could not be bound.
  virtual IDeviceInterfaceSource* InterfaceSource() = 0;

  bool RegisterNotification();
  bool UnregisterNotification();
  void ClosePipe(TPipe& aPipe);
  bool GetInterfacePath(int aIndex, std::string& aPath);

  // The steps a descendant's Open takes around its own work.
  void SetDeviceName(const std::string& aName);
  void SetControlPipe(std::shared_ptr<IPipe> aPipe);
  std::shared_ptr<IPipe> ControlPipe() const;
  void CallOnConnected();
  void StartDispatcher();

  // Signalled by read endpoints when a packet arrives and nobody reads directly.
  void SignalDataReceived();

  // Open and Close run one at a time, also when a handler nests them.
  std::recursive_mutex& OpenCloseMutex() { return fOpenCloseMutex; }

 private:
  void DeviceNotice(std::uint32_t aEvent, const TDeviceNotice& aNotice) override;
  void DispatchDataReceived(int aEndPointIndex);
  void RunDispatcher(const os::TThread& aThread);

  mutable std::mutex fStateMutex;  // fDeviceName, fControlPipe, the two events, the handlers below
  std::string fDeviceName;
  std::atomic<bool> fSyncDataReceived{true};
  std::atomic<bool> fDropReceivedPackages{false};
  std::uint16_t fVendorID = 0;
  std::uint16_t fProductID = 0;
  TNotifyEvent fOnArrival;
  TNotifyEvent fOnRemoval;
  TDataReceivedEvent fOnDataReceived;
  TNotifyEvent fOnConnected;
  TNotifyEvent fOnDisconnected;
  TEndPointList fEndPointList;
  std::unique_ptr<TUSBThread> fThread;
  std::shared_ptr<IPipe> fControlPipe;
  os::THandle fTerminateEvent = os::kNoneHandle;
  bool fRegisterDeviceNotification = false;
  os::THandle fDataReceiveEvent = os::kNoneHandle;
  os::THandle fHandlerChangedEvent = os::kNoneHandle;
  os::TSyncQueue* fSyncQueue = nullptr;
  std::recursive_mutex fOpenCloseMutex;
};

// The dispatcher: hands packets that nobody reads directly to OnDataReceived.
class TUSBThread : public os::TThread {
 public:
  explicit TUSBThread(TUSB* aUSB);
  ~TUSBThread() override { WaitFor(); }
  int EndPointIndex() const { return fEndPointIndex.load(); }
  // The dispatching is over; set before the thread wakes a Close that serves synchronised calls.
  bool DispatchDone() const { return fDispatchDone.load(); }

 protected:
  void Execute() override;

 private:
  friend class TUSB;
  TUSB* fUSB;
  std::atomic<int> fEndPointIndex{-1};
  std::atomic<bool> fDispatchDone{false};
};

}  // namespace usb
