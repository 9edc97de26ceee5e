#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// The flash a wireless handheld's boot loader programs: sectors of 4096 bytes, erased whole, written
// in pieces that stay inside one 256-byte page. It behaves as NOR flash: erasing sets every byte to
// 0xFF and writing can only clear bits, so a write that would have to set a cleared bit again is
// refused whole. Not thread-safe: its handheld guards it.
class THandheldFlash {
 public:
  static constexpr std::uint32_t kSectorSize = 4096;
  static constexpr std::uint32_t kPageSize = 256;
  static constexpr std::size_t kPagesPerSector = kSectorSize / kPageSize;
  // Larger flashes are kept at this size.
  static constexpr std::uint32_t kMaxSize = 16u << 20;

  // The two check bytes of every page of a sector: an XOR over the page starting at 0x55, and a sum
  // modulo 256 starting at 0xAA.
  struct TSectorChecks {
    std::array<std::uint8_t, kPagesPerSector> Xor{};
    std::array<std::uint8_t, kPagesPerSector> Sum{};
  };

  enum class TWriteResult { wrWritten, wrOutside, wrCrossesPage, wrNeedsErase };

  // aSize is rounded down to whole sectors; aContents from address 0, the rest blank.
  THandheldFlash(std::uint32_t aSize, std::span<const std::uint8_t> aContents);

  std::uint32_t Size() const { return static_cast<std::uint32_t>(fBytes.size()); }
  // True when aAdress is the first byte of a sector of this flash.
  bool IsSectorStart(std::uint32_t aAdress) const;
  // The caller has checked IsSectorStart.
  void EraseSector(std::uint32_t aAdress);
  bool SectorEmpty(std::uint32_t aAdress) const;
  TSectorChecks Checks(std::uint32_t aAdress) const;
  // Writes all of aBytes or nothing.
  TWriteResult Write(std::uint32_t aAdress, std::span<const std::uint8_t> aBytes);
  // Up to aCount bytes from aAdress: fewer when the flash ends first.
  std::vector<std::uint8_t> Read(std::uint32_t aAdress, std::size_t aCount) const;
  const std::vector<std::uint8_t>& Bytes() const { return fBytes; }

 private:
  std::vector<std::uint8_t> fBytes;
};

}  // namespace sim
