#include "station/intel_hex_record.h"

#include <array>
#include <cstddef>

namespace station {
namespace {

constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeHexDigitTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotHex);
  for (int i = 0; i < 10; ++i)
    table['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(10 + i);
    table['a' + i] = static_cast<std::uint8_t>(10 + i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kHexDigit = MakeHexDigitTable();

// Reads hex byte pairs from a line. The line's pointer and length are held in locals so that
// storing a byte (which may alias any char) does not force them to be reloaded.
class THexReader {
 public:
  explicit THexReader(std::string_view aLine) : fText(aLine.data()), fSize(aLine.size()) {}

  // The byte written as two hex digits at aPosition; false when the line ends early or a digit
  // is not hexadecimal.
  bool Byte(std::size_t aPosition, std::uint8_t& aByte) const {
    if (aPosition + 2 > fSize) return false;
    const std::uint8_t high = kHexDigit[static_cast<unsigned char>(fText[aPosition])];
    const std::uint8_t low = kHexDigit[static_cast<unsigned char>(fText[aPosition + 1])];
    if ((high | low) > 0x0F) return false;  // kNotHex in either digit
    aByte = static_cast<std::uint8_t>(high << 4 | low);
    return true;
  }

 private:
  const char* const fText;
  const std::size_t fSize;
};

constexpr std::size_t kCountPosition = 1;
constexpr std::size_t kAddressPosition = 3;
constexpr std::size_t kTypePosition = 7;
constexpr std::size_t kDataPosition = 9;

}  // namespace

TIntelHexLine ParseIntelHexLine(std::string_view aLine, TIntelHexRecord& aRecord) {
  if (aLine.empty() || aLine[0] != ':') return TIntelHexLine::hlNotARecord;

  const THexReader reader(aLine);
  std::uint8_t count = 0;
  std::uint8_t addressHigh = 0;
  std::uint8_t addressLow = 0;
  std::uint8_t type = 0;
  if (!reader.Byte(kCountPosition, count) || !reader.Byte(kAddressPosition, addressHigh) ||
      !reader.Byte(kAddressPosition + 2, addressLow) || !reader.Byte(kTypePosition, type)) {
    return TIntelHexLine::hlMalformed;
  }
  if (kDataPosition + 2 * std::size_t{count} > aLine.size()) return TIntelHexLine::hlMalformed;

  aRecord.Count = count;
  aRecord.Address = static_cast<std::uint16_t>(addressHigh << 8 | addressLow);
  aRecord.Type = type;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    if (!reader.Byte(kDataPosition + 2 * i, byte)) return TIntelHexLine::hlMalformed;
    aRecord.Data[i] = byte;
  }
  return TIntelHexLine::hlRecord;
}

}  // namespace station
