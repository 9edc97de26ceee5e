#include "station/intel_hex_record.h"

#include <cstddef>

namespace station {
namespace {

int HexDigitValue(char aChar) {
  if (aChar >= '0' && aChar <= '9') return aChar - '0';
  if (aChar >= 'A' && aChar <= 'F') return aChar - 'A' + 10;
  if (aChar >= 'a' && aChar <= 'f') return aChar - 'a' + 10;
  return -1;
}

// The byte written as two hex digits at aPosition; false when the line ends early or a digit is
// not hexadecimal.
bool ReadHexByte(std::string_view aLine, std::size_t aPosition, std::uint8_t& aByte) {
  if (aPosition + 2 > aLine.size()) return false;
  const int high = HexDigitValue(aLine[aPosition]);
  const int low = HexDigitValue(aLine[aPosition + 1]);
  if (high < 0 || low < 0) return false;
  aByte = static_cast<std::uint8_t>(high * 16 + low);
  return true;
}

constexpr std::size_t kCountPosition = 1;
constexpr std::size_t kAddressPosition = 3;
constexpr std::size_t kTypePosition = 7;
constexpr std::size_t kDataPosition = 9;

}  // namespace

TIntelHexLine ParseIntelHexLine(std::string_view aLine, TIntelHexRecord& aRecord) {
  if (aLine.empty() || aLine[0] != ':') return TIntelHexLine::hlNotARecord;

  std::uint8_t addressHigh = 0;
  std::uint8_t addressLow = 0;
  if (!ReadHexByte(aLine, kCountPosition, aRecord.Count) ||
      !ReadHexByte(aLine, kAddressPosition, addressHigh) ||
      !ReadHexByte(aLine, kAddressPosition + 2, addressLow) ||
      !ReadHexByte(aLine, kTypePosition, aRecord.Type)) {
    return TIntelHexLine::hlMalformed;
  }
  aRecord.Address = static_cast<std::uint16_t>(addressHigh << 8 | addressLow);

  for (std::size_t i = 0; i < aRecord.Count; ++i) {
    if (!ReadHexByte(aLine, kDataPosition + 2 * i, aRecord.Data[i])) return TIntelHexLine::hlMalformed;
  }
  return TIntelHexLine::hlRecord;
}

}  // namespace station
