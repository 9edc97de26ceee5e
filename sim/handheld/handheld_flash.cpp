/*
 * Models a handheld's flash as one run of bytes from address 0, erased by sector and written
 * within a page. Writing only clears bits, so changing a 0 back to 1 takes EraseSector first.
 */
#include "sim/handheld/handheld_flash.h"

#include <algorithm>

namespace sim {

// The size is rounded down to whole sectors; contents beyond it are dropped, and bytes they do not
// reach stay 0xFF.
THandheldFlash::THandheldFlash(std::uint32_t aSize, std::span<const std::uint8_t> aContents)
    : fBytes(std::min(aSize, kMaxSize) / kSectorSize * kSectorSize, 0xFF) {
  std::copy_n(aContents.begin(), std::min(aContents.size(), fBytes.size()), fBytes.begin());
}

bool THandheldFlash::IsSectorStart(std::uint32_t aAdress) const {
  return aAdress % kSectorSize == 0 && aAdress < fBytes.size();
}

void THandheldFlash::EraseSector(std::uint32_t aAdress) {
  // Does no range check: aAdress must have passed IsSectorStart, which guarantees a whole sector
  // behind it.
  std::fill_n(fBytes.begin() + aAdress, kSectorSize, 0xFF);
}

bool THandheldFlash::SectorEmpty(std::uint32_t aAdress) const {
  const auto first = fBytes.begin() + aAdress;
  return std::all_of(first, first + kSectorSize, [](std::uint8_t b) { return b == 0xFF; });
}

THandheldFlash::TSectorChecks THandheldFlash::Checks(std::uint32_t aAdress) const {
  TSectorChecks checks;
  for (std::size_t page = 0; page < kPagesPerSector; ++page) {
    std::uint8_t xorCheck = 0x55;
    std::uint8_t sumCheck = 0xAA;
    for (std::size_t i = 0; i < kPageSize; ++i) {
      const std::uint8_t byte = fBytes[aAdress + page * kPageSize + i];
      // Both checks depend on their start values: bytes 0x01 and 0x02 take the XOR from 0x55 to
      // 0x56 and the sum, modulo 256, from 0xAA to 0xAD.
      xorCheck ^= byte;
      sumCheck = static_cast<std::uint8_t>(sumCheck + byte);
    }
    checks.Xor[page] = xorCheck;
    checks.Sum[page] = sumCheck;
  }
  return checks;
}

THandheldFlash::TWriteResult THandheldFlash::Write(std::uint32_t aAdress,
                                                   std::span<const std::uint8_t> aBytes) {
  // Returns before the subtraction below could go wrong, so an empty write succeeds at any
  // address.
  if (aBytes.empty()) return TWriteResult::wrWritten;
  const std::uint64_t last = std::uint64_t{aAdress} + aBytes.size() - 1;
  if (last >= fBytes.size()) return TWriteResult::wrOutside;
  if (aAdress / kPageSize != last / kPageSize) return TWriteResult::wrCrossesPage;
  for (std::size_t i = 0; i < aBytes.size(); ++i) {
    // Checking every byte before copying means a refused write changes nothing.
    if ((fBytes[aAdress + i] & aBytes[i]) != aBytes[i]) return TWriteResult::wrNeedsErase;
  }
  std::copy(aBytes.begin(), aBytes.end(), fBytes.begin() + aAdress);
  return TWriteResult::wrWritten;
}

std::vector<std::uint8_t> THandheldFlash::Read(std::uint32_t aAdress, std::size_t aCount) const {
  if (aAdress >= fBytes.size()) return {};
  // A read running past the end is shortened to what is there, not refused.
  const std::size_t count = std::min<std::size_t>(aCount, fBytes.size() - aAdress);
  return std::vector<std::uint8_t>(fBytes.begin() + aAdress, fBytes.begin() + aAdress + count);
}

}  // namespace sim
