/*
 * Converts the station's and handhelds' records between C++ structs and the fixed-length byte
 * arrays that travel on the link. For each record type an Encode and a Decode use the same
 * offsets, so moving a field means changing both together, and kWireSize too if the length
 * changes. Decode checks the length first and then fills the caller's record; Encode cannot fail.
 * The helpers at the top handle flags, enumerations and signed numbers. Nothing is shared between
 * calls, so they may run in any order.
 */
#include "station/config_types.h"

#include "station/byte_order.h"

namespace station {
namespace {

// The cast loses nothing only because the enumerations here have an 8-bit underlying type; with a
// wider one, ordinal 256 would come out as 0.
template <typename TEnum>
std::uint8_t Ordinal(TEnum aValue) {
  return static_cast<std::uint8_t>(aValue);
}

// No range check: byte 7 becomes a TSpeedSteps of value 7 that matches no enumerator. Code that
// switches on a decoded value must expect that.
template <typename TEnum>
TEnum FromOrdinal(std::uint8_t aByte) {
  return static_cast<TEnum>(aByte);
}

std::uint8_t BooleanByte(bool aValue) {
  return aValue ? 1 : 0;
}
// Flags are normalised, unlike enumerations: a byte of 5 reads as true and is encoded again as 1.
bool BooleanFromByte(std::uint8_t aByte) {
  return aByte != 0;
}

// Keeps the 16 bits and reads them as two's complement, so 0xFFF6 (65526) becomes -10.
std::int16_t Signed16(std::uint16_t aValue) {
  return static_cast<std::int16_t>(aValue);
}
// The inverse of Signed16: -10 becomes 0xFFF6, which PutLE16 stores as F6 FF.
std::uint16_t Unsigned16(std::int16_t aValue) {
  return static_cast<std::uint16_t>(aValue);
}

}  // namespace

// Compares with the last enumerator, which works because ordinals run from 0 without gaps: 0 to 2
// are known here, 3 is not. An enumerator appended behind ss128 must replace it in this test; the
// three overloads below follow the same rule.
bool IsKnown(TSpeedSteps aValue) {
  return Ordinal(aValue) <= Ordinal(TSpeedSteps::ss128);
}
bool IsKnown(TKeyStopMode aValue) {
  return Ordinal(aValue) <= Ordinal(TKeyStopMode::ksmEmergencyStopToggle);
}
// ptBoth has ordinal 3, so 0 to 3 are known and 4 upwards are not.
bool IsKnown(TProgrammingType aValue) {
  return Ordinal(aValue) <= Ordinal(TProgrammingType::ptBoth);
}
bool IsKnown(TWirelessLostMode aValue) {
  return Ordinal(aValue) <= Ordinal(TWirelessLostMode::wlmNothing);
}

// The 0 for a bad index looks the same as an entry whose two bytes are zero, so a caller who must
// tell them apart checks the index itself.
std::uint16_t ChildNetworkAddress(const TNetworkChildren& aChildren, int aIndex) {
  // Must come before the cast below, which would turn -1 into a huge offset.
  if (aIndex < 0 || aIndex >= TNetworkChildren::kMaxChildren) return 0;
  // Two bytes per child: index 15 reads bytes 30 and 31, the last pair of the 32. Bytes 34 12 give
  // 0x1234.
  return GetLE16(aChildren.NetworkAddress, static_cast<std::size_t>(aIndex) * 2);
}

// The result can be longer than the 64 bytes read, up to 128, since each byte from 0x80 up takes
// two in UTF-8.
std::string WirelessModuleName(const TWirelessModuleVersion& aVersion) {
  std::string name;
  for (const std::uint8_t byte : aVersion.Name) {
    if (byte == 0) break;
    if (byte < 0x80) {
      name.push_back(static_cast<char>(byte));
    } else {
      // Two bytes suffice for 0x80 to 0xFF: the top two bits go into the lead byte, the low six
      // into the second. 0xE9 becomes C3 A9.
      name.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return name;
}

// Enumeration ordinals are written without asking IsKnown; a caller who wants only named values
// has to check before encoding.
std::array<std::uint8_t, TEEPromSettings::kWireSize> Encode(const TEEPromSettings& aRecord) {
  std::array<std::uint8_t, TEEPromSettings::kWireSize> bytes{};
  bytes[0] = Ordinal(aRecord.DefaultSpeedSteps);
  bytes[1] = BooleanByte(aRecord.EnableRailCom);
  bytes[2] = BooleanByte(aRecord.EnableBitModifyOnLongAddress);
  bytes[3] = Ordinal(aRecord.KeyStopMode);
  bytes[4] = Ordinal(aRecord.ProgrammingType);
  bytes[5] = Ordinal(aRecord.WirelessLostMode);
  bytes[6] = aRecord.WirelessLostTime;
  bytes[7] = aRecord.ChannelCount;
  // Eight reserved bytes fill offsets 8 to 15 and complete the 16-byte record.
  for (std::size_t i = 0; i < aRecord.Reserved.size(); ++i)
    bytes[8 + i] = aRecord.Reserved[i];
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TEEPromSettings& aRecord) {
  // Checking before the first assignment is what keeps aRecord whole on a refusal, and it keeps
  // the fixed indexes below inside the span.
  if (aBytes.size() != TEEPromSettings::kWireSize) return false;
  aRecord.DefaultSpeedSteps = FromOrdinal<TSpeedSteps>(aBytes[0]);
  aRecord.EnableRailCom = BooleanFromByte(aBytes[1]);
  aRecord.EnableBitModifyOnLongAddress = BooleanFromByte(aBytes[2]);
  aRecord.KeyStopMode = FromOrdinal<TKeyStopMode>(aBytes[3]);
  aRecord.ProgrammingType = FromOrdinal<TProgrammingType>(aBytes[4]);
  aRecord.WirelessLostMode = FromOrdinal<TWirelessLostMode>(aBytes[5]);
  aRecord.WirelessLostTime = aBytes[6];
  aRecord.ChannelCount = aBytes[7];
  for (std::size_t i = 0; i < aRecord.Reserved.size(); ++i)
    aRecord.Reserved[i] = aBytes[8 + i];
  return true;
}

// Six single bytes come first, so the 16-bit limits start at 6, 8 and 10 and end exactly at
// kWireSize, 12.
std::array<std::uint8_t, TEEPromDCCSettings::kWireSize> Encode(const TEEPromDCCSettings& aRecord) {
  std::array<std::uint8_t, TEEPromDCCSettings::kWireSize> bytes{};
  bytes[0] = aRecord.StartupResetPackageCount;
  bytes[1] = aRecord.ContinueResetPackageCount;
  bytes[2] = aRecord.ProgramPackageCount;
  bytes[3] = BooleanByte(aRecord.BitVerifyToOne);
  bytes[4] = aRecord.ExternalSCDIncrement;
  bytes[5] = aRecord.InternalSCDIncrement;
  // Low byte first: a limit of 300 (0x012C) is stored as 2C 01.
  PutLE16(bytes, 6, aRecord.ExternalSCDLimit);
  PutLE16(bytes, 8, aRecord.InternalSCDLimit);
  PutLE16(bytes, 10, aRecord.ProgrammingSCDLimit);
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TEEPromDCCSettings& aRecord) {
  // The last GetLE16 below reads bytes 10 and 11 and has no bounds check of its own, so it depends
  // on this test.
  if (aBytes.size() != TEEPromDCCSettings::kWireSize) return false;
  aRecord.StartupResetPackageCount = aBytes[0];
  aRecord.ContinueResetPackageCount = aBytes[1];
  aRecord.ProgramPackageCount = aBytes[2];
  aRecord.BitVerifyToOne = BooleanFromByte(aBytes[3]);
  aRecord.ExternalSCDIncrement = aBytes[4];
  aRecord.InternalSCDIncrement = aBytes[5];
  aRecord.ExternalSCDLimit = GetLE16(aBytes, 6);
  aRecord.InternalSCDLimit = GetLE16(aBytes, 8);
  aRecord.ProgrammingSCDLimit = GetLE16(aBytes, 10);
  return true;
}

// The temperatures are unsigned here, while TSystemStateData carries a signed one; the two need
// care when compared.
std::array<std::uint8_t, TEEPromSecurity::kWireSize> Encode(const TEEPromSecurity& aRecord) {
  std::array<std::uint8_t, TEEPromSecurity::kWireSize> bytes{};
  PutLE16(bytes, 0, aRecord.MaxWorkingTemperature);
  PutLE16(bytes, 2, aRecord.CoolingTemperature);
  PutLE16(bytes, 4, aRecord.HighCurrentLimit);
  bytes[6] = BooleanByte(aRecord.UseForProduction);
  bytes[7] = aRecord.Code;
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TEEPromSecurity& aRecord) {
  if (aBytes.size() != TEEPromSecurity::kWireSize) return false;
  aRecord.MaxWorkingTemperature = GetLE16(aBytes, 0);
  aRecord.CoolingTemperature = GetLE16(aBytes, 2);
  aRecord.HighCurrentLimit = GetLE16(aBytes, 4);
  aRecord.UseForProduction = BooleanFromByte(aBytes[6]);
  aRecord.Code = aBytes[7];
  return true;
}

// The three measurements are signed and pass through Unsigned16, because PutLE16 takes unsigned
// values.
std::array<std::uint8_t, TSystemStateData::kWireSize> Encode(const TSystemStateData& aRecord) {
  std::array<std::uint8_t, TSystemStateData::kWireSize> bytes{};
  PutLE16(bytes, 0, Unsigned16(aRecord.Current));
  PutLE16(bytes, 2, Unsigned16(aRecord.FilteredCurrent));
  PutLE16(bytes, 4, Unsigned16(aRecord.Temperature));
  bytes[6] = aRecord.CentralState;
  bytes[7] = aRecord.CentralStateEx;
  bytes[8] = aRecord.LastXBusAddress;
  bytes[9] = aRecord.LastRSSI;
  bytes[10] = aRecord.LastLQI;
  bytes[11] = aRecord.ActiveChannel;
  PutLE16(bytes, 12, aRecord.LastNetworkAddress);
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TSystemStateData& aRecord) {
  if (aBytes.size() != TSystemStateData::kWireSize) return false;
  // Without Signed16 a small negative reading would look huge: bytes 9C FF are 65436 unsigned but
  // -100 signed.
  aRecord.Current = Signed16(GetLE16(aBytes, 0));
  aRecord.FilteredCurrent = Signed16(GetLE16(aBytes, 2));
  aRecord.Temperature = Signed16(GetLE16(aBytes, 4));
  aRecord.CentralState = aBytes[6];
  aRecord.CentralStateEx = aBytes[7];
  aRecord.LastXBusAddress = aBytes[8];
  aRecord.LastRSSI = aBytes[9];
  aRecord.LastLQI = aBytes[10];
  aRecord.ActiveChannel = aBytes[11];
  aRecord.LastNetworkAddress = GetLE16(aBytes, 12);
  return true;
}

// Reserved is written from the record, not zeroed, so a decoded record encodes to the same six
// bytes.
std::array<std::uint8_t, TRailComData::kWireSize> Encode(const TRailComData& aRecord) {
  std::array<std::uint8_t, TRailComData::kWireSize> bytes{};
  bytes[0] = aRecord.State;
  bytes[1] = aRecord.Reserved;
  PutLE16(bytes, 2, aRecord.Address);
  bytes[4] = aRecord.Temperature;
  bytes[5] = aRecord.Speed;
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TRailComData& aRecord) {
  if (aBytes.size() != TRailComData::kWireSize) return false;
  aRecord.State = aBytes[0];
  aRecord.Reserved = aBytes[1];
  aRecord.Address = GetLE16(aBytes, 2);
  aRecord.Temperature = aBytes[4];
  aRecord.Speed = aBytes[5];
  return true;
}

// Count is not compared with the addresses; all 32 address bytes go out, at offsets 1 to 32,
// whatever it says.
std::array<std::uint8_t, TNetworkChildren::kWireSize> Encode(const TNetworkChildren& aRecord) {
  std::array<std::uint8_t, TNetworkChildren::kWireSize> bytes{};
  bytes[0] = aRecord.Count;
  for (std::size_t i = 0; i < aRecord.NetworkAddress.size(); ++i)
    bytes[1 + i] = aRecord.NetworkAddress[i];
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TNetworkChildren& aRecord) {
  if (aBytes.size() != TNetworkChildren::kWireSize) return false;
  // Taken as sent, so it can exceed kMaxChildren. A loop up to Count gets 0 from
  // ChildNetworkAddress for indexes past 15.
  aRecord.Count = aBytes[0];
  for (std::size_t i = 0; i < aRecord.NetworkAddress.size(); ++i)
    aRecord.NetworkAddress[i] = aBytes[1 + i];
  return true;
}

std::array<std::uint8_t, TWirelessModuleVersion::kWireSize> Encode(const TWirelessModuleVersion& aRecord) {
  std::array<std::uint8_t, TWirelessModuleVersion::kWireSize> bytes{};
  PutLE16(bytes, 0, aRecord.Version);
  // Copies all 64 bytes, even those behind a NUL, so a decoded record encodes to identical bytes.
  for (std::size_t i = 0; i < aRecord.Name.size(); ++i)
    bytes[2 + i] = aRecord.Name[i];
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TWirelessModuleVersion& aRecord) {
  if (aBytes.size() != TWirelessModuleVersion::kWireSize) return false;
  aRecord.Version = GetLE16(aBytes, 0);
  for (std::size_t i = 0; i < aRecord.Name.size(); ++i)
    aRecord.Name[i] = aBytes[2 + i];
  return true;
}

// Five 32-bit numbers take offsets 0 to 19, and the 16-bit software version ends the record at 22
// bytes.
std::array<std::uint8_t, TTestVersion::kWireSize> Encode(const TTestVersion& aRecord) {
  std::array<std::uint8_t, TTestVersion::kWireSize> bytes{};
  PutLE32(bytes, 0, aRecord.ResourceVersion);
  PutLE32(bytes, 4, aRecord.ResourceRequiredVersion);
  PutLE32(bytes, 8, aRecord.SPIFlashTotalSize);
  PutLE32(bytes, 12, aRecord.SPIFlashResourceOffset);
  PutLE32(bytes, 16, aRecord.CPUType);
  PutLE16(bytes, 20, aRecord.SoftwareVersion);
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TTestVersion& aRecord) {
  if (aBytes.size() != TTestVersion::kWireSize) return false;
  // Four bytes, lowest first: 78 56 34 12 reads as 0x12345678.
  aRecord.ResourceVersion = GetLE32(aBytes, 0);
  aRecord.ResourceRequiredVersion = GetLE32(aBytes, 4);
  aRecord.SPIFlashTotalSize = GetLE32(aBytes, 8);
  aRecord.SPIFlashResourceOffset = GetLE32(aBytes, 12);
  aRecord.CPUType = GetLE32(aBytes, 16);
  aRecord.SoftwareVersion = GetLE16(aBytes, 20);
  return true;
}

std::array<std::uint8_t, TTestState::kWireSize> Encode(const TTestState& aRecord) {
  std::array<std::uint8_t, TTestState::kWireSize> bytes{};
  PutLE16(bytes, 0, aRecord.ADC_PositionValue);
  PutLE16(bytes, 2, aRecord.ADC_BatteryValue);
  PutLE16(bytes, 4, aRecord.NumberButtonState);
  bytes[6] = aRecord.FunctionButtonState;
  bytes[7] = aRecord.Position;
  // LQI comes before RSSI here, whereas TSystemStateData has RSSI first; the order must not be
  // copied from one to the other.
  bytes[8] = aRecord.LQI;
  bytes[9] = aRecord.RSSI;
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TTestState& aRecord) {
  if (aBytes.size() != TTestState::kWireSize) return false;
  aRecord.ADC_PositionValue = GetLE16(aBytes, 0);
  aRecord.ADC_BatteryValue = GetLE16(aBytes, 2);
  aRecord.NumberButtonState = GetLE16(aBytes, 4);
  aRecord.FunctionButtonState = aBytes[6];
  aRecord.Position = aBytes[7];
  aRecord.LQI = aBytes[8];
  aRecord.RSSI = aBytes[9];
  return true;
}

std::array<std::uint8_t, TFlashInfo::kWireSize> Encode(const TFlashInfo& aRecord) {
  std::array<std::uint8_t, TFlashInfo::kWireSize> bytes{};
  PutLE32(bytes, 0, aRecord.TotalSize);
  PutLE32(bytes, 4, aRecord.ResourceOffset);
  // Valid is a plain byte rather than a flag, so values other than 0 and 1 survive decoding and
  // encoding.
  bytes[8] = aRecord.Valid;
  return bytes;
}

bool Decode(std::span<const std::uint8_t> aBytes, TFlashInfo& aRecord) {
  // Nine bytes with no padding; copying the struct's memory instead would usually involve 12.
  if (aBytes.size() != TFlashInfo::kWireSize) return false;
  aRecord.TotalSize = GetLE32(aBytes, 0);
  aRecord.ResourceOffset = GetLE32(aBytes, 4);
  aRecord.Valid = aBytes[8];
  return true;
}

}  // namespace station
