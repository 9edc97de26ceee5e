#pragma once

// The data of the station's reply to the identification command (header 0x01):
//   byte 0       mode (0 unknown, 1 bootloader, 2 program; other values kept as sent)
//   byte 1       firmware valid, 0 = no
//   bytes 2-5    bootloader version, 32-bit little-endian
//   bytes 6-9    firmware version, 32-bit little-endian
//   bytes 10 ..  manufacturer, UTF-16LE up to a zero character, then the description, UTF-16LE up
//                to the next zero character
// Only the bytes that arrived are read: fields the reply does not reach read as 0, a text without
// its terminating zero ends with the reply, and a last odd byte is no character.

#include <cstdint>
#include <span>
#include <string>

namespace station {

struct TDeviceIdentification {
  std::uint8_t Mode = 0;
  bool FirmwareValid = false;
  std::uint32_t BootloaderVersion = 0;
  std::uint32_t FirmwareVersion = 0;
  std::string Manufacturer;  // UTF-8
  std::string Description;   // UTF-8
};

TDeviceIdentification ParseIdentification(std::span<const std::uint8_t> aReplyData);

}  // namespace station
