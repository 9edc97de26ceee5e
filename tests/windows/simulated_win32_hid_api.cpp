/*
 * Imitates the Win32 calls for HID devices, overlapped transfers included, on top of the virtual
 * platform. Each opened handle is a TFile with its own worker thread: starting a transfer queues
 * it and reports ERROR_IO_PENDING, the worker carries it out on the channel, stores the outcome
 * under its OVERLAPPED record and signals the record's event, and OverlappedResult collects it.
 * The API's mutex guards the handle table and the planned disconnections, a file's mutex its queue
 * and results. The two are never held together, and workers are joined with neither held.
 */
#include "simulated_win32_hid_api.h"

#include <cstring>
#include <deque>
#include <vector>

#include "link/windows/wide_text.h"

namespace wintest {
namespace {

// Kept per thread as in Win32, so a failure in one thread does not overwrite another's code.
// Success does not reset it; it means something only right after a failed call.
thread_local DWORD tLastError = ERROR_SUCCESS;

// Returns false so that a caller can store the code and leave in one statement.
bool Fail(DWORD aError) {
  tLastError = aError;
  return false;
}

}  // namespace

// Shared by the handle table, the worker and calls in progress, so it outlives its removal from
// the table until the last of them is done.
struct TSimulatedWin32HidApi::TFile {
  std::string Path;
  std::unique_ptr<usb::IHidChannel> Channel;
  // An auto-reset event, initially unsignalled: a wait that it ends also consumes it.
  HANDLE Cancel = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::mutex Mutex;
  // Serves two kinds of waiter, the worker waiting for work and OverlappedResult waiting for an
  // outcome; that is why it is signalled with notify_all.
  std::condition_variable Changed;
  struct TTransfer {
    bool Write;
    // The caller's memory, not a copy. Buffer and record must stay valid until the transfer has
    // completed.
    std::uint8_t* Buffer;
    DWORD Size;
    OVERLAPPED* Overlapped;
  };
  std::deque<TTransfer> Queue;
  // The record the worker is busy with, null in between. It lets CancelTransfer tell a running
  // transfer from a finished one.
  OVERLAPPED* Running = nullptr;
  // Completions by record: error code and bytes.
  std::map<OVERLAPPED*, std::pair<DWORD, DWORD>> Done;
  bool Stopping = false;
  std::thread Worker;

  ~TFile() { ::CloseHandle(Cancel); }
};

TSimulatedWin32HidApi::TSimulatedWin32HidApi(std::shared_ptr<sim::TVirtualHidPlatform> aPlatform)
    : fPlatform(std::move(aPlatform)) {}

TSimulatedWin32HidApi::~TSimulatedWin32HidApi() {
  std::map<std::intptr_t, std::shared_ptr<TFile>> files;
  {
    std::lock_guard lock(fMutex);
    // Emptying the table under the lock and joining after it matters: a worker finishing a read
    // takes fMutex itself, and joining while holding it would deadlock.
    files.swap(fFiles);
  }
  for (auto& [handle, file] : files) {
    {
      std::lock_guard lock(file->Mutex);
      file->Stopping = true;
    }
    ::SetEvent(file->Cancel);
    file->Changed.notify_all();
    file->Worker.join();
  }
}

// Lets aReadsBefore more reads succeed on the path, then the next one finds the device gone.
// Calling it again for the same path starts afresh and brings the device back.
void TSimulatedWin32HidApi::DisconnectAfterReads(const std::string& aPath, int aReadsBefore) {
  std::lock_guard lock(fMutex);
  fDisconnects[aPath] = {aReadsBefore, false};
}

std::size_t TSimulatedWin32HidApi::OpenFiles() const {
  std::lock_guard lock(fMutex);
  return fFiles.size();
}

bool TSimulatedWin32HidApi::Disconnected(const std::string& aPath) {
  std::lock_guard lock(fMutex);
  const auto it = fDisconnects.find(aPath);
  // A planned disconnection does not count yet; Gone is set only by the read that runs into it.
  return it != fDisconnects.end() && it->second.Gone;
}

bool TSimulatedWin32HidApi::InterfacePath(const usb::TGuid& aClass, int aIndex, std::wstring& aPath) {
  std::string path;
  // This code is how an enumeration by rising index learns that it has passed the last device.
  if (!fPlatform->GetInterfacePath(aClass, aIndex, path)) return Fail(ERROR_NO_MORE_ITEMS);
  aPath = usb::ToWide(path);
  return true;
}

HANDLE TSimulatedWin32HidApi::OpenDevice(const std::wstring& aPath, DWORD aAccess, DWORD aFlags) {
  usb::TChannelKind kind = usb::TChannelKind::ckDevice;
  // Only an overlapped handle with exactly one direction becomes a read or write channel; any
  // other combination stays a device channel.
  const bool overlapped = (aFlags & FILE_FLAG_OVERLAPPED) != 0;
  if (overlapped && aAccess == GENERIC_READ) kind = usb::TChannelKind::ckRead;
  if (overlapped && aAccess == GENERIC_WRITE) kind = usb::TChannelKind::ckWrite;
  auto file = std::make_shared<TFile>();
  file->Path = usb::FromWide(aPath);
  if (Disconnected(file->Path)) {
    tLastError = ERROR_DEVICE_NOT_CONNECTED;
    return INVALID_HANDLE_VALUE;
  }
  file->Channel = fPlatform->Open(file->Path, kind);
  if (!file->Channel) {
    tLastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  // The worker starts before the handle enters the table, so whoever finds the file there can join
  // a running thread. The lambda's copy of the pointer keeps the file alive.
  file->Worker = std::thread([this, file] { RunTransfers(file); });
  std::lock_guard lock(fMutex);
  // A plain counter, not a system handle; it has meaning only as a key into fFiles.
  const std::intptr_t handle = fNextHandle++;
  fFiles[handle] = file;
  return reinterpret_cast<HANDLE>(handle);
}

void TSimulatedWin32HidApi::CloseDevice(HANDLE aDevice) {
  std::shared_ptr<TFile> file;
  {
    std::lock_guard lock(fMutex);
    const auto it = fFiles.find(reinterpret_cast<std::intptr_t>(aDevice));
    // Closing an unknown or already closed handle does nothing. As the entry is erased under the
    // lock, only one caller gets to stop the worker.
    if (it == fFiles.end()) return;
    file = it->second;
    fFiles.erase(it);
  }
  {
    std::lock_guard lock(file->Mutex);
    // Set under the file's mutex and before the event. The worker resets the event under the same
    // mutex, so it either sees Stopping or has done its reset already, and the signal ending its
    // channel call cannot be lost.
    file->Stopping = true;
  }
  ::SetEvent(file->Cancel);
  file->Changed.notify_all();
  file->Worker.join();
}

// Returns a shared pointer, so the file stays valid for the caller even if another thread closes
// the handle meanwhile.
std::shared_ptr<TSimulatedWin32HidApi::TFile> TSimulatedWin32HidApi::Find(HANDLE aHandle) const {
  std::lock_guard lock(fMutex);
  const auto it = fFiles.find(reinterpret_cast<std::intptr_t>(aHandle));
  return it == fFiles.end() ? nullptr : it->second;
}

bool TSimulatedWin32HidApi::GetAttributes(HANDLE aDevice, std::uint16_t& aVendorID,
                                          std::uint16_t& aProductID) {
  const auto file = Find(aDevice);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  for (const auto& device : fPlatform->Devices()) {
    if (device->Path() != file->Path) continue;
    aVendorID = device->Info().VendorID;
    aProductID = device->Info().ProductID;
    return true;
  }
  return Fail(ERROR_DEVICE_NOT_CONNECTED);
}

bool TSimulatedWin32HidApi::GetCaps(HANDLE aDevice, usb::THidCapabilities& aCapabilities) {
  const auto file = Find(aDevice);
  return file ? file->Channel->GetCapabilities(aCapabilities) : Fail(ERROR_INVALID_HANDLE);
}

bool TSimulatedWin32HidApi::SetNumInputBuffers(HANDLE aDevice, ULONG aCount) {
  const auto file = Find(aDevice);
  return file ? file->Channel->SetNumInputBuffers(aCount) : Fail(ERROR_INVALID_HANDLE);
}

bool TSimulatedWin32HidApi::GetString(HANDLE aDevice, usb::THidString aWhich, void* aBuffer, ULONG aBytes) {
  const auto file = Find(aDevice);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  // Counts whole UTF-16 units: 9 bytes give 4 units to ask for and 8 bytes to copy, and the odd
  // byte is left alone. The extra zeroed unit keeps the vector from being empty when aBytes is 0.
  std::vector<char16_t> units(aBytes / sizeof(char16_t) + 1, 0);
  if (!file->Channel->GetString(aWhich, units.data(), aBytes / sizeof(char16_t)))
    return Fail(ERROR_GEN_FAILURE);
  std::memcpy(aBuffer, units.data(), aBytes / sizeof(char16_t) * sizeof(char16_t));
  return true;
}

bool TSimulatedWin32HidApi::StartRead(HANDLE aDevice, void* aBuffer, DWORD aSize, OVERLAPPED* aOverlapped) {
  return Start(aDevice, false, static_cast<std::uint8_t*>(aBuffer), aSize, aOverlapped);
}

bool TSimulatedWin32HidApi::StartWrite(HANDLE aDevice, const void* aData, DWORD aSize,
                                       OVERLAPPED* aOverlapped) {
  // The worker only reads from a write's buffer.
  return Start(aDevice, true, static_cast<std::uint8_t*>(const_cast<void*>(aData)), aSize, aOverlapped);
}

bool TSimulatedWin32HidApi::Start(HANDLE aDevice, bool aWrite, std::uint8_t* aBuffer, DWORD aSize,
                                  OVERLAPPED* aOverlapped) {
  const auto file = Find(aDevice);
  if (!file || !aOverlapped) return Fail(ERROR_INVALID_HANDLE);
  if (Disconnected(file->Path)) {
    if (!aWrite) ++fDisconnectedReads;
    return Fail(ERROR_DEVICE_NOT_CONNECTED);
  }
  {
    std::lock_guard lock(file->Mutex);
    // Callers may reuse a record; an uncollected result of its earlier transfer would otherwise be
    // taken for this one's.
    file->Done.erase(aOverlapped);
    file->Queue.push_back({aWrite, aBuffer, aSize, aOverlapped});
  }
  file->Changed.notify_all();
  // The normal outcome too is false, with ERROR_IO_PENDING, as for an overlapped call that has not
  // finished. No path returns true.
  return Fail(ERROR_IO_PENDING);
}

void TSimulatedWin32HidApi::RunTransfers(const std::shared_ptr<TFile>& aFile) {
  for (;;) {
    TFile::TTransfer transfer{};
    {
      std::unique_lock lock(aFile->Mutex);
      aFile->Changed.wait(lock, [&] { return aFile->Stopping || !aFile->Queue.empty(); });
      if (aFile->Stopping) {
        // Closing a handle ends what is still queued on it.
        for (const TFile::TTransfer& left : aFile->Queue) {
          aFile->Done[left.Overlapped] = {ERROR_OPERATION_ABORTED, 0};
          ::SetEvent(left.Overlapped->hEvent);
        }
        aFile->Queue.clear();
        aFile->Changed.notify_all();
        return;
      }
      transfer = aFile->Queue.front();
      aFile->Queue.pop_front();
      // Moved from queue to Running under one lock, so that a cancel finds the transfer in one
      // place or the other.
      aFile->Running = transfer.Overlapped;
      // A cancel meant for an earlier transfer must not end this one.
      ::ResetEvent(aFile->Cancel);
    }
    std::size_t transferred = 0;
    usb::TIoStatus status = usb::TIoStatus::ioFailed;
    const os::THandle cancel = reinterpret_cast<os::THandle>(aFile->Cancel);
    if (transfer.Write) {
      status =
          aFile->Channel->WritePacket(transfer.Buffer, transfer.Size, os::kInfinite, cancel, transferred);
    } else {
      status = aFile->Channel->ReadPacket(transfer.Buffer, transfer.Size, transferred, cancel);
    }
    DWORD error = ERROR_SUCCESS;
    if (status == usb::TIoStatus::ioCancelled) error = ERROR_OPERATION_ABORTED;
    if (status == usb::TIoStatus::ioFailed) error = ERROR_DEVICE_NOT_CONNECTED;
    // Only successful reads count towards a disconnection. With ReadsBefore at 1 the first read
    // lowers it to 0 and succeeds; the second sets Gone and fails although the channel delivered
    // data.
    if (!transfer.Write && error == ERROR_SUCCESS) {
      std::lock_guard lock(fMutex);
      ++fCompletedReads;
      const auto it = fDisconnects.find(aFile->Path);
      if (it != fDisconnects.end()) {
        if (it->second.Gone || it->second.ReadsBefore == 0) {
          it->second.Gone = true;
          error = ERROR_DEVICE_NOT_CONNECTED;
        } else {
          --it->second.ReadsBefore;
        }
      }
    }
    if (!transfer.Write && error == ERROR_DEVICE_NOT_CONNECTED) ++fDisconnectedReads;
    // A failed transfer reports no bytes, even if the channel had moved some.
    if (error != ERROR_SUCCESS) transferred = 0;
    {
      std::lock_guard lock(aFile->Mutex);
      aFile->Running = nullptr;
      // Stored before anyone is notified, so whoever wakes on the event finds the result ready.
      aFile->Done[transfer.Overlapped] = {error, static_cast<DWORD>(transferred)};
    }
    aFile->Changed.notify_all();
    ::SetEvent(transfer.Overlapped->hEvent);
  }
}

bool TSimulatedWin32HidApi::OverlappedResult(HANDLE aDevice, OVERLAPPED* aOverlapped, DWORD& aTransferred,
                                             bool aWait) {
  const auto file = Find(aDevice);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  std::unique_lock lock(file->Mutex);
  if (aWait) {
    // Waits for this very record; one that was never started on the handle would keep the caller
    // waiting for good.
    file->Changed.wait(lock, [&] { return file->Done.count(aOverlapped) != 0; });
  } else if (file->Done.count(aOverlapped) == 0) {
    return Fail(ERROR_IO_INCOMPLETE);
  }
  const auto [error, bytes] = file->Done[aOverlapped];
  // A result is handed out once. Asking again without waiting gives ERROR_IO_INCOMPLETE.
  file->Done.erase(aOverlapped);
  aTransferred = bytes;
  return error == ERROR_SUCCESS ? true : Fail(error);
}

bool TSimulatedWin32HidApi::CancelTransfer(HANDLE aDevice, OVERLAPPED* aOverlapped) {
  const auto file = Find(aDevice);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  {
    std::lock_guard lock(file->Mutex);
    for (auto it = file->Queue.begin(); it != file->Queue.end(); ++it) {
      if (it->Overlapped != aOverlapped) continue;
      file->Queue.erase(it);
      // A transfer still queued never reaches the channel; it completes here as aborted, and its
      // result is collected like any other.
      file->Done[aOverlapped] = {ERROR_OPERATION_ABORTED, 0};
      file->Changed.notify_all();
      ::SetEvent(aOverlapped->hEvent);
      return true;
    }
    // Neither queued nor running means that it has finished or was never started. For a running
    // one, true says only that the cancel was signalled; the outcome still comes from the worker.
    if (file->Running != aOverlapped) return Fail(ERROR_NOT_FOUND);
    // Running on the worker: its channel call ends on the cancel event.
    ::SetEvent(file->Cancel);
  }
  return true;
}

DWORD TSimulatedWin32HidApi::LastError() {
  return tLastError;
}

}  // namespace wintest
