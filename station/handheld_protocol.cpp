/*
 * Folds each page of a sector into one XOR byte and one sum byte.
 */
#include "station/handheld_protocol.h"

namespace station::handheld {

TPageChecks SectorPageChecks(std::span<const std::uint8_t, kSectorSize> aSector) {
  TPageChecks checks;
  for (std::size_t page = 0; page < kPagesPerSector; ++page) {
    // A page of 256 bytes 0xFF leaves both start values unchanged: the XORs cancel in pairs, and
    // 256 * 255 is 0 modulo 256.
    std::uint8_t xorCheck = 0x55;
    std::uint8_t sumCheck = 0xAA;
    for (const std::uint8_t byte : aSector.subspan(page * kPageSize, kPageSize)) {
      xorCheck = static_cast<std::uint8_t>(xorCheck ^ byte);
      sumCheck = static_cast<std::uint8_t>(sumCheck + byte);
    }
    checks.Xor[page] = xorCheck;
    checks.Sum[page] = sumCheck;
  }
  return checks;
}

}  // namespace station::handheld
