#pragma once

// Records and enumerations the Corvane's settings and status commands and the wireless handheld
// service commands carry.
//
// The in-memory structs are ordinary C++ structs; their wire form is produced and read only by the
// Encode/Decode pairs below, byte by byte, so it never depends on the compiler's layout:
// - packed: each field directly follows the one before,
// - multi-byte numbers little-endian,
// - a Boolean is one byte, 0 or 1 (on decode every non-zero byte reads as true),
// - an enumeration is one byte holding its ordinal.
//
// Enumerations have a fixed 8-bit underlying type, so every byte a station sends is a valid value of
// the type: Decode keeps an ordinal the program does not know unchanged, and Encode writes it back
// unchanged. A settings record read from a station with newer firmware therefore survives a
// read-modify-write. IsKnown tells a caller whether an ordinal is one this program names.
//
// Decode takes exactly the record's wire size; any other length is refused and leaves the record
// untouched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace station {

enum class TSpeedSteps : std::uint8_t { ss14, ss28, ss128 };
enum class TKeyStopMode : std::uint8_t { ksmTrackPowerToggle, ksmEmergencyStopToggle };
enum class TProgrammingType : std::uint8_t { ptNothing, ptBitOnly, ptByteOnly, ptBoth };
enum class TWirelessLostMode : std::uint8_t { wlmTrackPowerOff, wlmEmergencyStop, wlmNothing };

bool IsKnown(TSpeedSteps aValue);
bool IsKnown(TKeyStopMode aValue);
bool IsKnown(TProgrammingType aValue);
bool IsKnown(TWirelessLostMode aValue);

// The station's general settings (EEPROM).
struct TEEPromSettings {
  static constexpr std::size_t kWireSize = 16;

  TSpeedSteps DefaultSpeedSteps = TSpeedSteps::ss14;                         // offset 0
  bool EnableRailCom = false;                                                // offset 1
  bool EnableBitModifyOnLongAddress = false;                                 // offset 2
  TKeyStopMode KeyStopMode = TKeyStopMode::ksmTrackPowerToggle;              // offset 3
  TProgrammingType ProgrammingType = TProgrammingType::ptNothing;            // offset 4
  TWirelessLostMode WirelessLostMode = TWirelessLostMode::wlmTrackPowerOff;  // offset 5
  std::uint8_t WirelessLostTime = 0;                                         // offset 6
  std::uint8_t ChannelCount = 0;                                             // offset 7
  std::array<std::uint8_t, 8> Reserved{};                                    // offset 8, carried unchanged

  bool operator==(const TEEPromSettings&) const = default;
};

// The station's DCC settings (EEPROM).
struct TEEPromDCCSettings {
  static constexpr std::size_t kWireSize = 12;

  std::uint8_t StartupResetPackageCount = 0;   // offset 0
  std::uint8_t ContinueResetPackageCount = 0;  // offset 1
  std::uint8_t ProgramPackageCount = 0;        // offset 2
  bool BitVerifyToOne = false;                 // offset 3
  std::uint8_t ExternalSCDIncrement = 0;       // offset 4
  std::uint8_t InternalSCDIncrement = 0;       // offset 5
  std::uint16_t ExternalSCDLimit = 0;          // offset 6
  std::uint16_t InternalSCDLimit = 0;          // offset 8
  std::uint16_t ProgrammingSCDLimit = 0;       // offset 10

  bool operator==(const TEEPromDCCSettings&) const = default;
};

// The station's temperature and current limits, production flag and code byte (EEPROM).
struct TEEPromSecurity {
  static constexpr std::size_t kWireSize = 8;

  std::uint16_t MaxWorkingTemperature = 0;  // offset 0
  std::uint16_t CoolingTemperature = 0;     // offset 2
  std::uint16_t HighCurrentLimit = 0;       // offset 4
  bool UseForProduction = false;            // offset 6
  std::uint8_t Code = 0;                    // offset 7

  bool operator==(const TEEPromSecurity&) const = default;
};

// The station's momentary state.
struct TSystemStateData {
  static constexpr std::size_t kWireSize = 14;

  std::int16_t Current = 0;              // offset 0
  std::int16_t FilteredCurrent = 0;      // offset 2
  std::int16_t Temperature = 0;          // offset 4
  std::uint8_t CentralState = 0;         // offset 6
  std::uint8_t CentralStateEx = 0;       // offset 7
  std::uint8_t LastXBusAddress = 0;      // offset 8
  std::uint8_t LastRSSI = 0;             // offset 9
  std::uint8_t LastLQI = 0;              // offset 10
  std::uint8_t ActiveChannel = 0;        // offset 11
  std::uint16_t LastNetworkAddress = 0;  // offset 12

  bool operator==(const TSystemStateData&) const = default;
};

// The last RailCom report.
struct TRailComData {
  static constexpr std::size_t kWireSize = 6;

  std::uint8_t State = 0;        // offset 0
  std::uint8_t Reserved = 0;     // offset 1
  std::uint16_t Address = 0;     // offset 2
  std::uint8_t Temperature = 0;  // offset 4
  std::uint8_t Speed = 0;        // offset 5

  bool operator==(const TRailComData&) const = default;
};

// The wireless devices registered with the station. The 32 address bytes are kept as the station
// sends them; ChildNetworkAddress reads them as 16 little-endian 16-bit network addresses, the
// width network addresses have everywhere else on the link.
struct TNetworkChildren {
  static constexpr std::size_t kWireSize = 33;
  static constexpr int kMaxChildren = 16;

  std::uint8_t Count = 0;                         // offset 0
  std::array<std::uint8_t, 32> NetworkAddress{};  // offset 1

  bool operator==(const TNetworkChildren&) const = default;
};

// Network address of child aIndex (0 to 15); 0 for an index outside that range. Does not look at
// Count: the caller decides how many entries are meaningful.
std::uint16_t ChildNetworkAddress(const TNetworkChildren& aChildren, int aIndex);

// The station's wireless module. Name keeps the 64 bytes as sent; WirelessModuleName reads them as
// one byte per character.
struct TWirelessModuleVersion {
  static constexpr std::size_t kWireSize = 66;

  std::uint16_t Version = 0;            // offset 0
  std::array<std::uint8_t, 64> Name{};  // offset 2

  bool operator==(const TWirelessModuleVersion&) const = default;
};

// The name up to its first NUL byte (all 64 bytes when there is none), each byte taken as a
// Latin-1 character and returned as UTF-8.
std::string WirelessModuleName(const TWirelessModuleVersion& aVersion);

// A wireless handheld's version record (answer to its test-version command).
struct TTestVersion {
  static constexpr std::size_t kWireSize = 22;

  std::uint32_t ResourceVersion = 0;          // offset 0
  std::uint32_t ResourceRequiredVersion = 0;  // offset 4
  std::uint32_t SPIFlashTotalSize = 0;        // offset 8
  std::uint32_t SPIFlashResourceOffset = 0;   // offset 12
  std::uint32_t CPUType = 0;                  // offset 16
  std::uint16_t SoftwareVersion = 0;          // offset 20

  bool operator==(const TTestVersion&) const = default;
};

// A wireless handheld's raw input state (answer to its test-state command).
struct TTestState {
  static constexpr std::size_t kWireSize = 10;

  std::uint16_t ADC_PositionValue = 0;   // offset 0
  std::uint16_t ADC_BatteryValue = 0;    // offset 2
  std::uint16_t NumberButtonState = 0;   // offset 4
  std::uint8_t FunctionButtonState = 0;  // offset 6
  std::uint8_t Position = 0;             // offset 7
  std::uint8_t LQI = 0;                  // offset 8
  std::uint8_t RSSI = 0;                 // offset 9

  bool operator==(const TTestState&) const = default;
};

// A wireless handheld boot loader's flash information.
struct TFlashInfo {
  static constexpr std::size_t kWireSize = 9;

  std::uint32_t TotalSize = 0;       // offset 0
  std::uint32_t ResourceOffset = 0;  // offset 4
  std::uint8_t Valid = 0;            // offset 8

  bool operator==(const TFlashInfo&) const = default;
};

std::array<std::uint8_t, TEEPromSettings::kWireSize> Encode(const TEEPromSettings& aRecord);
std::array<std::uint8_t, TEEPromDCCSettings::kWireSize> Encode(const TEEPromDCCSettings& aRecord);
std::array<std::uint8_t, TEEPromSecurity::kWireSize> Encode(const TEEPromSecurity& aRecord);
std::array<std::uint8_t, TSystemStateData::kWireSize> Encode(const TSystemStateData& aRecord);
std::array<std::uint8_t, TRailComData::kWireSize> Encode(const TRailComData& aRecord);
std::array<std::uint8_t, TNetworkChildren::kWireSize> Encode(const TNetworkChildren& aRecord);
std::array<std::uint8_t, TWirelessModuleVersion::kWireSize> Encode(const TWirelessModuleVersion& aRecord);
std::array<std::uint8_t, TTestVersion::kWireSize> Encode(const TTestVersion& aRecord);
std::array<std::uint8_t, TTestState::kWireSize> Encode(const TTestState& aRecord);
std::array<std::uint8_t, TFlashInfo::kWireSize> Encode(const TFlashInfo& aRecord);

// True and aRecord filled when aBytes holds exactly the record's wire size; otherwise false and
// aRecord unchanged.
bool Decode(std::span<const std::uint8_t> aBytes, TEEPromSettings& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TEEPromDCCSettings& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TEEPromSecurity& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TSystemStateData& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TRailComData& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TNetworkChildren& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TWirelessModuleVersion& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TTestVersion& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TTestState& aRecord);
bool Decode(std::span<const std::uint8_t> aBytes, TFlashInfo& aRecord);

}  // namespace station
