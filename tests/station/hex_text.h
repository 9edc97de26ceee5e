#pragma once

// Small helpers that write Intel HEX text for the image builder's tests, and a line source over a
// vector of lines.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "station/firmware_lines.h"

namespace hex_text {

// One record line with a correct checksum.
inline std::string Record(std::uint8_t aType, std::uint16_t aAddress,
                          const std::vector<std::uint8_t>& aData) {
  char field[3];
  std::string line = ":";
  unsigned sum = 0;
  const auto put = [&](unsigned aByte) {
    std::snprintf(field, sizeof field, "%02X", aByte & 0xFF);
    line += field;
    sum += aByte;
  };
  put(static_cast<unsigned>(aData.size()));
  put(aAddress >> 8);
  put(aAddress & 0xFF);
  put(aType);
  for (const std::uint8_t byte : aData)
    put(byte);
  put((0x100 - (sum & 0xFF)) & 0xFF);
  return line;
}

inline std::string Data(std::uint16_t aAddress, const std::vector<std::uint8_t>& aData) {
  return Record(0, aAddress, aData);
}

inline std::string EndOfFile() {
  return ":00000001FF";
}

// The shape of the carried Tavik firmware: 16-byte records from 0x0000 up to 0x6BF7 (the last one
// 8 bytes) and an end-of-file record, 1729 lines. Data bytes come from aSeed.
inline std::vector<std::string> FirmwareShapedText(unsigned aSeed) {
  std::vector<std::string> lines;
  unsigned state = aSeed;
  const unsigned end = 0x6BF8;
  for (unsigned address = 0; address < end; address += 16) {
    std::vector<std::uint8_t> data;
    for (unsigned i = address; i < end && i < address + 16; ++i) {
      state = state * 1103515245u + 12345u;
      data.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    lines.push_back(Data(static_cast<std::uint16_t>(address), data));
  }
  lines.push_back(EndOfFile());
  return lines;
}

class TLines final : public station::IFirmwareLines {
 public:
  explicit TLines(std::vector<std::string> aLines) : fLines(std::move(aLines)) {}
  int LineCount() const override { return static_cast<int>(fLines.size()); }
  std::string GetLine(int aIndex) const override {
    ++fLinesRead;
    return fLines.at(static_cast<std::size_t>(aIndex));
  }
  int LinesRead() const { return fLinesRead; }

 private:
  std::vector<std::string> fLines;
  mutable int fLinesRead = 0;
};

}  // namespace hex_text
