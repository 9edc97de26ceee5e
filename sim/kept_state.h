#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

// A device memory that keeps its contents without power. The Corvane's sectors, its EEPROM sector
// among them, are one address space and count as its flash here.
enum class TKeptMemory : std::uint8_t { kmFlash, kmEEProm };

// Told of every change to what a simulated device keeps while the program that talks to it ends: its
// memories and a few values (mode, marks, stored records, versions). The device calls it on its own
// thread, under its own lock, as the change is made and before it answers the command that made it,
// so what was saved is never behind what the host was told. It must not call back into the device.
// A device without one pays a null test per change and nothing more.
class IKeptStateObserver {
 public:
  virtual ~IKeptStateObserver() = default;
  // aBytes now stand in aMemory from aAdress on: after a write, an erase or a committed block.
  virtual void MemoryChanged(TKeptMemory aMemory, std::uint32_t aAdress,
                             std::span<const std::uint8_t> aBytes) = 0;
  // The value aName (one of kept::) now holds aBytes. A device reports all its values once when the
  // observer is attached.
  virtual void ValueChanged(std::string_view aName, std::span<const std::uint8_t> aBytes) = 0;
};

// The kept values' names and their bytes. The names also stand in a state folder (state_folder.h),
// so they never change meaning.
namespace kept {
// The Corvane's.
inline constexpr std::string_view kMode = "mode";                     // 1 byte, TCorvaneMode
inline constexpr std::string_view kFirmwareValid = "firmware-valid";  // 1 byte, 0 or 1
// Its stored records, as they travel on the wire.
inline constexpr std::string_view kSerialNumber = "serial-number";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kSecurity = "security";
inline constexpr std::string_view kDCCSettings = "dcc-settings";
inline constexpr std::string_view kAutoInformFlags = "auto-inform-flags";
// The Tavik's: XBus version, XBus sub-version, software version high byte first; and 1 byte, 0 or 1.
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kBootMode = "boot-mode";
// A wireless handheld's: 1 byte, 0 or 1; and 2 bytes, little-endian.
inline constexpr std::string_view kBootLoader = "boot-loader";
inline constexpr std::string_view kMACAddress = "mac-address";
}  // namespace kept

}  // namespace sim
