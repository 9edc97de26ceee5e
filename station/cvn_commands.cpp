/*
 * Implements the station commands of TDevice as short exchanges over Transfer and TransferEx. Each
 * method first requires fMode to be dmProgram. Reads then send a request, wait for the reply and
 * decode it into the caller's variable; writes encode the value and send it without waiting, so
 * their True means sent, not accepted. CVN_GetNetworkChildren runs its own exchange because it
 * accepts short replies.
 */
#include <array>
#include <span>

#include "station/byte_order.h"
#include "station/device.h"

namespace station {
namespace {

constexpr std::uint32_t kReplyTimeoutMs = 500;
constexpr std::uint32_t kNetworkChildrenTimeoutMs = 100;

constexpr std::uint8_t kReadSerialNumber = 0x10;
constexpr std::uint8_t kWriteSerialNumber = 0x11;
constexpr std::uint8_t kReadSettings = 0x12;
constexpr std::uint8_t kWriteSettings = 0x13;
constexpr std::uint8_t kReadSecurity = 0x14;
constexpr std::uint8_t kWriteSecurity = 0x15;
constexpr std::uint8_t kReadDCCSettings = 0x16;
constexpr std::uint8_t kWriteDCCSettings = 0x17;
constexpr std::uint8_t kGetWirelessModuleVersion = 0x20;
constexpr std::uint8_t kSetAutoInformFlags = 0x50;
constexpr std::uint8_t kGetAutoInformFlags = 0x51;
constexpr std::uint8_t kRMBusGetData = 0x81;
constexpr std::uint8_t kRMBusProgramModule = 0x82;
// For these three pairs the reply header is one below the request's, 0x84 answering 0x85, so
// reading them needs TransferEx, which takes both headers.
constexpr std::uint8_t kSystemStateReply = 0x84;
constexpr std::uint8_t kSystemStateRequest = 0x85;
constexpr std::uint8_t kNetworkChildrenReply = 0x86;
constexpr std::uint8_t kNetworkChildrenRequest = 0x87;
constexpr std::uint8_t kRailComReply = 0x88;
constexpr std::uint8_t kRailComRequest = 0x89;

// Sends a command without waiting for an answer: True when the report was written.
bool Send(TDevice& aDevice, std::uint8_t aHeader, std::span<const std::uint8_t> aPayload) {
  // The size cast cannot cut anything off here: the longest payload sent from this file is the
  // 16-byte settings record.
  return aDevice.Transfer(aHeader, aPayload.data(), static_cast<std::uint16_t>(aPayload.size()), nullptr, 0,
                          nullptr, 0);
}

// Asks with aRequest and waits for a reply with aReplyHeader of exactly the record's size; the
// record is left alone otherwise.
template <typename TRecord>
bool ReadRecord(TDevice& aDevice, std::uint8_t aRequest, std::uint8_t aReplyHeader, TRecord& aRecord) {
  // Replies land in this local buffer, so a failed or short one never touches aRecord.
  std::array<std::uint8_t, TRecord::kWireSize> bytes{};
  std::uint16_t size = 0;
  // The size is compared only after a successful transfer. For TSystemStateData a reply of 13
  // bytes is refused, as 14 are needed.
  if (!aDevice.TransferEx(aRequest, aReplyHeader, nullptr, 0, bytes.data(),
                          static_cast<std::uint16_t>(bytes.size()), &size, kReplyTimeoutMs) ||
      size != bytes.size()) {
    return false;
  }
  // The record's type selects the Decode overload, and the buffer always has its wire size, so
  // this returns true.
  return Decode(bytes, aRecord);
}

// For commands whose answer is a single 32-bit number. Anything but four bytes is a failure, and
// aValue is then left as it was; bytes 01 02 00 00 give 513.
bool ReadCardinal(TDevice& aDevice, std::uint8_t aHeader, std::uint32_t& aValue) {
  std::array<std::uint8_t, 4> bytes{};
  std::uint16_t size = 0;
  if (!aDevice.Transfer(aHeader, nullptr, 0, bytes.data(), static_cast<std::uint16_t>(bytes.size()), &size,
                        kReplyTimeoutMs) ||
      size != bytes.size()) {
    return false;
  }
  aValue = GetLE32(bytes, 0);
  return true;
}

bool WriteCardinal(TDevice& aDevice, std::uint8_t aHeader, std::uint32_t aValue) {
  std::array<std::uint8_t, 4> bytes{};
  PutLE32(bytes, 0, aValue);
  return Send(aDevice, aHeader, bytes);
}

}  // namespace

// Every command below needs the station running its firmware; in the bootloader or before
// identification it is refused without traffic.

bool TDevice::CVN_GetAutoInformFlags(std::uint32_t& AutoInformFlags) {
  // The mode test stands first so that && skips the transfer when it fails; the caller's value
  // then stays unchanged.
  return fMode == TDeviceMode::dmProgram && ReadCardinal(*this, kGetAutoInformFlags, AutoInformFlags);
}

bool TDevice::CVN_SetAutoInformFlags(std::uint32_t AutoInformFlags) {
  return fMode == TDeviceMode::dmProgram && WriteCardinal(*this, kSetAutoInformFlags, AutoInformFlags);
}

bool TDevice::CVN_ReadSerialNumber(std::uint32_t& SerialNumber) {
  return fMode == TDeviceMode::dmProgram && ReadCardinal(*this, kReadSerialNumber, SerialNumber);
}

// To see which number the station holds afterwards, call CVN_ReadSerialNumber.
bool TDevice::CVN_WriteSerialNumber(std::uint32_t SerialNumber) {
  return fMode == TDeviceMode::dmProgram && WriteCardinal(*this, kWriteSerialNumber, SerialNumber);
}

bool TDevice::CVN_ReadSettings(TEEPromSettings& Settings) {
  return fMode == TDeviceMode::dmProgram && ReadRecord(*this, kReadSettings, kReadSettings, Settings);
}

bool TDevice::CVN_WriteSettings(const TEEPromSettings& Settings) {
  // The array Encode returns is a temporary that lives until this statement ends, long enough for
  // Send but not for a span kept longer.
  return fMode == TDeviceMode::dmProgram && Send(*this, kWriteSettings, Encode(Settings));
}

bool TDevice::CVN_ReadSecurity(TEEPromSecurity& Security) {
  return fMode == TDeviceMode::dmProgram && ReadRecord(*this, kReadSecurity, kReadSecurity, Security);
}

bool TDevice::CVN_WriteSecurity(const TEEPromSecurity& Security) {
  return fMode == TDeviceMode::dmProgram && Send(*this, kWriteSecurity, Encode(Security));
}

bool TDevice::CVN_ReadDCCSettings(TEEPromDCCSettings& DCCSettings) {
  return fMode == TDeviceMode::dmProgram &&
         ReadRecord(*this, kReadDCCSettings, kReadDCCSettings, DCCSettings);
}

bool TDevice::CVN_WriteDCCSettings(const TEEPromDCCSettings& DCCSettings) {
  return fMode == TDeviceMode::dmProgram && Send(*this, kWriteDCCSettings, Encode(DCCSettings));
}

bool TDevice::CVN_GetWirelessModuleVersion(TWirelessModuleVersion& WirelessModuleVersion) {
  return fMode == TDeviceMode::dmProgram &&
         ReadRecord(*this, kGetWirelessModuleVersion, kGetWirelessModuleVersion, WirelessModuleVersion);
}

bool TDevice::CVN_RMBus_GetData(std::uint8_t GroupAddress) {
  // The one-byte payload is the parameter itself, viewed through a span that is valid only during
  // this call.
  return fMode == TDeviceMode::dmProgram && Send(*this, kRMBusGetData, std::span(&GroupAddress, 1));
}

bool TDevice::CVN_RMBus_ProgramModule(std::uint8_t ModuleAddress) {
  return fMode == TDeviceMode::dmProgram && Send(*this, kRMBusProgramModule, std::span(&ModuleAddress, 1));
}

bool TDevice::CVN_GetSystemState(TSystemStateData& SystemStateData) {
  return fMode == TDeviceMode::dmProgram &&
         ReadRecord(*this, kSystemStateRequest, kSystemStateReply, SystemStateData);
}

// Sends the same request as CVN_GetSystemState but returns at once, with an empty payload and no
// record to fill.
bool TDevice::CVN_SystemState_GetData() {
  // The station's answer (0x84) is left to whoever reads its incoming reports.
  return fMode == TDeviceMode::dmProgram && Send(*this, kSystemStateRequest, {});
}

bool TDevice::CVN_GetNetworkChildren(TNetworkChildren& NetworkChildren) {
  // Cleared before the mode test, so unlike the other reads a refused or failed call leaves zeros,
  // not the caller's earlier contents.
  NetworkChildren = {};
  if (fMode != TDeviceMode::dmProgram) return false;
  // Any length up to the record's is an answer; what did not arrive stays zero.
  std::array<std::uint8_t, TNetworkChildren::kWireSize> bytes{};
  std::uint16_t size = 0;
  if (!TransferEx(kNetworkChildrenRequest, kNetworkChildrenReply, nullptr, 0, bytes.data(),
                  static_cast<std::uint16_t>(bytes.size()), &size, kNetworkChildrenTimeoutMs)) {
    return false;
  }
  // Passes the whole 33-byte buffer, not just the received part, because Decode refuses other
  // lengths. After a 5-byte reply, Count and two addresses are filled.
  Decode(bytes, NetworkChildren);
  // A reported size above 33 returns false although the record has already been filled.
  return size <= bytes.size();
}

bool TDevice::CVN_GetRailCom(TRailComData& RailComData) {
  return fMode == TDeviceMode::dmProgram && ReadRecord(*this, kRailComRequest, kRailComReply, RailComData);
}

// The counterpart of CVN_GetRailCom for callers that must not block waiting for the reply.
bool TDevice::CVN_RailCom_GetData() {
  // The station's answer (0x88) is left to whoever reads its incoming reports.
  return fMode == TDeviceMode::dmProgram && Send(*this, kRailComRequest, {});
}

}  // namespace station
