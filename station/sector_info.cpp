/*
 * Converts the sector record to and from its wire bytes at fixed offsets, independent of struct
 * padding. The two functions mirror each other, and TSector::Update relies on it: it encodes the
 * old record, receives over it and decodes the result.
 */
#include "station/sector_info.h"

#include "station/byte_order.h"

namespace station {

std::array<std::uint8_t, TSectorInfo::kWireSize> EncodeSectorInfo(const TSectorInfo& aInfo) {
  std::array<std::uint8_t, TSectorInfo::kWireSize> bytes{};
  bytes[0] = aInfo.Index;
  bytes[1] = aInfo.Flags;
  PutLE32(bytes, 2, aInfo.SectorNumber);
  PutLE32(bytes, 6, aInfo.SectorAdress);
  PutLE32(bytes, 10, aInfo.SectorSize);
  return bytes;
}

TSectorInfo DecodeSectorInfo(const std::array<std::uint8_t, TSectorInfo::kWireSize>& aBytes) {
  TSectorInfo info;
  info.Index = aBytes[0];
  info.Flags = aBytes[1];
  info.SectorNumber = GetLE32(aBytes, 2);
  info.SectorAdress = GetLE32(aBytes, 6);
  info.SectorSize = GetLE32(aBytes, 10);
  return info;
}

}  // namespace station
