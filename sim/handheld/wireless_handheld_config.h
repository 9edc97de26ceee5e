#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "station/config_types.h"

namespace sim {

// Everything a wireless handheld holds at power-up.
struct TWirelessHandheldConfig {
  static constexpr std::uint8_t kDefaultResetEEPromCode = 0xEE;

  std::uint16_t NetworkAddress = 0x0001;
  std::uint16_t MACAddr = 0x4A01;
  // Runs its boot loader at power-up; so it does anyway when its firmware is not valid.
  bool InBootLoader = false;

  // What the firmware's version record names; the flash fields come from the flash below.
  std::uint16_t SoftwareVersion = 0x0102;
  std::uint32_t ResourceVersion = 3;
  std::uint32_t ResourceRequiredVersion = 3;
  std::uint32_t CPUType = 0x2A;
  station::TTestState TestState = DefaultTestState();

  // The boot loader's flash: size in whole 4096-byte sectors, where the resources begin, contents
  // from address 0 (the rest blank). The firmware is valid while its first 4 bytes (the reset
  // vector) are not blank.
  std::uint32_t FlashSize = 0x20000;
  std::uint32_t ResourceOffset = 0x18000;
  std::vector<std::uint8_t> Flash = SampleFlash();
  // The EEPROM behind the 48-byte test window.
  std::vector<std::uint8_t> EEProm = SampleEEProm();
  // The reset code (one byte, not 0) that asks the boot loader to clear the EEPROM as well; a reset
  // with any other code but 0 is refused.
  std::uint8_t ResetEEPromCode = kDefaultResetEEPromCode;

  // Device time: how long a sector erase keeps the boot loader busy, and how long a restart (not the
  // power-up: the handheld is running from the start) takes until it answers on the radio again.
  std::chrono::microseconds SectorEraseTime{0};
  std::chrono::microseconds StartupTime{0};

  static station::TTestState DefaultTestState();
  // A firmware in the first two sectors and resources at 0x18000.
  static std::vector<std::uint8_t> SampleFlash();
  static std::vector<std::uint8_t> SampleEEProm();
};

}  // namespace sim
