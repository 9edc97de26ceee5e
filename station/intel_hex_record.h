#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace station {

// One Intel HEX record line as the image builder reads it: ":" count(2) address(4) type(2)
// data(2 * count), all hexadecimal (either case). The checksum and anything after the data are
// not read.
struct TIntelHexRecord {
  std::uint8_t Count = 0;
  std::uint16_t Address = 0;
  std::uint8_t Type = 0;
  std::array<std::uint8_t, 255> Data{};
};

enum class TIntelHexLine {
  hlNotARecord,  // empty, or its first character is not ":"
  hlRecord,      // aRecord holds the record
  hlMalformed    // a field is missing, cut short or not hexadecimal
};

TIntelHexLine ParseIntelHexLine(std::string_view aLine, TIntelHexRecord& aRecord);

}  // namespace station
