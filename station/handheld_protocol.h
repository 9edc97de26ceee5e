#pragma once

// The commands a wireless handheld takes through the Corvane's radio tunnel: the service commands
// of its running firmware (0xE0-0xE7, 0xF8, 0xF9) and those of its boot loader (0xF0-0xF7), with
// the limits and codes they share with the handheld. Multi-byte numbers are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace station::handheld {

// Running firmware.
inline constexpr std::uint8_t kTestMode = 0xE0;
inline constexpr std::uint8_t kTestVersion = 0xE1;
inline constexpr std::uint8_t kTestSymbol = 0xE2;
inline constexpr std::uint8_t kTestSymbols = 0xE3;
inline constexpr std::uint8_t kTestReadEEProm = 0xE4;
inline constexpr std::uint8_t kTestWriteEEProm = 0xE5;
inline constexpr std::uint8_t kTestState = 0xE6;
inline constexpr std::uint8_t kTestBrightnessContrast = 0xE7;
inline constexpr std::uint8_t kReadMACAddr = 0xF8;
inline constexpr std::uint8_t kWriteMACAddr = 0xF9;

// Boot loader.
inline constexpr std::uint8_t kGetInfo = 0xF0;
inline constexpr std::uint8_t kEraseSector = 0xF1;
inline constexpr std::uint8_t kVerifySector = 0xF2;
inline constexpr std::uint8_t kSectorEmpty = 0xF3;
inline constexpr std::uint8_t kPutData = 0xF4;
inline constexpr std::uint8_t kGetData = 0xF5;
inline constexpr std::uint8_t kLockUI = 0xF6;
inline constexpr std::uint8_t kResetCPU = 0xF7;

inline constexpr std::uint32_t kMACAddrTimeoutMs = 5000;
inline constexpr std::uint32_t kGetInfoTimeoutMs = 7500;
inline constexpr std::uint32_t kCommandTimeoutMs = 1000;

// Flash geometry of the boot loader's commands.
inline constexpr std::size_t kSectorSize = 4096;
inline constexpr std::size_t kPageSize = 256;
inline constexpr std::size_t kPagesPerSector = kSectorSize / kPageSize;

// Address (4 bytes), count and mode in front of the data of a block write; address and count in
// front of the data of a block read's answer.
inline constexpr std::size_t kPutDataPrefix = 6;
inline constexpr std::size_t kGetDataPrefix = 5;
// What fits into the tunnel's 59 bytes behind those prefixes.
inline constexpr std::size_t kMaxPutData = 53;
inline constexpr std::size_t kMaxGetData = 54;
inline constexpr std::uint8_t kPutDataWrite = 0;
inline constexpr std::uint8_t kPutDataWriteAndEcho = 2;

// Offset (2 bytes) in front of the EEPROM test window of 48 bytes.
inline constexpr std::size_t kEEPromOffsetSize = 2;
inline constexpr std::size_t kEEPromWindow = 48;

// The reset's data byte that asks the boot loader to reset the handheld's EEPROM as well; 0 keeps it.
inline constexpr std::uint8_t kResetEEProm = 0xEE;
inline constexpr std::uint8_t kKeepEEProm = 0x00;

inline constexpr std::uint8_t kSectorEmptyState = 1;

// The boot loader's two checks over each 256-byte page of a sector: an XOR that starts at 0x55 and
// a sum modulo 256 that starts at 0xAA.
struct TPageChecks {
  std::array<std::uint8_t, kPagesPerSector> Xor{};
  std::array<std::uint8_t, kPagesPerSector> Sum{};
};
TPageChecks SectorPageChecks(std::span<const std::uint8_t, kSectorSize> aSector);

}  // namespace station::handheld
