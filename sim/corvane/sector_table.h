#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

// One sector of the Corvane's memory as its bootloader reports it.
struct TSectorDescription {
  std::uint8_t Index = 0;  // 1 to 254 for flash sectors, 255 for the EEPROM
  std::uint32_t Number = 0;
  std::uint32_t Adress = 0;
  std::uint32_t Size = 0;
  bool Readable = true;
  bool Writeable = true;
  bool Eraseable = true;
  bool Erased = false;  // state at power-up
};

// The Corvane's bootloader view of its memory: which sectors exist, their properties, and whether
// each is erased.
class TSectorTable {
 public:
  static constexpr std::size_t kInfoSize = 14;
  static constexpr std::uint8_t kEEPromIndex = 0xFF;
  static constexpr std::uint8_t kFlagReadable = 0x01;
  static constexpr std::uint8_t kFlagWriteable = 0x02;
  static constexpr std::uint8_t kFlagEraseable = 0x04;
  static constexpr std::uint8_t kFlagErased = 0x08;
  static constexpr std::uint8_t kFlagValid = 0x80;

  explicit TSectorTable(std::vector<TSectorDescription> aSectors);

  // Seven flash sectors from 0x2000 to 0x3FFFF behind the bootloader's own 8 KiB, then 4 KiB of
  // EEPROM that is written byte by byte and cannot be erased as a whole.
  static std::vector<TSectorDescription> DefaultLayout();

  // The sector record for aIndex: Index, Flags, Number, Adress, Size, little-endian. An index
  // without a sector answers with a record that has only its Index set, so the Valid bit is clear.
  std::array<std::uint8_t, kInfoSize> Info(std::uint8_t aIndex) const;
  // False when there is no such sector or it cannot be erased.
  bool Erase(std::uint8_t aIndex);
  const std::vector<TSectorDescription>& Sectors() const { return fSectors; }

 private:
  // Position of the sector in fSectors, or fSectors.size() when there is none.
  std::size_t PositionOf(std::uint8_t aIndex) const;

  std::vector<TSectorDescription> fSectors;
};

}  // namespace sim
