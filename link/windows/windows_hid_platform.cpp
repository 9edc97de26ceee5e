/*
 * Finds, opens and watches HID devices on Windows. Open turns a path and a channel kind into a
 * TWindowsHidChannel; for a device-level channel it first takes the device's lock and afterwards
 * compares the IDs in the path with those of the device. Notices travel another way:
 * RegisterNotices ties a sink to an interface class, the notice window collects the events, and
 * ProcessNotices delivers them on the thread that calls it. The mutex guards the list of
 * registrations and is not held while a sink runs.
 */
#include "link/windows/windows_hid_platform.h"

#include <algorithm>
#include <cctype>

#include "link/os/exclusive_lock.h"
#include "link/windows/device_lock_file.h"
#include "link/windows/wide_text.h"
#include "link/windows/windows_hid_channel.h"

namespace usb {
namespace {

// Reads exactly four hex digits at aAt, in either case, and leaves aValue alone on failure.
bool ParseHex4(const std::string& aText, std::size_t aAt, std::uint16_t& aValue) {
  if (aAt + 4 > aText.size()) return false;
  std::uint16_t value = 0;
  for (std::size_t i = aAt; i < aAt + 4; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(aText[i])));
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    // "16d0" grows as 0x1, 0x16, 0x16d, 0x16d0; four digits just fill 16 bits.
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  aValue = value;
  return true;
}

}  // namespace

// Writes the two IDs together and just on a full match, so on false the caller's values are
// unchanged.
bool ParsePathIds(const std::string& aPath, std::uint16_t& aVendorID, std::uint16_t& aProductID) {
  std::string lower = aPath;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // "#vid_" 4 digits "&pid_" 4 digits "#"
  for (std::size_t at = lower.find("#vid_"); at != std::string::npos; at = lower.find("#vid_", at + 1)) {
    std::uint16_t vendor = 0, product = 0;
    // Offsets count from the "#": vendor digits at 5, "&pid_" at 9, product digits at 14, closing
    // "#" at 18. The order of the tests matters: compare throws when its start lies past the end,
    // and the first ParseHex4 has proved that at + 9 does not. On a mismatch the search goes on
    // one character further.
    if (ParseHex4(lower, at + 5, vendor) && lower.compare(at + 9, 5, "&pid_") == 0 &&
        ParseHex4(lower, at + 14, product) && at + 18 < lower.size() && lower[at + 18] == '#') {
      aVendorID = vendor;
      aProductID = product;
      return true;
    }
  }
  return false;
}

TWindowsHidPlatform::TWindowsHidPlatform() : TWindowsHidPlatform(std::make_shared<TSystemWin32HidApi>()) {}

// aApi must not be null, as it is asked for the HID class at once. This relies on fApi being
// declared before fHidClass, since members are initialised in declaration order.
TWindowsHidPlatform::TWindowsHidPlatform(std::shared_ptr<IWin32HidApi> aApi)
    : fApi(std::move(aApi)),
      fHidClass(fApi->HidGuid()),
      fNoticeWindow(std::make_unique<TDeviceNoticeWindow>()) {}

TWindowsHidPlatform::~TWindowsHidPlatform() {
  // The registrations end here, while fNoticeWindow still exists; members are destroyed after this
  // body.
  std::lock_guard lock(fRegistrationsMutex);
  for (const TRegistration& registration : fRegistrations)
    TDeviceNoticeWindow::Unregister(registration.Handle);
  fRegistrations.clear();
}

bool TWindowsHidPlatform::GetInterfacePath(const TGuid& aClass, int aIndex, std::string& aPath) {
  std::wstring path;
  if (!fApi->InterfacePath(aClass, aIndex, path)) return false;
  aPath = FromWide(path);
  return true;
}

std::unique_ptr<IHidChannel> TWindowsHidPlatform::Open(const std::string& aPath, TChannelKind aKind) {
  if (aPath.empty()) return nullptr;
  // These defaults serve the device-level channel: both directions, and no overlapped flag.
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD flags = 0;
  if (aKind == TChannelKind::ckRead) {
    access = GENERIC_READ;
    flags = FILE_FLAG_OVERLAPPED;
  } else if (aKind == TChannelKind::ckWrite) {
    access = GENERIC_WRITE;
    flags = FILE_FLAG_OVERLAPPED;
  }
  // The device-level channel is the one a program holds the device by: one program at a time, as the
  // lock on its lock file says. A device held elsewhere is not even opened.
  os::THandle lock = os::kNoneHandle;
  if (aKind == TChannelKind::ckDevice) {
    const std::string lockFile = DeviceLockFile(aPath);
    if (!lockFile.empty()) lock = os::OpenLockFile(lockFile.c_str());
    // Just lrHeldElsewhere refuses the open; with another result it goes on.
    if (os::TryLockExclusive(lock) == os::TLockResult::lrHeldElsewhere) {
      os::CloseHandle(lock);
      return nullptr;
    }
  }
  const HANDLE device = fApi->OpenDevice(ToWide(aPath), access, flags);
  // No channel owns the lock yet, so it has to be let go by hand.
  if (device == INVALID_HANDLE_VALUE || device == nullptr) {
    os::CloseHandle(lock);
    return nullptr;
  }
  // From here the channel owns the device and the lock, so returning null below closes both.
  auto channel = std::make_unique<TWindowsHidChannel>(fApi, device, aKind, lock);
  std::uint16_t pathVendor = 0, pathProduct = 0;
  // A path that names no IDs is opened without this comparison.
  if (aKind == TChannelKind::ckDevice && ParsePathIds(aPath, pathVendor, pathProduct)) {
    // The path text is what the link matches on; the device behind it must agree.
    std::uint16_t vendor = 0, product = 0;
    if (!fApi->GetAttributes(device, vendor, product) || vendor != pathVendor || product != pathProduct)
      return nullptr;
  }
  return channel;
}

// Looks at the lock file without opening the device. The answer can be outdated as soon as it is
// given; the lock taken in Open is what decides.
bool TWindowsHidPlatform::InUseElsewhere(const std::string& aPath) {
  const std::string lockFile = DeviceLockFile(aPath);
  return !lockFile.empty() && os::ExclusivelyLockedElsewhere(lockFile.c_str());
}

bool TWindowsHidPlatform::RegisterNotices(const TGuid& aClass, IDeviceNoticeSink* aSink) {
  if (!aSink || !fNoticeWindow) return false;
  std::lock_guard lock(fRegistrationsMutex);
  // Registering the same sink for the same class again succeeds without a second entry, which
  // would deliver each notice twice.
  for (const TRegistration& registration : fRegistrations)
    if (registration.Sink == aSink && registration.Class == aClass) return true;
  const HDEVNOTIFY handle = fNoticeWindow->Register(aClass);
  if (!handle) return false;
  fRegistrations.push_back({aSink, aClass, handle});
  return true;
}

void TWindowsHidPlatform::UnregisterNotices(IDeviceNoticeSink* aSink) {
  std::lock_guard lock(fRegistrationsMutex);
  // The predicate also ends the system's registration, which works because erase_if applies it
  // once to each entry. A sink registered for several classes loses them all.
  std::erase_if(fRegistrations, [&](const TRegistration& registration) {
    if (registration.Sink != aSink) return false;
    TDeviceNoticeWindow::Unregister(registration.Handle);
    return true;
  });
}

os::THandle TWindowsHidPlatform::NoticeHandle() const {
  return fNoticeWindow ? fNoticeWindow->NoticeEvent() : os::kNoneHandle;
}

void TWindowsHidPlatform::ProcessNotices() {
  if (!fNoticeWindow) return;
  for (const auto& [event, notice] : fNoticeWindow->TakeNotices()) {
    // A sink may unregister itself (or another) while it handles a notice, so each delivery looks
    // the registrations up afresh.
    std::vector<IDeviceNoticeSink*> sinks;
    {
      // Held for the copying alone: a sink that calls UnregisterNotices from DeviceNotice would
      // otherwise block on this non-recursive mutex.
      std::lock_guard lock(fRegistrationsMutex);
      for (const TRegistration& registration : fRegistrations)
        if (registration.Class == notice.ClassGuid) sinks.push_back(registration.Sink);
    }
    for (IDeviceNoticeSink* sink : sinks) {
      bool stillRegistered = false;
      {
        std::lock_guard lock(fRegistrationsMutex);
        // If the first of two sinks unregisters the second during its call, the second is skipped
        // although it is still in the copied list.
        stillRegistered = std::any_of(fRegistrations.begin(), fRegistrations.end(),
                                      [&](const TRegistration& r) { return r.Sink == sink; });
      }
      if (stillRegistered) sink->DeviceNotice(event, notice);
    }
  }
}

}  // namespace usb
