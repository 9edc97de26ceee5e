/*
 * Turns the raw bytes of a device-change record into a TDeviceNotice. Event, null pointer, size
 * and device type are checked in that order before the class GUID and name are copied out, and the
 * first failed check ends with no notice. Fields are copied with memcpy, so the record needs no
 * particular alignment.
 */
#include "link/windows/device_notice_record.h"

#include <cstring>
#include <string>

#include "link/os/windows/windows_api.h"
#include "link/utf16.h"
#include "link/windows/device_broadcast.h"

namespace usb {
namespace {

constexpr std::size_t kHeaderBytes = 12;     // size, device type, reserved
constexpr std::size_t kInterfaceFixed = 28;  // the header, the class GUID

std::uint32_t ReadUint32(const unsigned char* aAt) {
  std::uint32_t value = 0;
  std::memcpy(&value, aAt, sizeof value);
  return value;
}

}  // namespace

std::optional<TDeviceNotice> DecodeDeviceNotice(std::uint32_t aEvent, const void* aRecord) {
  if (aEvent != kDeviceArrival && aEvent != kDeviceRemoveComplete) return std::nullopt;
  if (!aRecord) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(aRecord);
  const std::uint32_t size = ReadUint32(bytes);
  // From here on bytes 12 to 27, the GUID, are known to lie inside the record.
  if (size < kInterfaceFixed) return std::nullopt;
  if (ReadUint32(bytes + 4) != kDeviceTypeInterface) return std::nullopt;
  TDeviceNotice notice;
  notice.DeviceType = kDeviceTypeInterface;
  GUID guid{};
  std::memcpy(&guid, bytes + kHeaderBytes, sizeof guid);
  notice.ClassGuid.Data1 = guid.Data1;
  notice.ClassGuid.Data2 = guid.Data2;
  notice.ClassGuid.Data3 = guid.Data3;
  std::memcpy(notice.ClassGuid.Data4.data(), guid.Data4, sizeof guid.Data4);
  std::u16string name;
  // Only whole units are read: with size 33 the loop takes those at 28 and 30 and leaves the odd
  // last byte.
  for (std::size_t at = kInterfaceFixed; at + sizeof(char16_t) <= size; at += sizeof(char16_t)) {
    char16_t unit = 0;
    std::memcpy(&unit, bytes + at, sizeof unit);
    if (unit == 0) break;
    name.push_back(unit);
  }
  notice.Name = Utf16ToUtf8(name);
  return notice;
}

// Ties the hand-written offset and codes to the system's own declarations, so a mismatch fails the
// build.
static_assert(kInterfaceFixed == offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
static_assert(kDeviceArrival == DBT_DEVICEARRIVAL && kDeviceRemoveComplete == DBT_DEVICEREMOVECOMPLETE);
static_assert(kDeviceTypeInterface == DBT_DEVTYP_DEVICEINTERFACE);

}  // namespace usb
