/*
 * Puts a HID device behind the generic TUSB link, as a control channel plus one input and one
 * output endpoint. Packets inside TUSB carry the report ID in byte 0; Write adds that byte and
 * Read strips it, so callers handle data bytes only. Open has a fixed order: the device name comes
 * first because OpenPipe takes the path from it, and the capabilities come before the endpoints
 * because they set the packet sizes.
 */
#include "link/hid_usb.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "link/utf16.h"

namespace usb {
namespace {

// Both endpoints answer to this number, since TEndPoint masks the address: 0x81 & 0x1F and 0x01 &
// 0x1F are both 1.
constexpr std::uint8_t kReportEndPoint = 1;
// How many input reports the driver is asked to keep while nobody reads.
constexpr std::uint32_t kInputBufferCount = 512;
// Device strings are read into 80 UTF-16 units.
constexpr std::size_t kStringUnits = 80;

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

THidUsb::THidUsb(component::TComponent* aOwner, std::shared_ptr<IHidPlatform> aPlatform)
    : TUSB(aOwner), fPlatform(aPlatform ? std::move(aPlatform) : BoundHidPlatform()) {
  if (fPlatform) RegisterNotification();
}

THidUsb::~THidUsb() {
  // Closes while the object is still whole; in the base destructor, virtual calls no longer reach
  // this class's overrides.
  THidUsb::Close();
  UnregisterNotification();
}

std::shared_ptr<IHidChannel> THidUsb::ControlChannel() const {
  // Every pipe this component opens is a HID channel.
  return std::static_pointer_cast<IHidChannel>(ControlPipe());
}

void THidUsb::GetClassGuid(TGuid& aGuid) {
  aGuid = fPlatform ? fPlatform->HidClassGuid() : kHidInterfaceClass;
}

bool THidUsb::IsOwnDeviceInterface(const TDeviceNotice& aNotice) {
  // Close empties the device name, so after it no notice that carries a path matches.
  return aNotice.DeviceType == kDeviceTypeInterface && EqualIgnoringAsciiCase(aNotice.Name, DeviceName());
}

TPipe THidUsb::OpenPipe(std::uint8_t aAdress, TDirection aDirection, TTransferMode /*aTransferMode*/) {
  const std::string path = DeviceName();
  if (!fPlatform || path.empty()) return nullptr;
  TChannelKind kind = TChannelKind::ckDevice;
  // Address 0 selects the device-level channel whatever the direction.
  if (aAdress != 0) kind = aDirection == TDirection::dRead ? TChannelKind::ckRead : TChannelKind::ckWrite;
  return fPlatform->Open(path, kind);
}

bool THidUsb::ReadCapabilities() {
  // Cleared first, so a failed query cannot leave the lengths of a previously opened device
  // behind.
  fCapabilities = {};
  std::shared_ptr<IHidChannel> channel = ControlChannel();
  if (!channel) return false;
  THidCapabilities caps;
  if (!channel->GetCapabilities(caps)) return false;
  fCapabilities = caps;
  return true;
}

bool THidUsb::Open(const std::string& aDeviceName) {
  std::lock_guard openClose(OpenCloseMutex());
  // An open device is kept even if aDeviceName names another one; switching needs a Close first.
  if (Connected()) return true;
  if (!fPlatform || aDeviceName.empty()) return false;

  SetDeviceName(aDeviceName);
  std::shared_ptr<IPipe> control(OpenPipe(0, TDirection::dRead, TTransferMode::tmControl));
  bool opened = false;
  if (control) {
    SetControlPipe(control);
    ReadCapabilities();  // without capabilities both lengths stay 0: the device opens but moves no data
    opened = ControlChannel()->SetNumInputBuffers(kInputBufferCount);
  }
  if (!opened) {
    SetDeviceName("");
    Close();
    return false;
  }
  // CreateDirect starts the I/O thread at once, so input reports may be queued before
  // CallOnConnected runs.
  EndPointList().Add(
      TEndPoint::CreateDirect(this, 0x81, TTransferMode::tmInterrupt, fCapabilities.InputReportByteLength));
  EndPointList().Add(
      TEndPoint::CreateDirect(this, 0x01, TTransferMode::tmInterrupt, fCapabilities.OutputReportByteLength));
  CallOnConnected();
  StartDispatcher();
  return true;
}

// Opens the devices in turn, since the serial number is read from an open device, and closes each
// mismatch before trying the next index. CallOnConnected therefore runs for mismatches too.
bool THidUsb::OpenWithSerialNumber(const std::string& SerialNumber) {
  bool found = false;
  std::string path;
  for (int index = 0; !found && GetDeviceList(index, path);) {
    if (Open(path) && SerialNumberStr() == SerialNumber) {
      found = true;
    } else {
      Close();
      ++index;
    }
  }
  return found && Connected();
}

void THidUsb::Close() {
  TUSB::Close();
  SetDeviceName("");
}

std::string THidUsb::ReadString(THidString aWhich) {
  if (!Connected()) return {};
  std::shared_ptr<IHidChannel> channel = ControlChannel();
  if (!channel) return {};
  std::array<char16_t, kStringUnits> units{};
  if (!channel->GetString(aWhich, units.data(), units.size())) return {};
  // A string that fills all 80 units has no NUL; end is then the array's end and the whole array
  // is converted.
  const auto end = std::find(units.begin(), units.end(), u'\0');
  return Utf16ToUtf8(std::u16string_view(units.data(), static_cast<std::size_t>(end - units.begin())));
}

std::string THidUsb::ReadManufacturerStr() {
  return ReadString(THidString::hsManufacturer);
}
std::string THidUsb::ReadProductStr() {
  return ReadString(THidString::hsProduct);
}
std::string THidUsb::ReadSerialNumberStr() {
  return ReadString(THidString::hsSerialNumber);
}

bool THidUsb::Write(std::uint8_t EndPointAdress, const void* Buffer, std::uint16_t DataSize, bool WaitFor) {
  if (EndPointAdress != kReportEndPoint) return false;
  const std::uint16_t reportLength = fCapabilities.OutputReportByteLength;
  std::array<std::uint8_t, kMaxPacketBytes> report;
  // The packet always has the device's full report length, capped by the buffer. With a length of
  // 65, 10 data bytes land in bytes 1 to 10 and the other 55 stay zero, while data past 64 bytes
  // is cut off. A null Buffer sends zeros only.
  const std::size_t length = std::min<std::size_t>(reportLength, report.size());
  std::fill_n(report.begin(), length, std::uint8_t{0});
  if (Buffer && length > 1) {
    std::memcpy(report.data() + 1, Buffer, std::min<std::size_t>(DataSize, length - 1));
  }
  return TUSB::Write(kReportEndPoint, report.data(), static_cast<std::uint16_t>(length), WaitFor);
}

bool THidUsb::Read(std::uint8_t EndPointAdress, void* Buffer, std::uint16_t MaxReadBufferSize,
                   std::uint16_t& DataSize, std::uint32_t Timeout) {
  if (EndPointAdress != kReportEndPoint) return false;
  std::array<std::uint8_t, kMaxPacketBytes> report;
  std::uint16_t received = 0;
  if (!TUSB::Read(kReportEndPoint, report.data(), static_cast<std::uint16_t>(report.size()), received,
                  Timeout)) {
    return false;
  }
  // An empty packet has no report ID to drop and carries no report.
  if (received == 0) return false;
  // A 65-byte packet yields 64 data bytes, or 16 if MaxReadBufferSize is 16, and the rest of that
  // report is dropped. A packet holding only the ID succeeds with DataSize 0.
  DataSize = std::min<std::uint16_t>(static_cast<std::uint16_t>(received - 1), MaxReadBufferSize);
  if (DataSize > 0) std::memcpy(Buffer, report.data() + 1, DataSize);
  return true;
}

}  // namespace usb
