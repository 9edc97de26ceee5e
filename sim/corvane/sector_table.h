#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
  // At power-up: blank (all 0xFF), or holding an earlier firmware (EarlierFirmwareByte). Afterwards
  // it tells whether every byte of the sector is 0xFF.
  bool Erased = false;
};

// Bytes placed into the memory at power-up, over what the sectors hold then. Bytes outside every
// sector are dropped.
struct TMemoryContents {
  std::uint32_t Adress = 0;
  std::vector<std::uint8_t> Bytes;
};

// The Corvane's bootloader view of its memory: which sectors exist, their properties and contents.
//
// Flash sectors behave as NOR flash: erasing sets every byte to 0xFF, and writing can only clear
// bits. A write that would have to set a cleared bit again is refused whole, so a write into a
// sector that was not erased fails unless it writes what is there already (consecutive chunks that
// overlap by a few bytes write those bytes twice with the same value). The EEPROM sector (index
// 0xFF) is written byte by byte and takes any value.
//
// A read or write covers one sector: a range that runs past the end of its sector is refused.
class TSectorTable {
 public:
  static constexpr std::size_t kInfoSize = 14;
  static constexpr std::uint8_t kEEPromIndex = 0xFF;
  static constexpr std::uint8_t kFlagReadable = 0x01;
  static constexpr std::uint8_t kFlagWriteable = 0x02;
  static constexpr std::uint8_t kFlagEraseable = 0x04;
  static constexpr std::uint8_t kFlagErased = 0x08;
  static constexpr std::uint8_t kFlagValid = 0x80;
  // Larger sectors are kept at this size; no Corvane has one.
  static constexpr std::uint32_t kMaxSectorSize = 16u << 20;

  enum class TWriteResult {
    wrWritten,
    wrNoSector,       // the first address lies in no sector
    wrPastSectorEnd,  // the range runs past the end of its sector
    wrNotWriteable,   // the sector cannot be written
    wrNeedsErase,     // a flash byte would have to change a 0 bit back to 1
  };

  // The contents of one sector and where they begin.
  struct TSectorView {
    std::uint32_t Adress = 0;
    std::span<const std::uint8_t> Bytes;
  };

  explicit TSectorTable(std::vector<TSectorDescription> aSectors,
                        const std::vector<TMemoryContents>& aContents = {});

  // Seven flash sectors from 0x2000 to 0x3FFFF behind the bootloader's own 8 KiB, then 4 KiB of
  // EEPROM that is written byte by byte and cannot be erased as a whole.
  static std::vector<TSectorDescription> DefaultLayout();
  // What a sector that is not blank at power-up holds at aAdress: an earlier firmware, as a pattern
  // that differs from byte to byte.
  static std::uint8_t EarlierFirmwareByte(std::uint32_t aAdress);

  // The sector record for aIndex: Index, Flags, Number, Adress, Size, little-endian. An index
  // without a sector answers with a record that has only its Index set, so the Valid bit is clear.
  std::array<std::uint8_t, kInfoSize> Info(std::uint8_t aIndex) const;
  // False when there is no such sector or it cannot be erased.
  bool Erase(std::uint8_t aIndex);
  // aCount bytes from aAdress, all inside one readable sector; empty when that is not so.
  std::vector<std::uint8_t> Read(std::uint32_t aAdress, std::size_t aCount) const;
  // Writes all of aBytes or nothing.
  TWriteResult Write(std::uint32_t aAdress, std::span<const std::uint8_t> aBytes);

  // The descriptions, with Erased as the contents are now.
  std::vector<TSectorDescription> Sectors() const;
  // The sector aIndex as it is now, valid until the next change; no bytes when there is no such sector.
  TSectorView View(std::uint8_t aIndex) const;
  // aSize bytes from aAdress; bytes in no sector read as 0xFF.
  std::vector<std::uint8_t> Snapshot(std::uint32_t aAdress, std::size_t aSize) const;
  // True when aAdress lies in a flash sector (not the EEPROM).
  bool InFlash(std::uint32_t aAdress) const;
  // True when the flash sector with the lowest address is blank, or there is none: then there is no
  // program to start.
  bool LowestFlashSectorBlank() const;

 private:
  struct TSector {
    TSectorDescription Description;
    std::vector<std::uint8_t> Bytes;

    bool Holds(std::uint64_t aAdress) const {
      return aAdress >= Description.Adress && aAdress < std::uint64_t{Description.Adress} + Bytes.size();
    }
    bool Blank() const;
  };

  // Position of the sector in fSectors, or fSectors.size() when there is none.
  std::size_t PositionOf(std::uint8_t aIndex) const;
  // Position of the first sector that holds aAdress, or fSectors.size() when there is none.
  std::size_t PositionAt(std::uint64_t aAdress) const;
  const TSector* SectorAt(std::uint64_t aAdress) const;

  std::vector<TSector> fSectors;
};

}  // namespace sim
